/*
 * Backs a table in which the user picks the pan and tilt parameter of each fixture, then builds 3D
 * conversions from those picks. The constructor makes the rows from the channels, cell offers a
 * row's parameters as popup items, and an edit comes back through the commit handler to choose.
 * Finally create goes over the channels again, not the rows, so channels sharing a fixture share
 * its choice and each get their own conversions.
 */
#include "shell/console/ParameterSelectorModel.h"

#include <algorithm>
#include <array>

#include <QString>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"

namespace pelomar {

namespace {

constexpr std::array<PatchColumn, 3> kSelectorColumns{{
    {"fixture", "Fixture"},
    {"pan", "Pan"},
    {"tilt", "Tilt"},
}};

// For the labels Dimmer, Pan and Pan Fine, "pan" gives Pan, the first hit, while "tilt" hits
// nothing and gives Dimmer. The result is null just when the list is empty.
std::shared_ptr<Parameter> defaultFor(const std::vector<std::shared_ptr<Parameter>>& parameters, const char* word) {
    for (const auto& parameter : parameters)
        if (QString::fromStdString(parameter->label()).contains(QLatin1String(word), Qt::CaseInsensitive))
            return parameter;
    return parameters.empty() ? nullptr : parameters.front();
}

}  // namespace

ParameterSelectorModel::ParameterSelectorModel(std::vector<std::shared_ptr<Channel>> channels,
                                               std::optional<ConversionType> distance, QObject* parent)
    : PatchTableModel(kSelectorColumns, parent), channels_(std::move(channels)), distance_(distance) {
    for (const auto& channel : channels_) {
        auto fixture = channel->fixture();
        if (!fixture || std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.fixture == fixture; }))
            continue;
        auto parameters = fixture->parameters();
        // Both defaults are looked up before the parameter list is moved into the row.
        auto pan = defaultFor(parameters, "pan");
        auto tilt = defaultFor(parameters, "tilt");
        rows_.push_back({std::move(fixture), std::move(parameters), std::move(pan), std::move(tilt)});
    }
    setCommit([this](std::size_t row, int column, const QVariant& value) {
        // The fixture column can't be edited, and a negative tag, such as the -1 cell uses for no
        // selection, must not reach the unsigned cast.
        if (column == 0 || value.toLongLong() < 0) return;
        choose(row, static_cast<SelectorColumn>(column), static_cast<std::size_t>(value.toLongLong()));
    });
}

int ParameterSelectorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

PatchCell ParameterSelectorModel::cell(std::size_t row, int column) const {
    if (row >= rows_.size()) return {};
    const Row& shown = rows_[row];
    const auto kind = static_cast<SelectorColumn>(column);
    if (kind == SelectorColumn::fixture) return {.text = shown.fixture->label()};
    const auto& chosen = kind == SelectorColumn::pan ? shown.pan : shown.tilt;
    CellControl control{.kind = TableCellKind::popup, .identifier = std::string(kSelectorColumns[column].identifier)};
    // Stays -1 when the fixture has no parameters and so nothing is chosen.
    control.selectedTag = -1;
    for (std::size_t i = 0; i < shown.parameters.size(); ++i) {
        control.items.push_back({shown.parameters[i]->label(), static_cast<std::int64_t>(i)});
        if (shown.parameters[i] == chosen) control.selectedTag = static_cast<std::int64_t>(i);
    }
    return {.control = std::move(control)};
}

void ParameterSelectorModel::choose(std::size_t row, SelectorColumn column, std::size_t index) {
    if (row >= rows_.size() || column == SelectorColumn::fixture) return;
    Row& edited = rows_[row];
    // The index refers to the row's own parameter list, the same one cell numbered its items from,
    // so tags and parameters agree even if the fixture's list has changed since.
    if (index >= edited.parameters.size()) return;
    (column == SelectorColumn::pan ? edited.pan : edited.tilt) = edited.parameters[index];
    // Needs `this->` because the parameter named index hides the member function.
    const QModelIndex changed = this->index(static_cast<int>(row), static_cast<int>(column));
    emit dataChanged(changed, changed);
}

std::pair<ParameterSelectorModel::ConversionList, ParameterSelectorModel::ConversionList> ParameterSelectorModel::create(
    double exitTime, std::string_view oscUser) const {
    std::pair<ConversionList, ConversionList> made;
    for (const auto& channel : channels_) {
        const auto fixture = channel->fixture();
        const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.fixture == fixture; });
        // The fixture is read afresh, so a channel moved since construction to a fixture without a
        // row is skipped.
        if (!fixture || row == rows_.end()) continue;
        // Both are null just for a fixture without parameters, and then the loop below has nothing
        // to do either.
        if (row->pan && row->tilt) {
            auto [primary, shadow] = Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, channel, row->pan,
                                                                  channel, row->tilt, exitTime, oscUser);
            made.first.push_back(std::move(primary));
            made.second.push_back(std::move(shadow));
        }
        if (!distance_) continue;
        for (const auto& parameter : row->parameters) {
            // Parameters already used by the pair get no distance conversion. With Pan, Tilt,
            // Dimmer and Zoom, a channel adds three conversions to the first list and one shadow
            // to the second, so the two lists don't line up by index.
            if (parameter == row->pan || parameter == row->tilt) continue;
            // A distance conversion has no shadow partner.
            made.first.push_back(
                Conversion::linkConversion3D(*distance_, channel, parameter, nullptr, nullptr, exitTime, oscUser).first);
        }
    }
    return made;
}

}  // namespace pelomar
