/*
 * Carries changes of the console patch into the show's conversions. Most handlers take the same
 * path: they scan the conversions for those that use the changed channel, fixture or parameter,
 * compared by pointer, write the new value into them, redraw the affected columns or the editor,
 * and save. Creating and removing conversions also has to keep the show's lists, the groups, the
 * outline tree and the engine in step, so there the order of the calls matters. The show and the
 * engine are asked for through the services at each call and are not stored.
 */
#include "shell/main_window/ConsolePatchEdits.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineCommandTargets.h"
#include "shell/main_window/OutlineTree.h"
#include "shell/main_window/ShowTreeEdits.h"

namespace pelomar {

namespace {

using enum OutlineColumn;

// One conversion can have a row in several outlines, so each column redraw goes to all three.
constexpr Outline kPatchedOutlines[] = {Outline::edit, Outline::show, Outline::active};

std::vector<std::string> columnNames(std::initializer_list<OutlineColumn> columns) {
    std::vector<std::string> list;
    for (OutlineColumn column : columns) list.emplace_back(columnIdentifier(column));
    return list;
}

}  // namespace

ConsolePatchEdits::ConsolePatchEdits(Services services) : services_(std::move(services)) {}

// The qualifier is needed: the plain name would find this member instead of the namespace's
// function.
std::shared_ptr<Conversion> ConsolePatchEdits::pairedShadow(const Conversion& primary) {
    return pelomar::pairedShadow(show(), primary);
}

// An empty `rows` stands for every row, so a caller whose own list may come out empty has to check
// it first, unless it wants everything redrawn.
void ConsolePatchEdits::reloadColumns(const ConversionList& rows, const std::vector<std::string>& columns) {
    for (Outline outline : kPatchedOutlines) services_.reloadCells(outline, rows, columns);
    if (services_.refreshEditor) services_.refreshEditor();
}

void ConsolePatchEdits::requestConversionsFromChannels(ConversionList conversions, ConversionList shadows) {
    createConversionsFromChannels(conversions, shadows);
}

// The show gets the group and the conversions first, because the tree is then given the show's
// lists along with the new row. Selection comes after the row exists, and the engine and the save
// come last, when the show is complete.
void ConsolePatchEdits::createConversionsFromChannels(const ConversionList& conversions,
                                                      const ConversionList& shadows) {
    if (conversions.empty()) return;
    userInfo("[Button] Create conversions from channels");
    Settings& show = this->show();
    auto group = std::make_shared<ConversionGroup>();
    ConversionGroupList groups = show.conversionGroups();
    groups.push_back(group);
    show.setConversionGroups(std::move(groups));
    // setConversions keeps every primary before every shadow, each run in list order.
    ConversionList all = show.conversions();
    all.insert(all.end(), conversions.begin(), conversions.end());
    show.setConversions(all);
    // Read back because setConversions may have reordered the list. With P1 S1 in the show and P2
    // S2 new, the first pass gives P1 P2 S1 and the second P1 P2 S1 S2.
    all = show.conversions();
    all.insert(all.end(), shadows.begin(), shadows.end());
    show.setConversions(std::move(all));

    // The group's children are the primaries; inserting its row lists it under the root.
    std::vector<Uuid> children;
    for (const std::shared_ptr<Conversion>& conversion : conversions) children.push_back(conversion->identifier());
    group->setChildren(std::move(children));
    // No parent and an index equal to the number of top-level rows put the group last at the root.
    services_.model.insertItems(nullptr, services_.model.tree().topLevel().size(), {{group, nullptr}},
                                show.conversionGroups(), show.conversions());
    services_.views.selectRows(Outline::edit, {group->identifier});

    ShowTreeEdits edits(show, services_.engine);
    edits.addConversionsToEngine(conversions);
    edits.addConversionsToEngine(shadows);
    services_.updateSummary(0, true);
    services_.saveShow();
}

// Takes each conversion and its shadow out of the show, then their rows out of the tree. The rows
// are only collected in the loop and removed together afterwards, so every recorded place refers
// to the tree as it was before the first row left.
void ConsolePatchEdits::removeConversionsForChannels(ConversionList conversions) {
    Settings& show = this->show();
    ShowTreeEdits edits(show, services_.engine);
    std::vector<Uuid> removed;
    // Parent and index come from the model's tree, which holds the rows of collapsed groups too.
    RowRemoval rows;
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        if (!conversion) continue;
        // A conversion listed twice is removed once; the second time its identifier is already in
        // `removed`.
        if (std::find(removed.begin(), removed.end(), conversion->identifier()) != removed.end()) continue;
        if (const OutlineNode* node = services_.model.tree().find(conversion->identifier())) rows.add(*node);
        // The shadow is looked up through its primary, so this comes before the primary itself is
        // removed.
        if (std::shared_ptr<Conversion> shadow = show.conversion(*conversion)) edits.removeConversion(shadow);
        removed.push_back(edits.removeConversion(conversion));
    }
    rows.removeFrom(services_.model);
    // What the rows did not take: identifiers listed in groups the tree does not show.
    edits.forgetInGroups(removed);
    // The Edit and Show outlines share the model updated above; the Active outline has rows of its
    // own and must be reloaded.
    services_.reloadOutline(Outline::active);
    services_.saveShow();
}

// A conversion is readdressed only when it uses both one of the channels and one of the
// parameters.
void ConsolePatchEdits::channelAddressesChanged(ParameterList parameters, ChannelList channels) {
    const ConversionOutput outputs(engine());
    // A copy, so the loops run over a fixed list while the conversions are being reassigned.
    const ConversionList conversions = show().conversions();
    for (const std::shared_ptr<Channel>& channel : channels) {
        if (!channel) continue;
        const std::int64_t universe = channel->universe();
        for (const std::shared_ptr<Parameter>& parameter : parameters) {
            if (!parameter) continue;
            for (const std::shared_ptr<Conversion>& conversion : conversions) {
                if (conversion->channel() != channel || conversion->parameter() != parameter) continue;
                // The start is the channel's address plus the parameter's offset, such as 101 + 2
                // = 103; patchOutputAddress then has the last word, given whether the conversion
                // is 16 bit.
                const std::int64_t address =
                    patchOutputAddress(*conversion, channel->address() + parameter->offset(), conversion->bit16());
                outputs.reassign(conversion, AddressType::output, universe, address);
            }
        }
    }
    reloadColumnsInOutlines(columnNames({outputAddress, chanParam}));
    services_.saveShow();
}

void ConsolePatchEdits::parameterBit16Changed(std::shared_ptr<Parameter> parameter) {
    const ConversionOutput outputs(engine());
    for (const std::shared_ptr<Conversion>& conversion : show().conversions()) {
        // The null test comes first because a conversion without a parameter would otherwise equal
        // a null one and be changed.
        if (!parameter || conversion->parameter() != parameter) continue;
        // Width and address are written inside one change, so that they are handed over as a
        // single edit.
        outputs.change(conversion, [&] {
            const bool bit16 = parameter->bit16();
            conversion->setBit16(bit16);
            // At 512 the new fine byte would fall on 513.
            const std::int64_t address = conversion->outputAddress();
            // Any answer other than the present address means it does not fit the new width. The
            // conversion then loses its address instead of being moved to another one.
            if (patchOutputAddress(*conversion, address, bit16) != address) {
                logConversionChange(conversion->logContext(), "OutputAddress", kNoOutputAddress);
                conversion->setOutputAddress(kNoOutputAddress);
            }
        });
    }
    reloadColumnsInOutlines(columnNames({bit16, outputAddress}));
    services_.saveShow();
}

void ConsolePatchEdits::parameterOutputSystemTypeChanged(ParameterList parameters,
                                                         std::optional<OutputSystemType> type) {
    const ConversionOutput outputs(engine());
    const ConversionList conversions = show().conversions();
    for (const std::shared_ptr<Parameter>& parameter : parameters) {
        if (!parameter) continue;
        for (const std::shared_ptr<Conversion>& conversion : conversions) {
            if (conversion->parameter() != parameter) continue;
            // The parameter's own output system wins. When it has none, the conversion falls back
            // to its channel's, and without a channel it keeps what it has.
            if (type) {
                outputs.reassign(conversion, *type);
            } else if (const std::shared_ptr<Channel> channel = conversion->channel()) {
                outputs.reassign(conversion, channel->outputSystemType());
            }
        }
    }
    reloadColumnsInOutlines(columnNames({typeState, enabled, outputSystem, outputAddress, output, native}));
    services_.saveShow();
}

void ConsolePatchEdits::channelOutputSystemTypeChanged(ChannelList channels, OutputSystemType type) {
    const ConversionOutput outputs(engine());
    const ConversionList conversions = show().conversions();
    for (const std::shared_ptr<Channel>& channel : channels) {
        if (!channel) continue;
        for (const std::shared_ptr<Conversion>& conversion : conversions) {
            if (conversion->channel() != channel) continue;
            // A parameter with an output system of its own keeps it.
            const std::shared_ptr<Parameter> parameter = conversion->parameter();
            // Conversions without a parameter, or whose parameter names no output system, follow
            // the channel. This is the same precedence as in parameterOutputSystemTypeChanged.
            if (parameter && parameter->outputSystemType()) continue;
            outputs.reassign(conversion, type);
        }
    }
    reloadColumnsInOutlines(columnNames({typeState, enabled, outputSystem, output, native}));
    services_.saveShow();
}

void ConsolePatchEdits::parameterOutputChanged(std::shared_ptr<Parameter> parameter) {
    ConversionList changed;
    ConversionOutputEngine* engine = this->engine();
    for (const std::shared_ptr<Conversion>& conversion : show().conversions()) {
        const std::shared_ptr<Channel> channel = conversion->channel();
        // The address is built from the parameter and the channel together, so a conversion
        // without a channel is left alone.
        if (!parameter || !channel || conversion->parameter() != parameter) continue;
        conversion->setOutput(parameter->oscAddress(*channel, show().console()->oscUser()));
        // The cached message is built from the template: without this it would keep the old address.
        if (ConversionOutputCaches* caches = engine ? engine->outputCaches() : nullptr) caches->refresh(conversion);
        changed.push_back(conversion);
    }
    // With no conversion changed, passing the empty list on would redraw every row, so only the
    // editor is refreshed.
    if (!changed.empty())
        reloadColumns(changed, columnNames({output}));
    else if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

// Only redraws: it writes nothing into the conversions and does not save. An empty list is caught
// first, since it would otherwise stand for all rows.
void ConsolePatchEdits::conversionOutputsChanged(ConversionList conversions) {
    if (conversions.empty()) {
        if (services_.refreshEditor) services_.refreshEditor();
        return;
    }
    reloadColumns(conversions, columnNames({chanParam, outputSystem, outputAddress, bit16, output}));
}

// This and the next three only change what the channel and parameter column displays, so every
// row's cell is redrawn and nothing is written or saved.
void ConsolePatchEdits::channelListChanged() { reloadColumnsInOutlines(columnNames({chanParam})); }
void ConsolePatchEdits::channelFixtureChanged() { reloadColumnsInOutlines(columnNames({chanParam})); }
void ConsolePatchEdits::channelNumberChanged() { reloadColumnsInOutlines(columnNames({chanParam})); }
void ConsolePatchEdits::parameterLabelChanged() { reloadColumnsInOutlines(columnNames({chanParam})); }

void ConsolePatchEdits::fixturePhysicalDataChanged(std::shared_ptr<Fixture> fixture) {
    for (const std::shared_ptr<Conversion>& primary : show().conversions()) {
        const std::shared_ptr<Channel> channel = primary->channel();
        if (!fixture || !channel || channel->fixture() != fixture) continue;
        // None for a conversion without a shadow paired to it. When there is one, both halves are
        // known to have 3D settings, so they are used below without a check.
        const std::shared_ptr<Conversion> shadow = pairedShadow(*primary);
        // Pairs that do not meet the channel rule keep their own values, even though the primary
        // uses the fixture.
        if (!shadow || !sameChannelRule(*primary, *shadow)) continue;
        // Both halves are written together so that the pair ends with the same hang-to-focus
        // value.
        writeBoth({primary->conversion3D(), shadow->conversion3D()},
                  [&](Conversion3D& s) { s.setSourceHangToFocus(fixture->hangToFocus()); });
    }
    if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

void ConsolePatchEdits::channelsChanged(std::shared_ptr<Channel> channel) {
    for (const std::shared_ptr<Conversion>& primary : show().conversions()) {
        if (!channel || primary->channel() != channel) continue;
        const std::shared_ptr<Conversion> shadow = pairedShadow(*primary);
        if (!shadow || !sameChannelRule(*primary, *shadow)) continue;
        // The channel's pose goes into both halves, under the same pairing conditions as in
        // fixturePhysicalDataChanged.
        copyPose(*channel, {primary->conversion3D(), shadow->conversion3D()});
    }
    if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

void ConsolePatchEdits::parametersChanged(std::shared_ptr<Parameter> parameter) {
    for (const std::shared_ptr<Conversion>& primary : show().conversions()) {
        // A null parameter ends the loop at once; the editor refresh and the save below still
        // happen.
        if (!parameter) break;
        const std::shared_ptr<Conversion> shadow = pairedShadow(*primary);
        if (!shadow) continue;
        const std::vector<std::shared_ptr<Conversion3D>> halves{primary->conversion3D(), shadow->conversion3D()};
        // The primary's parameter fills one side and the shadow's the other, and each side is
        // written into both halves. When both use this parameter, both lines run. The integer
        // output is taken from the primary in either case.
        if (primary->parameter() == parameter) copySide(*parameter, true, primary->integerOutput(), halves);
        if (shadow->parameter() == parameter) copySide(*parameter, false, primary->integerOutput(), halves);
    }
    if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

// Supplies this show and engine to the shared assignment and adds no redraw or save here.
void ConsolePatchEdits::applyChannelParameterAssignment(const std::shared_ptr<Conversion>& conversion,
                                                        const std::shared_ptr<Channel>& channel,
                                                        const std::shared_ptr<Parameter>& parameter) {
    assignChannelParameter(show(), engine(), conversion, channel, parameter);
}

}  // namespace pelomar
