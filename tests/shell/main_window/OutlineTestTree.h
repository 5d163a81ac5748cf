/*
 * Builders and readers for outline tests: small groups and conversions made from a label, and a
 * tree flattened to strings that a test can compare at once.
 */
#pragma once

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar::test {

inline QCoreApplication& coreApplication() {
    // Qt keeps references to argc and argv for the application's whole life, so they are static,
    // as is the one application that each call returns.
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

inline std::shared_ptr<ConversionGroup> group(const std::string& label, bool expanded = false) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    made->setExpanded(expanded);
    return made;
}

inline std::shared_ptr<Conversion> conversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    return made;
}

inline std::string labelOf(const OutlineNode& node) {
    return node.group ? node.group->label() : node.conversion->label();
}

// Every row of the tree, each group's children below it, with its depth as dots.
inline std::vector<std::string> allRows(const OutlineTree& tree) {
    std::vector<std::string> rows;
    // The stack is popped from the back, so nodes go on in reverse to come off in tree order.
    // Children pushed last are listed before their parent's next sibling.
    std::vector<const OutlineNode*> stack(tree.topLevel().rbegin(), tree.topLevel().rend());
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        rows.push_back(std::string(node->depth, '.') + labelOf(*node));
        stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    return rows;
}

}  // namespace pelomar::test
