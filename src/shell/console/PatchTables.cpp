/*
 * Supplies the channel, fixture and parameter tables to Qt views, working out each cell when it is
 * asked for. A reload swaps in new row vectors and a shared set of used objects; from then on
 * data(), setData() and flags() each call the subclass's cell() and turn the PatchCell it returns
 * into role values, a yes or no to an edit, and item flags. An accepted edit changes nothing in
 * the model: it goes to the commit callback by row and column. Column numbers tie the parts
 * together, since cell() casts them to the column enums.
 */
#include "shell/console/PatchTables.h"

#include <array>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Formatting.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "shell/ports/TableCellRoles.h"

namespace pelomar {

namespace {

// Must keep the order of ChannelColumn, because cell() casts the column index to it: entry 3 here
// is ChannelColumn::fixture.
constexpr std::array<PatchColumn, 7> kChannelColumns{{
    {"number", "Channel"},
    {"address", "Address"},
    {"label", "Label"},
    {"fixture", "Fixture"},
    {"outputSystem", "Output"},
    {"physicalData", "Physical Data"},
    {"used", "Used"},
}};
// Same order as FixtureColumn. The size is written out, so raising it without adding an entry
// would leave a last column with no identifier or title.
constexpr std::array<PatchColumn, 4> kFixtureColumns{{
    {"label", "Fixture"},
    {"footprint", "Footprint"},
    {"physicalData", "Physical Data"},
    {"used", "Used"},
}};
// Position alone pairs an entry with ParameterColumn, as the names differ in places: "16bit" at
// index 2 is ParameterColumn::bit16.
constexpr std::array<PatchColumn, 13> kParameterColumns{{
    {"label", "Parameter"},
    {"offset", "Slot"},
    {"16bit", "16 Bit"},
    {"continuous", "Continuous"},
    {"used", "Used"},
    {"output", "Output"},
    {"rangeLower", "Range Min"},
    {"rangeUpper", "Range Max"},
    {"rangeOffset", "Range Offset"},
    {"outputRangeLower", "Output Min"},
    {"outputRangeUpper", "Output Max"},
    {"outputZero", "Output Zero"},
    {"outputSystem", "Output System"},
}};

// Leaves control empty, which is how data(), setData() and flags() recognize a text field.
// Disabling the cell also makes it uneditable.
PatchCell textCell(std::string text, bool enabled = true) {
    return {.text = std::move(text), .enabled = enabled, .editable = enabled};
}

// The enabled state is stored twice: the control's copy goes to tableCellData(), while setData()
// and flags() test the cell's own.
PatchCell checkCell(std::string_view identifier, bool checked, bool enabled, bool hidden = false) {
    CellControl control{.kind = TableCellKind::check, .identifier = std::string(identifier), .checked = checked,
                        .enabled = enabled};
    return {.control = std::move(control), .enabled = enabled, .hidden = hidden};
}

// Whether anything uses the row's object: shown only, so the box takes no click, on or off.
PatchCell usedCell(bool used) { return checkCell("used", used, false); }

// `selected` is a tag, not a position in `items`: "As Channel" sits at position 0 but has tag -1.
PatchCell popupCell(std::string_view identifier, std::vector<CellPopupItem> items, std::int64_t selected) {
    CellControl control{.kind = TableCellKind::popup, .identifier = std::string(identifier), .items = std::move(items),
                        .selectedTag = selected};
    return {.control = std::move(control)};
}

// Opens the row's physical-data popover.
PatchCell physicalDataCell() {
    // Being a control other than a check box, the button gets the same editable flag from flags()
    // as a popup.
    return {.control = CellControl{.kind = TableCellKind::button, .identifier = "physicalData", .title = "Edit…"}};
}

// Only the parameter table asks for "As Channel", since a parameter may have no output system of
// its own. The other tags are the raw enum values, so a commit can turn a tag straight back into a
// type.
std::vector<CellPopupItem> outputSystemItems(bool asChannel) {
    std::vector<CellPopupItem> items;
    if (asChannel) items.push_back({"As Channel", kAsChannelTag});
    for (const OutputSystemTypeRow& row : outputSystemTypeTable())
        items.push_back({std::string(row.title), static_cast<std::int64_t>(row.type)});
    return items;
}

}  // namespace

// The spans point at constants with static storage, so callers may keep them for as long as they
// like.
std::span<const PatchColumn> channelColumns() { return kChannelColumns; }
std::span<const PatchColumn> fixtureColumns() { return kFixtureColumns; }
std::span<const PatchColumn> parameterColumns() { return kParameterColumns; }

// Stores bare addresses, which keep nothing alive and serve only for comparison. An object linked
// several times is entered once.
UsedPatch UsedPatch::of(const std::vector<std::shared_ptr<Conversion>>& conversions, const Console& console) {
    UsedPatch used;
    for (const auto& conversion : conversions) {
        if (auto channel = conversion->channel()) used.objects.insert(channel.get());
        if (auto parameter = conversion->parameter()) used.objects.insert(parameter.get());
    }
    // A fixture counts as used as soon as a channel has it, even when no conversion links to that
    // channel.
    for (const auto& channel : console.channels())
        if (auto fixture = channel->fixture()) used.objects.insert(fixture.get());
    return used;
}

// Only a view of the columns is kept, so the array behind it must outlive the model.
PatchTableModel::PatchTableModel(std::span<const PatchColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns) {}

// The same identifier can sit at different positions: "used" is column 6 for channels, 3 for
// fixtures and 4 for parameters. An identifier the table lacks gives nullopt.
std::optional<int> PatchTableModel::columnOf(std::string_view identifier) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].identifier == identifier) return static_cast<int>(i);
    return std::nullopt;
}

// A valid parent is a cell, and cells of a flat table have no children.
int PatchTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant PatchTableModel::data(const QModelIndex& index, int role) const {
    // Refuses an invalid index, one of another model and one out of range, so cell() below gets a
    // row and column that exist.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const PatchCell shown = cell(static_cast<std::size_t>(index.row()), index.column());
    if (shown.control) {
        // Answered here because the hidden state belongs to the PatchCell and not to the control
        // handed to tableCellData().
        if (role == kTableCellHiddenRole) return shown.hidden;
        return tableCellData(*shown.control, role);
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromStdString(shown.text);
        case kTableCellEnabledRole: return shown.enabled;
        case kTableCellPlaceholderRole: return QString::fromStdString(shown.placeholder);
        // Reads up to the terminating zero, so a column identifier has to be a whole string
        // literal, not a part of a longer string.
        case kTableCellIdentifierRole: return QString(columns_[static_cast<std::size_t>(index.column())].identifier.data());
        default: return {};
    }
}

bool PatchTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !commit_) return false;
    const PatchCell shown = cell(static_cast<std::size_t>(index.row()), index.column());
    const bool check = shown.control && shown.control->kind == TableCellKind::check;
    // A check box takes only the check-state role and any other cell only the edit role. Text sent
    // to "continuous" under EditRole is therefore refused, and a click on it passes.
    if (check ? role != Qt::CheckStateRole : role != Qt::EditRole) return false;
    // Repeats the limits that flags() reports, so a direct call cannot change a disabled or hidden
    // cell either; this also stops the "used" box.
    if (!shown.enabled || shown.hidden) return false;
    // The commit runs later and redraws what it changed; the cell keeps its value meanwhile.
    commit_(static_cast<std::size_t>(index.row()), index.column(),
            check ? QVariant(value.toInt() == Qt::Checked) : value);
    return true;
}

QVariant PatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    const std::string_view title = columns_[static_cast<std::size_t>(section)].title;
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

// A disabled cell stays selectable, so it can still be part of a row selection. A hidden one keeps
// its enabled flag but can be neither edited nor checked.
Qt::ItemFlags PatchTableModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    const PatchCell shown = cell(static_cast<std::size_t>(index.row()), index.column());
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    if (shown.enabled) flags |= Qt::ItemIsEnabled;
    if (!shown.enabled || shown.hidden) return flags;
    if (!shown.control) return shown.editable ? flags | Qt::ItemIsEditable : flags;
    return shown.control->kind == TableCellKind::check ? flags | Qt::ItemIsUserCheckable : flags | Qt::ItemIsEditable;
}

// `before` and `after` are the row counts around `store`, which must do the whole swap: on a reset
// Qt needs the change to fall between the begin and end calls. Going from 5 rows to 4 resets the
// model, which also clears a view's selection; 5 to 5 redraws rows 0 to 4 and keeps it.
void PatchTableModel::replaceRows(std::size_t before, std::size_t after, const std::function<void()>& store) {
    if (before != after) {
        beginResetModel();
        store();
        endResetModel();
        return;
    }
    store();
    // With no rows there is no bottom-right cell to name, so 0 to 0 emits nothing.
    if (after > 0) emit dataChanged(index(0, 0), index(static_cast<int>(after) - 1, columnCount() - 1));
}

ChannelsModel::ChannelsModel(QObject* parent) : PatchTableModel(kChannelColumns, parent) {}

void ChannelsModel::reload(std::vector<std::shared_ptr<Channel>> channels,
                           std::vector<std::shared_ptr<Fixture>> fixtures, std::shared_ptr<const UsedPatch> used) {
    // One item per fixture, so that fixtures labelled alike stay apart.
    std::vector<CellPopupItem> items{noChoiceItem()};
    // Tags start at 1, so the first fixture has tag 1 and 0 is left for a channel without one.
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        items.push_back({fixtures[i]->label(), static_cast<std::int64_t>(i + 1)});
    // Both sizes are read before the lambda moves the vectors, and the items were built while
    // `fixtures` still held its contents.
    replaceRows(rows_.size(), channels.size(), [&] {
        rows_ = std::move(channels);
        fixtures_ = std::move(fixtures);
        fixtureItems_ = std::move(items);
        used_ = std::move(used);
    });
}

int ChannelsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

PatchCell ChannelsModel::cell(std::size_t row, int column) const {
    // Row entries must not be null; a row past the snapshot makes at() throw.
    const Channel& channel = *rows_.at(row);
    switch (static_cast<ChannelColumn>(column)) {
        case ChannelColumn::number: return textCell(std::to_string(channel.number()));
        case ChannelColumn::address:
            // Universe 2 with address 17 reads "2/17".
            return textCell(std::to_string(channel.universe()) + "/" + std::to_string(channel.address()));
        case ChannelColumn::label: return textCell(channel.label());
        case ChannelColumn::fixture: {
            // Stays 0 when the channel has no fixture, and also when its fixture is not in the
            // list from the last reload. The match is by object, not by label.
            std::int64_t selected = 0;
            if (const auto fixture = channel.fixture())
                for (std::size_t i = 0; i < fixtures_.size(); ++i)
                    if (fixtures_[i] == fixture) selected = static_cast<std::int64_t>(i + 1);
            return popupCell("fixture", fixtureItems_, selected);
        }
        case ChannelColumn::outputSystem:
            return popupCell("outputSystem", outputSystemItems(false),
                             static_cast<std::int64_t>(channel.outputSystemType()));
        case ChannelColumn::physicalData: return physicalDataCell();
        // Without a used set the box is shown unticked.
        case ChannelColumn::used: return usedCell(used_ && used_->contains(&channel));
    }
    return {};
}

FixturesModel::FixturesModel(QObject* parent) : PatchTableModel(kFixtureColumns, parent) {}

void FixturesModel::reload(std::vector<std::shared_ptr<Fixture>> fixtures, std::shared_ptr<const UsedPatch> used) {
    replaceRows(rows_.size(), fixtures.size(), [&] {
        rows_ = std::move(fixtures);
        used_ = std::move(used);
    });
}

int FixturesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

PatchCell FixturesModel::cell(std::size_t row, int column) const {
    const Fixture& fixture = *rows_.at(row);
    switch (static_cast<FixtureColumn>(column)) {
        case FixtureColumn::label: return textCell(fixture.label());
        case FixtureColumn::footprint: return textCell(std::to_string(fixture.footprint()));
        case FixtureColumn::physicalData: return physicalDataCell();
        case FixtureColumn::used: return usedCell(used_ && used_->contains(&fixture));
    }
    return {};
}

ParametersModel::ParametersModel(QObject* parent) : PatchTableModel(kParameterColumns, parent) {}

// An empty vector clears the table: 3 rows to 0 is a reset.
void ParametersModel::reload(std::vector<std::shared_ptr<Parameter>> parameters,
                             std::shared_ptr<const UsedPatch> used) {
    replaceRows(rows_.size(), parameters.size(), [&] {
        rows_ = std::move(parameters);
        used_ = std::move(used);
    });
}

int ParametersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

PatchCell ParametersModel::cell(std::size_t row, int column) const {
    const Parameter& parameter = *rows_.at(row);
    const bool isVirtual = parameter.offset() == Parameter::kVirtualOffset;
    const bool continuous = parameter.continous();
    // The value cells of a virtual parameter show "-" and take nothing.
    auto value = [isVirtual](double number, bool enabled) {
        return isVirtual ? textCell("-", false) : textCell(formatNumber(number), enabled);
    };
    const ClosedRange range = parameter.range();
    const ClosedRange output = parameter.outputRange();
    const bool inverted = parameter.outputRangeInverted();
    switch (static_cast<ParameterColumn>(column)) {
        case ParameterColumn::label: return textCell(parameter.label());
        case ParameterColumn::offset: {
            // Offsets count from 0 and slots from 1, so offset 0 is shown as "1".
            if (!isVirtual) return textCell(std::to_string(parameter.offset() + 1));
            // Unlike the value cells, this one stays editable for a virtual parameter, so a slot
            // can be typed over the placeholder.
            PatchCell cell = textCell("");
            cell.placeholder = "Virtual";
            return cell;
        }
        case ParameterColumn::bit16: return checkCell("16bit", parameter.bit16(), true, isVirtual);
        case ParameterColumn::continuous: return checkCell("continuous", continuous, true, isVirtual);
        case ParameterColumn::used: return usedCell(used_ && used_->contains(&parameter));
        case ParameterColumn::output: return textCell(parameter.output());
        // For a continuous parameter the range, output range and zero cells are disabled; only the
        // range offset stays open.
        case ParameterColumn::rangeLower: return value(range.lower, !continuous);
        case ParameterColumn::rangeUpper: return value(range.upper, !continuous);
        case ParameterColumn::rangeOffset: return value(parameter.sourceOffset(), true);
        case ParameterColumn::outputRangeLower:
            // Inversion is a flag beside the range, so the ends are swapped for display: 0 to 100
            // inverted shows Output Min 100 and Output Max 0. An edit of either cell has to allow
            // for the swap.
            return value(inverted ? output.upper : output.lower, !continuous);
        case ParameterColumn::outputRangeUpper:
            return value(inverted ? output.lower : output.upper, !continuous);
        case ParameterColumn::outputZero: return value(parameter.outputZero(), !continuous);
        case ParameterColumn::outputSystem: {
            const auto type = parameter.outputSystemType();
            // No type of its own means the parameter follows "As Channel", tag -1.
            return popupCell("outputSystem", outputSystemItems(true),
                             type ? static_cast<std::int64_t>(*type) : kAsChannelTag);
        }
    }
    return {};
}

}  // namespace pelomar
