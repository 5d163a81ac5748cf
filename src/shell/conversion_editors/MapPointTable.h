#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "model/MapPoint.h"
#include "model/MapPointOrder.h"

namespace pelomar {

class AlertPanel;
class Conversion;
class Pasteboard;
class Settings;
class ShowStore;

// The columns of a map-point table.
enum class MapPointColumn { inputX, inputY, inputZ, output, distance };

// A map conversion's table shows the three inputs and the output; a distance conversion's
// the distance (the point's `inputX`) and the output.
enum class MapPointTableKind { map, distance };
std::span<const MapPointColumn> mapPointColumns(MapPointTableKind kind);

// The rows of a map-point table: one per point of the conversion's list, in list order, from
// the snapshot the controller last gave it. Only the input the map orders by (or the
// distance) and the output can be edited; the other inputs show in the secondary colour.
// An edit goes to the commit handler with the edited row's point. Main thread.
class MapPointTableModel final : public QAbstractTableModel {
public:
    using Commit = std::function<void(const std::shared_ptr<MapPoint>&, MapPointColumn, const std::string&)>;

    MapPointTableModel(MapPointTableKind kind, std::shared_ptr<Conversion> conversion, QObject* parent = nullptr);

    void setCommit(Commit commit) { commit_ = std::move(commit); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    MapPointColumn column(int section) const { return columns_[static_cast<std::size_t>(section)]; }
    const MapPointList& points() const { return points_; }
    std::shared_ptr<MapPoint> point(int row) const;
    std::optional<int> rowOf(const MapPoint& point) const;
    // The cell's text: inputs and distances in decimal form, the output in whole-number form
    // while the conversion has integer output.
    std::string text(int row, MapPointColumn column) const;
    bool editable(MapPointColumn column) const;

    // A new list: rows inserted or gone.
    void reset(MapPointList points);
    // The same points in another order: the views' selections and open editors follow them.
    void reorder(MapPointList points);
    // The same rows with other texts (the output's form follows integer output).
    void refresh();
    // The points of these rows leave, last row first.
    void removeRowsAt(const std::vector<int>& rows);

private:
    MapPointTableKind kind_;
    std::shared_ptr<Conversion> conversion_;
    std::span<const MapPointColumn> columns_;
    MapPointList points_;
    Commit commit_;
};

// What the table's rules ask of the table view. Rows are model rows. Main thread.
class MapPointListView {
public:
    virtual ~MapPointListView() = default;
    virtual std::vector<int> selectedRows() const = 0;
    // The row under a context click, while its menu is open.
    virtual std::optional<int> clickedRow() const = 0;
    // Exactly these rows selected, the first scrolled into view; none clears the selection.
    virtual void selectRows(const std::vector<int>& rows) = 0;
    // Typing starts in that cell.
    virtual void editCell(int row, int column) = 0;
};

// The commands of a map-point table, for the map editor and the 3D editor's distance table:
// add, the typed cell, double click, remove, copy and paste. Each writes the conversion's
// list whole through its setter (the engine reads the same object), keeps it in the
// conversion's order, and saves the show. Main thread only.
class MapPointListController {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        AlertPanel& alerts;
        Pasteboard& pasteboard;
        // False while the host editor may change nothing (its conversion left the show).
        std::function<bool()> editable = [] { return true; };
        // The host editor's end of editing, which every typed cell passes first as its other
        // fields do: its "[Text]" line, and whether the commit may go on.
        std::function<bool(const std::string& text)> textEntered = [](const std::string&) { return true; };
    };

    MapPointListController(MapPointListView& view, MapPointTableKind kind, std::shared_ptr<Conversion> conversion,
                           Services services);

    MapPointTableModel& model() { return model_; }

    // The rows from the conversion's list; a pan/tilt conversion shows none.
    void reload();
    // The texts again, the selection kept (after the host's check boxes).
    void refreshKeepingSelection();

    // The add button: a blank point where the conversion's order puts it, selected.
    void addMapPoint();
    // A value typed into a cell of that point's row, the relative entry against the stored
    // value; the output is held to the conversion's kind. A point no longer in the list is
    // left alone.
    void commit(const std::shared_ptr<MapPoint>& point, MapPointColumn column, const std::string& text);
    // The clicked row alone selected; typing starts when the cell can be edited.
    void doubleClick(int row, int column);

    // A context click outside the selection acts on that row alone, otherwise on the selection.
    std::vector<int> actionRows() const;
    void removeMapPoints();
    void copyMapPoints();
    void pasteMapPoints();

private:
    bool shown() const;
    std::optional<MapPointInput> order() const;
    MapPointList stored() const;
    // The list stored and shown, then these points alone selected.
    void storeAndSelect(MapPointList points, const std::vector<std::shared_ptr<MapPoint>>& selected);
    void select(const std::vector<std::shared_ptr<MapPoint>>& points);

    MapPointListView& view_;
    MapPointTableKind kind_;
    std::shared_ptr<Conversion> conversion_;
    Services services_;
    MapPointTableModel model_;
};

}  // namespace pelomar
