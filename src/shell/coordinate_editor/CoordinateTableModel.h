#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>


#include "shell/coordinate_editor/CoordinateColumns.h"
#include "shell/ports/RowListModel.h"
#include "shell/ports/TableCells.h"

namespace pelomar {

class Coordinate;
class Settings;

// What the identifier popups of sACN and user axes offer besides "--": the variables of the
// show's first sACN input system, in its order, and the show's user input systems, each
// titled with its label and tagged with its number.
struct CoordinateCellSources {
    std::vector<CellPopupItem> sacnVariables;
    std::vector<CellPopupItem> userInputSystems;

    static CoordinateCellSources of(const Settings& show);
};

// One cell of the coordinate table.
struct CoordinateCell {
    std::optional<CellControl> control;  // a popup or the check box; none: a text field
    std::string text{};                  // a text field's text
    bool enabled = true;                 // a field that shows "--" is not
    bool editable = false;
    bool hidden = false;  // the format popup of a rotation axis without input
    friend bool operator==(const CoordinateCell&, const CoordinateCell&) = default;
};

// The cell of a column for a coordinate, by the types of its axes. Reading it changes
// nothing: an identifier popup whose stored text is no number shows "--" here, and the
// editor's reload repairs the stored text.
CoordinateCell coordinateCell(const Coordinate& coordinate, CoordinateColumn column,
                              const CoordinateCellSources& sources);
// Numbers as the fields show them: the shortest text that reads back the same, ".0" on
// whole numbers, exponent form far from 1.
std::string numberText(double value);

// The coordinate table: one row per coordinate of the show, one column per
// CoordinateColumn. The rows are the list as the editor last reloaded it; reading the model
// never changes the show. Edits are handed to the commit with their own row and column;
// rows drag within the table, and the editor does the whole move.
class CoordinateTableModel final : public RowListModel<Coordinate> {
public:
    // The value is the text typed, the chosen popup item's value or the check state.
    using Commit = std::function<void(std::size_t row, CoordinateColumn column, const QVariant& value)>;

    explicit CoordinateTableModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void setCommit(Commit commit) { commit_ = std::move(commit); }
    // The same list in the same order redraws every row; any other is a reset.
    void reload(std::vector<std::shared_ptr<Coordinate>> coordinates, CoordinateCellSources sources);
    void insertCoordinate(std::size_t row, std::shared_ptr<Coordinate> coordinate) { insertAt(row, {std::move(coordinate)}); }
    // Ascending rows.
    void removeCoordinates(const std::vector<std::size_t>& rows) { removeAt(rows); }

    const std::vector<std::shared_ptr<Coordinate>>& coordinates() const { return rows(); }
    std::shared_ptr<Coordinate> coordinateAt(std::size_t row) const { return at(row); }
    CoordinateCell cell(std::size_t row, CoordinateColumn column) const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    Uuid identifierOf(const Coordinate& coordinate) const override;

private:
    CoordinateCellSources sources_;
    Commit commit_;
};

}  // namespace pelomar
