/*
 * Sends drags through the tree model's own canDropMimeData and dropMimeData and checks what each
 * one did to the groups. Results are read twice, from the child lists stored in the groups and
 * from the rows the model shows, because the stored lists may hold identifiers that have no row. A
 * model tester watches the model throughout and aborts on inconsistent signals or indexes. The
 * last test reads the drag data directly, without a model.
 */
#include "shell/main_window/OutlineDrop.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QMimeData>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/OutlineModelRoles.h"

namespace pelomar {
namespace {

// The test program's one application object, whichever test made it first.
void ensureApplication() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static and outlast this call. The name is an array because argv needs writable
    // characters.
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

std::shared_ptr<ConversionGroup> dropGroup(const std::string& label) {
    auto made = std::make_shared<ConversionGroup>();
    made->setLabel(label);
    return made;
}

std::shared_ptr<Conversion> dropConversion(const std::string& label) {
    auto made = std::make_shared<Conversion>(false);
    made->setLabel(label);
    return made;
}

// The mime data comes back as a raw pointer and is owned here, since no QDrag exists to take it
// over.
std::unique_ptr<QMimeData> dragOf(const std::vector<Uuid>& identifiers) {
    QStringList texts;
    for (const Uuid& identifier : identifiers) texts << QString::fromStdString(identifier.toString());
    return std::unique_ptr<QMimeData>(outlineIdentifiersMimeData(texts));
}

using Lists = std::map<std::string, std::vector<std::string>>;

// root: [A: [a1, a2, dangling, a3, a4], B: [C: [c1]], x, y]; the pair's shadow is listed
// nowhere, as in a show. Every drop runs through the model under the model tester.
class OutlineDropTest : public ::testing::Test {
protected:
    OutlineDropTest() {
        ensureApplication();
        root->setChildren({A->identifier, B->identifier, x->identifier(), y->identifier()});
        A->setChildren({a1->identifier(), a2->identifier(), dangling, a3->identifier(), a4->identifier()});
        B->setChildren({C->identifier});
        C->setChildren({c1->identifier()});
        // The child lists have to be filled before this, because the tree is built from them. The
        // root goes in separately from the other groups.
        model.reload(root, {A, B, C}, conversions);
        // A null target means the top level and is recorded as the root's identifier, so each
        // accepted drop leaves one entry.
        model.setDropped([this](const OutlineNode* target) { dropped.push_back(target ? target->identifier() : root->identifier); });
    }

    // Drops `dragged` under `target` (none: top level) before `row` (-1: onto it).
    bool drop(const std::shared_ptr<ConversionGroup>& target, int row, const std::vector<Uuid>& dragged) {
        const QModelIndex parent = target ? model.indexOf(target->identifier) : QModelIndex();
        const auto data = dragOf(dragged);
        if (!model.canDropMimeData(data.get(), Qt::MoveAction, row, 0, parent)) return false;
        return model.dropMimeData(data.get(), Qt::MoveAction, row, 0, parent);
    }

    // Every group's children by name, and the rows the model shows under each.
    Lists lists() const {
        Lists result;
        for (const auto& g : {root, A, B, C}) {
            std::vector<std::string>& names = result[g->label()];
            for (const Uuid& id : g->children()) names.push_back(name(id));
        }
        return result;
    }
    // An invalid index is Qt's way of naming the top level, so the root has no index of its own.
    // Comparing this with lists() shows where rows and stored children differ.
    std::vector<std::string> rows(const std::shared_ptr<ConversionGroup>& g) const {
        const QModelIndex parent = g == root ? QModelIndex() : model.indexOf(g->identifier);
        std::vector<std::string> names;
        for (int row = 0; row < model.rowCount(parent); ++row)
            names.push_back(name(model.node(model.index(row, 0, parent))->identifier()));
        return names;
    }

    // The dangling identifier is tested first, as no group or conversion carries it. It prints as
    // "?" so that its place in a stored list can be checked.
    std::string name(const Uuid& id) const {
        if (id == dangling) return "?";
        for (const auto& g : {A, B, C})
            if (g->identifier == id) return g->label();
        for (const auto& c : conversions)
            if (c->identifier() == id) return c->label();
        return "unknown";
    }

    std::shared_ptr<ConversionGroup> root = dropGroup("Root"), A = dropGroup("A"), B = dropGroup("B"),
                                     C = dropGroup("C");
    std::shared_ptr<Conversion> a1 = dropConversion("a1"), a2 = dropConversion("a2"), a3 = dropConversion("a3"),
                                a4 = dropConversion("a4"), c1 = dropConversion("c1"), x = dropConversion("x"),
                                y = dropConversion("y");
    std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> pair =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    Uuid dangling = Uuid::generate();
    // Both halves of the pair are known to the model though no group lists either, so a drag can
    // name the shadow without it having a row.
    ConversionList conversions{a1, a2, a3, a4, c1, x, y, pair.first, pair.second};
    ConversionTreeModel model;
    // Declared after the model so that it is destroyed first. It attaches while the model is still
    // empty and so checks the reload as well as the drops.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::vector<Uuid> dropped;
};

TEST_F(OutlineDropTest, MovesLowerTheIndexKeepDragOrderAndKeepUnshownIdentifiers) {
    // a1 into the gap after a3 (row 3 of a1 a2 a3 a4): lowered by the row it leaves above.
    ASSERT_TRUE(drop(A, 3, {a1->identifier()}));
    EXPECT_EQ(lists()["A"], (std::vector<std::string>{"a2", "?", "a3", "a1", "a4"}));
    EXPECT_EQ(rows(A), (std::vector<std::string>{"a2", "a3", "a1", "a4"}));

    // Onto a group: appended, several rows in drag order, from two parents.
    ASSERT_TRUE(drop(C, -1, {x->identifier(), a2->identifier()}));
    EXPECT_EQ(lists(), (Lists{{"Root", {"A", "B", "y"}},
                              {"A", {"?", "a3", "a1", "a4"}},
                              {"B", {"C"}},
                              {"C", {"c1", "x", "a2"}}}));
    EXPECT_EQ(rows(C), (std::vector<std::string>{"c1", "x", "a2"}));

    // An index past the end appends; to the top level out of a group; to the very top.
    ASSERT_TRUE(drop(nullptr, 99, {c1->identifier()}));
    ASSERT_TRUE(drop(nullptr, 0, {y->identifier()}));
    EXPECT_EQ(lists()["Root"], (std::vector<std::string>{"y", "A", "B", "c1"}));
    EXPECT_EQ(rows(root), (std::vector<std::string>{"y", "A", "B", "c1"}));
    EXPECT_EQ(dropped, (std::vector<Uuid>{A->identifier, C->identifier, root->identifier, root->identifier}));
}

TEST_F(OutlineDropTest, AGroupNeverGoesIntoItselfAndCarriesItsDraggedChildren) {
    EXPECT_FALSE(drop(C, -1, {B->identifier})) << "into its own subgroup";
    // One forbidden row refuses the whole drag. x could have moved on its own, but it is still at
    // the top level in the lists checked below.
    EXPECT_FALSE(drop(B, 0, {x->identifier(), B->identifier})) << "into itself";
    EXPECT_FALSE(drop(nullptr, -1, {}));
    const auto data = dragOf({y->identifier()});
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model.indexOf(x->identifier())))
        << "onto a conversion";
    EXPECT_FALSE(model.canDropMimeData(data.get(), Qt::CopyAction, 0, 0, {}));
    // The callback must stay silent on refusals.
    EXPECT_TRUE(dropped.empty());

    // B dragged with c1 inside it: c1 stays in C.
    ASSERT_TRUE(drop(A, 0, {B->identifier, c1->identifier()}));
    EXPECT_EQ(lists(), (Lists{{"Root", {"A", "x", "y"}},
                              {"A", {"B", "a1", "a2", "?", "a3", "a4"}},
                              {"B", {"C"}},
                              {"C", {"c1"}}}));
    EXPECT_EQ(rows(C), (std::vector<std::string>{"c1"}));
}

TEST_F(OutlineDropTest, ForeignShadowAndRepeatedIdentifiersNeverEnterTheTree) {
    const Uuid foreign = Uuid::generate();
    // Five identifiers go in and one row moves. The foreign and dangling ones have nothing behind
    // them, the shadow is not a row, and the second x is a repeat. One usable identifier is enough
    // for the drop to succeed.
    ASSERT_TRUE(drop(B, -1, {foreign, pair.second->identifier(), x->identifier(), x->identifier(), dangling}));
    EXPECT_EQ(lists()["B"], (std::vector<std::string>{"C", "x"}));
    EXPECT_EQ(lists()["Root"], (std::vector<std::string>{"A", "B", "y"}));
    EXPECT_FALSE(drop(nullptr, 0, {foreign, pair.second->identifier()})) << "nothing to move";

    // Plain text from elsewhere, and drops into the Show outline, are no drops at all.
    QMimeData foreignText;
    // The text is a valid identifier of a real row, so it is the data type that causes the refusal
    // and not the content.
    foreignText.setText(QString::fromStdString(y->identifier().toString()));
    EXPECT_FALSE(model.canDropMimeData(&foreignText, Qt::MoveAction, 0, 0, {}));
    ShowOutlineModel show(model);
    const auto ours = dragOf({y->identifier()});
    EXPECT_FALSE(show.canDropMimeData(ours.get(), Qt::MoveAction, 0, 0, {}));
    // Called without asking first: the Show model has to refuse here too, not just in
    // canDropMimeData.
    EXPECT_FALSE(show.dropMimeData(ours.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(lists()["Root"], (std::vector<std::string>{"A", "B", "y"}));
}

// An entry that does not parse is skipped and the rest keep their order, so one bad text does not
// lose the drag. Null data reads as an empty list.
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
