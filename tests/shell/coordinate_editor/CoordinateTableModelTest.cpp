/*
 * Checks how a coordinate becomes table cells and how the table model shows and edits them. One
 * test walks the column identifiers, one asks coordinateCell for single cells without a model, and
 * one drives CoordinateTableModel under Qt's model tester. Data runs from a Coordinate and the
 * lists in CoordinateCellSources to a CoordinateCell, which is judged by its control if it has one
 * and by its text otherwise. Edits run the other way: setData passes row, column and value to the
 * commit callback, which here just records the value.
 */
#include "shell/coordinate_editor/CoordinateTableModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "inputs/types/InputShowClasses.h"
#include "shell/ports/TableCellRoles.h"
#include "spatial/Coordinate.h"

namespace pelomar {
namespace {

using T = InputSystemType;
using C = CoordinateColumn;

// The system setters take a plain integer, so each enum value is widened to std::int64_t before it
// is stored or compared.
constexpr std::int64_t raw(T type) { return static_cast<std::int64_t>(type); }

TEST(CoordinateColumns, TheFortyThreeIdentifiersNameTheirColumnsAndAxes) {
    // The round trip fails if two columns share an identifier, since the lookup can return just
    // one of them.
    for (std::size_t i = 0; i < kCoordinateColumnCount; ++i) {
        const auto column = static_cast<C>(i);
        EXPECT_EQ(coordinateColumnFromIdentifier(columnIdentifier(column)), column);
    }
    EXPECT_EQ(columnIdentifier(C::zRotFormat), "zRotFormat");
    EXPECT_EQ(columnAxis(C::yRotWorld), (EditorAxis{CoordinateAxis::y, true}));
    EXPECT_EQ(columnField(C::yRotWorld), AxisField::world);
    EXPECT_EQ(columnAxis(C::zMultiplier)->key(), "z");
    EXPECT_EQ(columnAxis(C::useRotation), std::nullopt);
}

TEST(CoordinateCells, EachAxisShowsWhatItsInputTypeOffers) {
    addInputShowClasses();
    Coordinate c;
    // The axes differ on purpose: X picks its source from a list, Y has named variables and a
    // world, and Z points at a user input. The rotation axes stay at None.
    c.setXSystem(raw(T::sAcn));
    c.setXIdentifier("7");
    c.setYSystem(raw(T::psn1));
    c.setYVariableIdentifier("Y");
    c.setYOffset(-2.5);
    c.setZSystem(raw(T::user));
    c.setZIdentifier("1002");
    const CoordinateCellSources sources{.sacnVariables = {{"Dimmer", 7}, {"Spare", 9}},
                                        .userInputSystems = {{"Revolve", 1001}}};

    // sACN: "--" and the first sACN system's variables; the stored number chosen.
    const CoordinateCell sacn = coordinateCell(c, C::xIdentifier, sources);
    ASSERT_TRUE(sacn.control);
    EXPECT_THAT(sacn.control->items,
                ::testing::ElementsAre(CellPopupItem{"--", 0}, CellPopupItem{"Dimmer", 7}, CellPopupItem{"Spare", 9}));
    EXPECT_EQ(sacn.control->selectedTag, 7);
    // A user input number the menu does not hold leaves nothing chosen.
    const CoordinateCell user = coordinateCell(c, C::zIdentifier, sources);
    // Z stores 1002 while the sources list just 1001, so the selected role must give an invalid
    // QVariant and not the nearest or first item.
    EXPECT_EQ(tableCellData(*user.control, kTableCellSelectedRole), QVariant());

    struct Case {
        C column;
        std::optional<TableCellKind> kind;
        const char* text;
        bool enabled;
        bool hidden;
    };
    // Values run column, control kind, text, enabled, hidden. A kind of nullopt means plain text,
    // and "--" with enabled false marks a cell that does not apply to the axis's input type.
    const Case cases[] = {
        {C::identifier, std::nullopt, "1", true, false},
        {C::xVariable, std::nullopt, "--", false, false},  // one variable: nothing to choose
        {C::xWorld, std::nullopt, "--", false, false},     // sACN names no world
        {C::xOffset, std::nullopt, "0.0", true, false},
        {C::yWorld, std::nullopt, "0", true, false},  // PosiStageNet 1 does
        {C::yVariable, TableCellKind::popup, "", true, false},
        {C::yOffset, std::nullopt, "-2.5", true, false},
        {C::yMultiplier, std::nullopt, "1.0", true, false},
        {C::xRotIdentifier, std::nullopt, "--", false, false},  // None
        {C::xRotOffset, std::nullopt, "--", false, false},
        {C::xRotMultiplier, std::nullopt, "--", false, false},
        {C::xRotFormat, TableCellKind::popup, "", true, true},
        {C::useRotation, TableCellKind::check, "", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(columnIdentifier(k.column)));
        const CoordinateCell cell = coordinateCell(c, k.column, sources);
        // The control is optional, so its kind is compared as an optional too; text counts just
        // for cells without a control.
        EXPECT_EQ(cell.control ? std::optional(cell.control->kind) : std::nullopt, k.kind);
        if (!cell.control) {
            EXPECT_EQ(cell.text, k.text);
        }
        EXPECT_EQ(cell.enabled, k.enabled);
        EXPECT_EQ(cell.hidden, k.hidden);
    }
    const CoordinateCell types = coordinateCell(c, C::xSystem, sources);
    ASSERT_EQ(types.control->items.size(), 14u);
    EXPECT_EQ(types.control->items[0], (CellPopupItem{"EN-NET14", raw(T::enNet14)}));
    EXPECT_FALSE(types.control->items[3].enabled) << "OSC";
    // A very large value switches to exponent form, and 0.1 must not show binary rounding digits.
    EXPECT_EQ(numberText(1e20), "1e+20");
    EXPECT_EQ(numberText(0.1), "0.1");
}

TEST(CoordinateTableModel, VariablesAreNamedByTitleAndEveryChangeKeepsTheModelConsistent) {
    CoordinateTableModel model;
    // Declared after the model so that it is destroyed first. In Fatal mode a wrong row signal
    // ends the test at the change that caused it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto a = std::make_shared<Coordinate>();
    auto b = std::make_shared<Coordinate>();
    a->setXSystem(raw(T::otp));
    a->setXVariableIdentifier("Y Rot");
    model.reload({a, b}, {});
    // The rows become a, new, b; removing 0 and 2 then takes two separate rows in one call and
    // leaves the new one.
    model.insertCoordinate(1, std::make_shared<Coordinate>());
    model.removeCoordinates({0, 2});
    model.reload({a, b}, {});
    model.reload({a, b}, {});  // the same rows: redrawn, not reset

    const QModelIndex variable = model.index(0, static_cast<int>(C::xVariable));
    EXPECT_EQ(model.data(variable, kTableCellSelectedRole).toString(), "Y Rot");
    EXPECT_EQ(model.data(variable, kTableCellItemsRole).toList().size(), 6);
    std::vector<QVariant> committed;
    // The row and column are checked inside the callback, so an edit reported for another cell
    // fails even if the value is right.
    model.setCommit([&](std::size_t row, C column, const QVariant& value) {
        EXPECT_EQ(row, 0u);
        EXPECT_EQ(column, C::xVariable);
        committed.push_back(value);
    });
    EXPECT_TRUE(model.setData(variable, QString("Z")));
    // Text is no valid value for a check column: setData returns false and the callback is not
    // reached, which keeps the count at one.
    EXPECT_FALSE(model.setData(model.index(0, static_cast<int>(C::useRotation)), QString("x")));
    EXPECT_EQ(committed.size(), 1u);
    EXPECT_TRUE(model.flags(variable) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, static_cast<int>(C::identifier))) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, static_cast<int>(C::useRotation))) & Qt::ItemIsUserCheckable);
}

}  // namespace
}  // namespace pelomar
