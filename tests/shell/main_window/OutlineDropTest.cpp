#include "shell/main_window/OutlineDrop.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/OutlineModelRoles.h"

namespace pelomar {
namespace {

std::shared_ptr<ConversionGroup> group(const std::string& label) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    return made;
}

std::shared_ptr<Conversion> conversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    return made;
}

// root: [A: [a1, a2, dangling, a3, a4], B: [C: [c1]], x, y]; the pair's shadow is listed
// nowhere, as in a show.
class OutlineDropTest : public ::testing::Test {
protected:
    bool wire() {
        root->setChildren({A->identifier, B->identifier, x->identifier(), y->identifier()});
        A->setChildren({a1->identifier(), a2->identifier(), dangling, a3->identifier(), a4->identifier()});
        B->setChildren({C->identifier});
        C->setChildren({c1->identifier()});
        return true;
    }

    // The children lists after dropping `dragged` under `target` (none: top level), by label.
    std::map<std::string, std::vector<std::string>> drop(const std::shared_ptr<ConversionGroup>& target, int index,
                                                         const std::vector<Uuid>& dragged) {
        const OutlineNode* parent = target ? tree.find(target->identifier) : nullptr;
        std::optional<DropPlan> plan = planDrop(tree, parent, index, dragged);
        if (!plan) return {};
        std::map<std::string, std::vector<std::string>> result;
        for (auto& [changed, list] : dropLists(*plan, tree, root).lists) {
            std::vector<std::string>& names = result[changed->label()];
            for (const Uuid& id : list) names.push_back(name(id));
        }
        return result;
    }

    std::string name(const Uuid& id) const {
        if (id == dangling) return "?";
        for (const auto& g : {A, B, C})
            if (g->identifier == id) return g->label();
        for (const auto& c : conversions)
            if (c->identifier() == id) return c->label();
        return "unknown";
    }

    std::shared_ptr<ConversionGroup> root = group("Root"), A = group("A"), B = group("B"), C = group("C");
    std::shared_ptr<Conversion> a1 = conversion("a1"), a2 = conversion("a2"), a3 = conversion("a3"),
                                a4 = conversion("a4"), c1 = conversion("c1"), x = conversion("x"),
                                y = conversion("y");
    std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> pair =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0);
    Uuid dangling = Uuid::generate();
    ConversionList conversions{a1, a2, a3, a4, c1, x, y, pair.first, pair.second};
    bool wired = wire();
    OutlineTree tree{root, {A, B, C}, conversions};
};

using Lists = std::map<std::string, std::vector<std::string>>;

TEST_F(OutlineDropTest, MovesKeepOrderLowerTheIndexAndKeepUnshownIdentifiers) {
    // a1 into the gap after a3 (row 3 of a1 a2 a3 a4): lowered by the row it leaves above.
    EXPECT_EQ(drop(A, 3, {a1->identifier()}), (Lists{{"A", {"a2", "?", "a3", "a1", "a4"}}}));
    // Onto a group: appended, several rows in drag order.
    EXPECT_EQ(drop(C, -1, {x->identifier(), a2->identifier()}),
              (Lists{{"C", {"c1", "x", "a2"}}, {"Root", {"A", "B", "y"}}, {"A", {"a1", "?", "a3", "a4"}}}));
    // An index past the end appends; to the top level from a group.
    EXPECT_EQ(drop(nullptr, 99, {c1->identifier()}), (Lists{{"C", {}}, {"Root", {"A", "B", "x", "y", "c1"}}}));
    EXPECT_EQ(drop(nullptr, 0, {y->identifier()}), (Lists{{"Root", {"y", "A", "B", "x"}}}));
}

TEST_F(OutlineDropTest, AGroupNeverGoesIntoItselfAndCarriesItsDraggedChildren) {
    const OutlineNode* b = tree.find(B->identifier);
    const OutlineNode* c = tree.find(C->identifier);
    EXPECT_FALSE(dropAllowed(tree, c, {B->identifier}));
    EXPECT_FALSE(dropAllowed(tree, b, {x->identifier(), B->identifier}));
    EXPECT_FALSE(planDrop(tree, c, -1, {B->identifier}));
    EXPECT_FALSE(dropAllowed(tree, tree.find(x->identifier()), {y->identifier()})) << "onto a conversion";
    EXPECT_TRUE(dropAllowed(tree, nullptr, {B->identifier}));

    // B dragged with c1 inside it: c1 stays in C.
    EXPECT_EQ(drop(A, 0, {B->identifier, c1->identifier()}),
              (Lists{{"A", {"B", "a1", "a2", "?", "a3", "a4"}}, {"Root", {"A", "x", "y"}}}));
}

TEST_F(OutlineDropTest, ForeignShadowAndRepeatedIdentifiersNeverEnterTheTree) {
    const Uuid foreign = Uuid::generate();
    EXPECT_EQ(drop(B, -1, {foreign, pair.second->identifier(), x->identifier(), x->identifier(), dangling}),
              (Lists{{"B", {"C", "x"}}, {"Root", {"A", "B", "y"}}}));
    EXPECT_FALSE(planDrop(tree, nullptr, 0, {foreign, pair.second->identifier()})) << "nothing to move";
}

TEST(OutlineDragData, OnlyThePrivateTypeIsRead) {
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    std::unique_ptr<QMimeData> ours(outlineIdentifiersMimeData(
        {QString::fromStdString(a.toString()), "not an identifier", QString::fromStdString(b.toString())}));
    EXPECT_EQ(draggedIdentifiers(ours.get()), (std::vector<Uuid>{a, b}));

    QMimeData foreign;
    foreign.setText(QString::fromStdString(a.toString()));
    EXPECT_TRUE(draggedIdentifiers(&foreign).empty());
    EXPECT_TRUE(draggedIdentifiers(nullptr).empty());
}

}  // namespace
}  // namespace pelomar
