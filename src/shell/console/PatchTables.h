#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QAbstractTableModel>

#include "shell/ports/TableCells.h"

namespace pelomar {

class Channel;
class Console;
class Conversion;
class Fixture;
class Parameter;

enum class ChannelColumn { number, address, label, fixture, outputSystem, physicalData, used };
enum class FixtureColumn { label, footprint, physicalData, used };
enum class ParameterColumn {
    label,
    offset,
    bit16,
    continuous,
    used,
    output,
    rangeLower,
    rangeUpper,
    rangeOffset,
    outputRangeLower,
    outputRangeUpper,
    outputZero,
    outputSystem
};

struct PatchColumn {
    std::string_view identifier;
    std::string_view title;
};
std::span<const PatchColumn> channelColumns();
std::span<const PatchColumn> fixtureColumns();
std::span<const PatchColumn> parameterColumns();

// The tag of "As Channel" in a parameter's output-system popup; the others are the types'
// raw values.
inline constexpr std::int64_t kAsChannelTag = -1;

// One cell of a patch table as the view shows it.
struct PatchCell {
    std::optional<CellControl> control{};  // a popup or check box; none: a text field
    std::string text{};
    std::string placeholder{};
    bool enabled = true;
    bool editable = false;  // a text field the operator may type in
    bool hidden = false;
    friend bool operator==(const PatchCell&, const PatchCell&) = default;
};

// The objects that the "used" columns mark: every channel and parameter a conversion
// links to and every fixture a channel has, by identity. Built once per reload.
struct UsedPatch {
    std::unordered_set<const void*> objects;
    bool contains(const void* object) const { return objects.count(object) != 0; }
    static UsedPatch of(const std::vector<std::shared_ptr<Conversion>>& conversions, const Console& console);
};

// A table of the console tab over a snapshot of the live list taken at each reload; the
// cells read the live objects. An edit is handed on with its row and column.
class PatchTableModel : public QAbstractTableModel {
public:
    // The text typed, the chosen item's tag, or the new check state.
    using Commit = std::function<void(std::size_t row, int column, const QVariant& value)>;

    explicit PatchTableModel(std::span<const PatchColumn> columns, QObject* parent = nullptr);
    void setCommit(Commit commit) { commit_ = std::move(commit); }

    virtual PatchCell cell(std::size_t row, int column) const = 0;
    std::optional<int> columnOf(std::string_view identifier) const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    // The same number of rows redraws every cell; any other is a reset.
    void replaceRows(std::size_t before, std::size_t after, const std::function<void()>& store);

private:
    std::span<const PatchColumn> columns_;
    Commit commit_;
};

class ChannelsModel final : public PatchTableModel {
public:
    explicit ChannelsModel(QObject* parent = nullptr);
    void reload(std::vector<std::shared_ptr<Channel>> channels, std::vector<std::shared_ptr<Fixture>> fixtures,
                std::shared_ptr<const UsedPatch> used);
    int rowCount(const QModelIndex& parent = {}) const override;
    PatchCell cell(std::size_t row, int column) const override;
    const std::vector<std::shared_ptr<Channel>>& channels() const { return rows_; }
    // The fixture list the fixture popups were built from; item k is fixture k - 1.
    const std::vector<std::shared_ptr<Fixture>>& fixtures() const { return fixtures_; }

private:
    std::vector<std::shared_ptr<Channel>> rows_;
    std::vector<std::shared_ptr<Fixture>> fixtures_;
    std::vector<CellPopupItem> fixtureItems_;
    std::shared_ptr<const UsedPatch> used_;
};

class FixturesModel final : public PatchTableModel {
public:
    explicit FixturesModel(QObject* parent = nullptr);
    void reload(std::vector<std::shared_ptr<Fixture>> fixtures, std::shared_ptr<const UsedPatch> used);
    int rowCount(const QModelIndex& parent = {}) const override;
    PatchCell cell(std::size_t row, int column) const override;
    const std::vector<std::shared_ptr<Fixture>>& fixtures() const { return rows_; }

private:
    std::vector<std::shared_ptr<Fixture>> rows_;
    std::shared_ptr<const UsedPatch> used_;
};

class ParametersModel final : public PatchTableModel {
public:
    explicit ParametersModel(QObject* parent = nullptr);
    // The parameters of the selected fixture; none selected: no rows.
    void reload(std::vector<std::shared_ptr<Parameter>> parameters, std::shared_ptr<const UsedPatch> used);
    int rowCount(const QModelIndex& parent = {}) const override;
    PatchCell cell(std::size_t row, int column) const override;
    const std::vector<std::shared_ptr<Parameter>>& parameters() const { return rows_; }

private:
    std::vector<std::shared_ptr<Parameter>> rows_;
    std::shared_ptr<const UsedPatch> used_;
};

}  // namespace pelomar
