#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ConversionKinds.h"
#include "shell/console/PatchTables.h"

namespace pelomar {

class Channel;
class Conversion;
class Fixture;
class Parameter;

enum class SelectorColumn { fixture, pan, tilt };

// The parameter selector's table: one row per distinct fixture of the channels, in the
// order the channels first use them, each choosing the parameters that drive pan and tilt.
// The defaults are set once, when the rows are built: the first parameter whose label holds
// "pan" (or "tilt") without regard to case, else the first one. A choice is an item's tag,
// the parameter's index in its fixture.
class ParameterSelectorModel final : public PatchTableModel {
public:
    struct Row {
        std::shared_ptr<Fixture> fixture;
        std::vector<std::shared_ptr<Parameter>> parameters;  // the fixture's, as the popups list them
        std::shared_ptr<Parameter> pan;
        std::shared_ptr<Parameter> tilt;
    };
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;

    // `distance`: the type of the conversions for the parameters besides pan and tilt.
    ParameterSelectorModel(std::vector<std::shared_ptr<Channel>> channels, std::optional<ConversionType> distance,
                           QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    PatchCell cell(std::size_t row, int column) const override;
    const std::vector<Row>& rows() const { return rows_; }
    void choose(std::size_t row, SelectorColumn column, std::size_t index);

    // Per channel with a row: the pan/tilt pair when both are chosen, then one conversion of
    // the distance type per other parameter. The conversions and their shadows.
    std::pair<ConversionList, ConversionList> create(double exitTime, std::string_view oscUser) const;

private:
    std::vector<std::shared_ptr<Channel>> channels_;
    std::optional<ConversionType> distance_;
    std::vector<Row> rows_;
};

}  // namespace pelomar
