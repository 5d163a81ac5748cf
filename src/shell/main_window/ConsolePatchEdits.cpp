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

constexpr Outline kOutlines[] = {Outline::edit, Outline::show, Outline::active};

std::vector<std::string> names(std::initializer_list<OutlineColumn> columns) {
    std::vector<std::string> list;
    for (OutlineColumn column : columns) list.emplace_back(columnIdentifier(column));
    return list;
}

// The slot of `address`, or none with an error line: a patch address past the universe
// must not become a slot of the next one or a fine byte at 513.
std::int64_t patchOutputAddress(const Conversion& conversion, std::int64_t address, bool bit16) {
    if (const std::optional<std::int64_t> slot = checkedOutputAddress(address, bit16)) return *slot;
    settingsInfo("[Error] [Conversion] " + conversion.logContext() + " : output address " + std::to_string(address) +
                 (bit16 ? " (16-bit)" : "") + " lies outside the universe; the conversion is left unaddressed");
    return kNoOutputAddress;
}

// Physical data goes to a pan/tilt pair only when both halves drive the same channel.
bool sameChannelRule(const Conversion& primary, const Conversion& shadow) {
    if (primary.conversionType() != ConversionType::sourceTargetPanTilt) return true;
    return primary.channel() == shadow.channel();
}

// Each value into the primary's settings, then the shadow's, before the next one.
template <typename Write>
void writeBoth(const std::vector<std::shared_ptr<Conversion3D>>& halves, Write write) {
    for (const std::shared_ptr<Conversion3D>& half : halves)
        if (half) write(*half);
}

void copySide(const Parameter& parameter, bool pan, bool integerOutput,
              const std::vector<std::shared_ptr<Conversion3D>>& halves) {
    writeBoth(halves, [&](Conversion3D& s) {
        const AngleRange range = axisSettings(parameter, integerOutput).range;
        pan ? s.setPanRange(range) : s.setTiltRange(range);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const float offset = axisSettings(parameter, integerOutput).offset;
        pan ? s.setPanOffset(offset) : s.setTiltOffset(offset);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const ClosedRange range = axisSettings(parameter, integerOutput).outputRange;
        pan ? s.setPanOutputRange(range) : s.setTiltOutputRange(range);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const bool inverted = parameter.outputRangeInverted();
        pan ? s.setPanOutputRangeInverted(inverted) : s.setTiltOutputRangeInverted(inverted);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const double zero = axisSettings(parameter, integerOutput).outputZero;
        pan ? s.setPanOutputZero(zero) : s.setTiltOutputZero(zero);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const bool continous = parameter.continous();
        pan ? s.setPanContinous(continous) : s.setTiltContinous(continous);
    });
}

void copyPose(const Channel& channel, const std::vector<std::shared_ptr<Conversion3D>>& halves) {
    writeBoth(halves, [&](Conversion3D& s) { s.setSourcePose(channel.pose()); });
    writeBoth(halves, [&](Conversion3D& s) { s.setRotationScheme(channel.rotationScheme()); });
}

// The shadow of a primary whose 3D settings name one present in the show with 3D settings
// of its own; none otherwise.
std::shared_ptr<Conversion> pairedShadow(const Settings& show, const Conversion& primary) {
    if (primary.shadow()) return nullptr;
    std::shared_ptr<Conversion> shadow = show.conversion(primary);
    if (!shadow || !shadow->conversion3D()) return nullptr;
    return shadow;
}

// The primary whose 3D settings name this shadow.
std::shared_ptr<Conversion> primaryOf(const Settings& show, const Conversion& shadow) {
    for (const std::shared_ptr<Conversion>& each : show.conversions())
        if (pairedShadow(show, *each).get() == &shadow) return each;
    return nullptr;
}

}  // namespace

ConsolePatchEdits::ConsolePatchEdits(Services services) : services_(std::move(services)) {}

std::shared_ptr<Conversion> ConsolePatchEdits::pairedShadow(const Conversion& primary) {
    return pelomar::pairedShadow(show(), primary);
}

void ConsolePatchEdits::reloadColumns(const ConversionList& rows, const std::vector<std::string>& columns) {
    for (Outline outline : kOutlines) services_.reloadCells(outline, rows, columns);
    if (services_.refreshEditor) services_.refreshEditor();
}

void ConsolePatchEdits::requestConversionsFromChannels(ConversionList conversions, ConversionList shadows) {
    createConversionsFromChannels(conversions, shadows);
}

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
    all = show.conversions();
    all.insert(all.end(), shadows.begin(), shadows.end());
    show.setConversions(std::move(all));

    // The group's children are the primaries; inserting its row lists it under the root.
    std::vector<Uuid> children;
    for (const std::shared_ptr<Conversion>& conversion : conversions) children.push_back(conversion->identifier());
    group->setChildren(std::move(children));
    services_.model.insertItems(nullptr, services_.model.tree().topLevel().size(), {{group, nullptr}},
                                show.conversionGroups(), show.conversions());
    services_.views.selectRows(Outline::edit, {group->identifier});

    ShowTreeEdits edits(show, services_.engine);
    edits.addConversionsToEngine(conversions);
    edits.addConversionsToEngine(shadows);
    services_.updateSummary(0, true);
    services_.saveShow();
}

void ConsolePatchEdits::removeConversionsForChannels(ConversionList conversions) {
    Settings& show = this->show();
    ShowTreeEdits edits(show, services_.engine);
    std::vector<Uuid> removed;
    // Parent and index come from the model's tree, which holds the rows of collapsed groups too.
    RowRemoval rows;
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        if (!conversion) continue;
        if (std::find(removed.begin(), removed.end(), conversion->identifier()) != removed.end()) continue;
        if (const OutlineNode* node = services_.model.tree().find(conversion->identifier())) rows.add(*node);
        if (std::shared_ptr<Conversion> shadow = show.conversion(*conversion)) edits.removeConversion(shadow);
        removed.push_back(edits.removeConversion(conversion));
    }
    rows.removeFrom(services_.model);
    // What the rows did not take: identifiers listed in groups the tree does not show.
    edits.forgetInGroups(removed);
    services_.reloadOutline(Outline::active);
    services_.saveShow();
}

void ConsolePatchEdits::channelAddressesChanged(ParameterList parameters, ChannelList channels) {
    const ConversionOutput outputs(engine(), [this] { return show().conversions(); });
    const ConversionList conversions = show().conversions();
    for (const std::shared_ptr<Channel>& channel : channels) {
        if (!channel) continue;
        const std::int64_t universe = channel->universe();
        for (const std::shared_ptr<Parameter>& parameter : parameters) {
            if (!parameter) continue;
            for (const std::shared_ptr<Conversion>& conversion : conversions) {
                if (conversion->channel() != channel || conversion->parameter() != parameter) continue;
                const std::int64_t address =
                    patchOutputAddress(*conversion, channel->address() + parameter->offset(), conversion->bit16());
                outputs.reassign(conversion, AddressType::output, universe, address);
            }
        }
    }
    reloadColumnsInOutlines(names({outputAddress, chanParam}));
    services_.saveShow();
}

void ConsolePatchEdits::parameterBit16Changed(std::shared_ptr<Parameter> parameter) {
    const ConversionOutput outputs(engine(), [this] { return show().conversions(); });
    for (const std::shared_ptr<Conversion>& conversion : show().conversions()) {
        if (!parameter || conversion->parameter() != parameter) continue;
        outputs.change(conversion, [&] {
            const bool bit16 = parameter->bit16();
            conversion->setBit16(bit16);
            // At 512 the new fine byte would fall on 513.
            const std::int64_t address = conversion->outputAddress();
            if (patchOutputAddress(*conversion, address, bit16) != address) {
                logConversionChange(conversion->logContext(), "OutputAddress", kNoOutputAddress);
                conversion->setOutputAddress(kNoOutputAddress);
            }
        });
    }
    reloadColumnsInOutlines(names({bit16, outputAddress}));
    services_.saveShow();
}

void ConsolePatchEdits::parameterOutputSystemTypeChanged(ParameterList parameters,
                                                         std::optional<OutputSystemType> type) {
    const ConversionOutput outputs(engine(), [this] { return show().conversions(); });
    const ConversionList conversions = show().conversions();
    for (const std::shared_ptr<Parameter>& parameter : parameters) {
        if (!parameter) continue;
        for (const std::shared_ptr<Conversion>& conversion : conversions) {
            if (conversion->parameter() != parameter) continue;
            if (type) {
                outputs.reassign(conversion, *type);
            } else if (const std::shared_ptr<Channel> channel = conversion->channel()) {
                outputs.reassign(conversion, channel->outputSystemType());
            }
        }
    }
    reloadColumnsInOutlines(names({typeState, enabled, outputSystem, outputAddress, output, native}));
    services_.saveShow();
}

void ConsolePatchEdits::channelOutputSystemTypeChanged(ChannelList channels, OutputSystemType type) {
    const ConversionOutput outputs(engine(), [this] { return show().conversions(); });
    const ConversionList conversions = show().conversions();
    for (const std::shared_ptr<Channel>& channel : channels) {
        if (!channel) continue;
        for (const std::shared_ptr<Conversion>& conversion : conversions) {
            if (conversion->channel() != channel) continue;
            // A parameter with an output system of its own keeps it.
            const std::shared_ptr<Parameter> parameter = conversion->parameter();
            if (parameter && parameter->outputSystemType()) continue;
            outputs.reassign(conversion, type);
        }
    }
    reloadColumnsInOutlines(names({typeState, enabled, outputSystem, output, native}));
    services_.saveShow();
}

void ConsolePatchEdits::parameterOutputChanged(std::shared_ptr<Parameter> parameter) {
    ConversionList changed;
    ConversionOutputEngine* engine = this->engine();
    for (const std::shared_ptr<Conversion>& conversion : show().conversions()) {
        const std::shared_ptr<Channel> channel = conversion->channel();
        if (!parameter || !channel || conversion->parameter() != parameter) continue;
        conversion->setOutput(parameter->oscAddress(*channel, show().console()->oscUser()));
        // The cached message is built from the template: without this it would keep the old address.
        if (ConversionOutputCaches* caches = engine ? engine->outputCaches() : nullptr) caches->refresh(conversion);
        changed.push_back(conversion);
    }
    if (!changed.empty()) reloadColumns(changed, names({output}));
    else if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

void ConsolePatchEdits::conversionOutputsChanged(ConversionList conversions) {
    if (conversions.empty()) {
        if (services_.refreshEditor) services_.refreshEditor();
        return;
    }
    reloadColumns(conversions, names({chanParam, outputSystem, outputAddress, bit16, output}));
}

void ConsolePatchEdits::channelListChanged() { reloadColumnsInOutlines(names({chanParam})); }
void ConsolePatchEdits::channelFixtureChanged() { reloadColumnsInOutlines(names({chanParam})); }
void ConsolePatchEdits::channelNumberChanged() { reloadColumnsInOutlines(names({chanParam})); }
void ConsolePatchEdits::parameterLabelChanged() { reloadColumnsInOutlines(names({chanParam})); }

void ConsolePatchEdits::fixturePhysicalDataChanged(std::shared_ptr<Fixture> fixture) {
    for (const std::shared_ptr<Conversion>& primary : show().conversions()) {
        const std::shared_ptr<Channel> channel = primary->channel();
        if (!fixture || !channel || channel->fixture() != fixture) continue;
        const std::shared_ptr<Conversion> shadow = pairedShadow(*primary);
        if (!shadow || !sameChannelRule(*primary, *shadow)) continue;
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
        copyPose(*channel, {primary->conversion3D(), shadow->conversion3D()});
    }
    if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

void ConsolePatchEdits::parametersChanged(std::shared_ptr<Parameter> parameter) {
    for (const std::shared_ptr<Conversion>& primary : show().conversions()) {
        if (!parameter) break;
        const std::shared_ptr<Conversion> shadow = pairedShadow(*primary);
        if (!shadow) continue;
        const std::vector<std::shared_ptr<Conversion3D>> halves{primary->conversion3D(), shadow->conversion3D()};
        if (primary->parameter() == parameter) copySide(*parameter, true, primary->integerOutput(), halves);
        if (shadow->parameter() == parameter) copySide(*parameter, false, primary->integerOutput(), halves);
    }
    if (services_.refreshEditor) services_.refreshEditor();
    services_.saveShow();
}

void ConsolePatchEdits::applyChannelParameterAssignment(const std::shared_ptr<Conversion>& conversion,
                                                        const std::shared_ptr<Channel>& channel,
                                                        const std::shared_ptr<Parameter>& parameter) {
    assignChannelParameter(show(), engine(), conversion, channel, parameter);
}

void assignChannelParameter(Settings& show, ConversionOutputEngine* engine,
                            const std::shared_ptr<Conversion>& conversion, const std::shared_ptr<Channel>& channel,
                            const std::shared_ptr<Parameter>& parameter) {
    if (!conversion || !channel || !parameter) return;
    conversion->setChannel(channel);
    conversion->setParameter(parameter);
    const ConversionOutput outputs(engine, [&show] { return show.conversions(); });

    // The parameter's 16-bit flag is the one the address will carry.
    const std::int64_t address =
        patchOutputAddress(*conversion, channel->address() + parameter->offset(), parameter->bit16());
    outputs.reassign(conversion, AddressType::output, channel->universe(), address);
    outputs.change(conversion, [&] { conversion->setBit16(parameter->bit16()); });
    outputs.reassign(conversion, parameter->outputSystemType().value_or(channel->outputSystemType()));
    conversion->setOutput(parameter->oscAddress(*channel, show.console()->oscUser()));

    // The pair: a primary's pan side, or a shadow's tilt side, into both halves; the
    // primary's integer output decides the rounding of either.
    const bool tiltHalf = conversion->shadow();
    const std::shared_ptr<Conversion> primary = tiltHalf ? primaryOf(show, *conversion) : conversion;
    const std::shared_ptr<Conversion> shadow =
        tiltHalf ? (primary ? conversion : nullptr) : pairedShadow(show, *conversion);
    if (primary && shadow)
        copySide(*parameter, !tiltHalf, primary->integerOutput(), {primary->conversion3D(), shadow->conversion3D()});
    if (channel->outputSystemType() != OutputSystemType::sAcn) conversion->setNativeFadeEligible(false);
    if (engine)
        if (ConversionOutputCaches* caches = engine->outputCaches()) caches->refresh(conversion);

    // Physical data: a pair present with 3D settings, under the same-channel rule.
    const std::shared_ptr<Conversion> partner = tiltHalf ? primary : show.conversion(*conversion);
    if (!primary || !partner) return;
    if (primary->conversionType() == ConversionType::sourceTargetPanTilt && partner->channel() != channel) return;
    const std::vector<std::shared_ptr<Conversion3D>> halves{
        primary->conversion3D(), tiltHalf ? conversion->conversion3D() : partner->conversion3D()};
    if (const std::shared_ptr<Fixture> fixture = channel->fixture())
        writeBoth(halves, [&](Conversion3D& s) { s.setSourceHangToFocus(fixture->hangToFocus()); });
    copyPose(*channel, halves);
}

}  // namespace pelomar
