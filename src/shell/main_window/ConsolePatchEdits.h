#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ChannelAssignment.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar {

class ConversionOutputEngine;
class ConversionTreeModel;
class Settings;
enum class Outline;

// The console patch in the show's conversions: conversions made from channels come in as one
// new group and leave again with their rows, and every change of a channel, fixture or
// parameter is copied into the conversions that use it, the engine following. Called on the
// main thread, after the window controller's hop; each call ends with the redraws (and the
// save) it calls for.
class ConsolePatchEdits final : public ConsolePatchDelegate {
public:
    struct Services {
        ConversionTreeModel& model;  // the Edit and Show outlines' tree
        OutlineViews& views;         // over `model`'s tree
        std::function<Settings&()> show;
        std::function<ConversionOutputEngine*()> engine;  // none without a network runtime
        std::function<void()> saveShow;                   // with the changed flag
        // These conversions' cells (all rows when empty) in the named columns of one outline.
        std::function<void(Outline, const ConversionList&, const std::vector<std::string>&)> reloadCells;
        std::function<void(Outline)> reloadOutline;
        std::function<void(std::int64_t selected, bool recount)> updateSummary;
        std::function<void()> refreshEditor;  // the open conversion editor; may be empty
    };

    explicit ConsolePatchEdits(Services services);

    // New primaries (in order) and their shadows into one new group at the end of the tree,
    // selected, handed to the engine, saved. Nothing for no primaries.
    void createConversionsFromChannels(const ConversionList& conversions, const ConversionList& shadows);
    // assignChannelParameter in this show, with this engine.
    void applyChannelParameterAssignment(const std::shared_ptr<Conversion>& conversion,
                                         const std::shared_ptr<Channel>& channel,
                                         const std::shared_ptr<Parameter>& parameter);

    void requestConversionsFromChannels(ConversionList conversions, ConversionList shadows) override;
    void removeConversionsForChannels(ConversionList conversions) override;
    void fixturePhysicalDataChanged(std::shared_ptr<Fixture> fixture) override;
    void channelAddressesChanged(ParameterList parameters, ChannelList channels) override;
    void parameterBit16Changed(std::shared_ptr<Parameter> parameter) override;
    void parameterOutputSystemTypeChanged(ParameterList parameters, std::optional<OutputSystemType> type) override;
    void parametersChanged(std::shared_ptr<Parameter> parameter) override;
    void channelOutputSystemTypeChanged(ChannelList channels, OutputSystemType type) override;
    void channelsChanged(std::shared_ptr<Channel> channel) override;
    void conversionOutputsChanged(ConversionList conversions) override;
    void channelListChanged() override;
    void channelFixtureChanged() override;
    void parameterOutputChanged(std::shared_ptr<Parameter> parameter) override;
    void channelNumberChanged() override;
    void parameterLabelChanged() override;

private:
    Settings& show() { return services_.show(); }
    ConversionOutputEngine* engine() { return services_.engine ? services_.engine() : nullptr; }
    // The columns in every row given (all when empty) of the three outlines, then the editor.
    void reloadColumns(const ConversionList& rows, const std::vector<std::string>& columns);
    void reloadColumnsInOutlines(const std::vector<std::string>& columns) { reloadColumns({}, columns); }
    // The shadow of a primary whose 3D settings name one present in the show with 3D settings
    // of its own; none otherwise.
    std::shared_ptr<Conversion> pairedShadow(const Conversion& primary);

    Services services_;
};

}  // namespace pelomar
