#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/base/Uuid.h"
#include "model/ConversionKinds.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

class Channel;
class Fixture;
class Parameter;

// Filters over a list of conversions for the selection and patch commands; each keeps the
// list's order. Objects are compared by identity, identifiers by value.
ConversionList conversionsWithCoordinates(const std::vector<std::int64_t>& coordinates, const ConversionList& in);
// `fields` is AddressType::control or AddressType::output: which universe/address pair is read.
ConversionList conversionsWithAddresses(const std::vector<std::pair<std::int64_t, std::int64_t>>& addresses,
                                        AddressType fields, const ConversionList& in);
ConversionList conversionsWithChannels(const std::vector<std::shared_ptr<Channel>>& channels, const ConversionList& in);
ConversionList conversionsWithChannelsAndParameters(const std::vector<std::shared_ptr<Channel>>& channels,
                                                    const std::vector<std::shared_ptr<Parameter>>& parameters,
                                                    const ConversionList& in);
// The pan/tilt conversions of `in` whose shadow is in `list` and which are not in it.
ConversionList panTiltPartners(const ConversionList& list, const ConversionList& in);
ConversionList conversionsUsingFixture(const std::shared_ptr<Fixture>& fixture, const ConversionList& in);
ConversionList conversionsUsingChannel(const std::shared_ptr<Channel>& channel, const ConversionList& in);
// Shadows included.
ConversionList conversionsUsingParameter(const std::shared_ptr<Parameter>& parameter, const ConversionList& in);

// The shadow half of a pan/tilt conversion among `in`; none without 3D settings.
std::shared_ptr<Conversion> shadowOf(const Conversion& conversion, const ConversionList& in);
// The first conversion whose identifier is the first of `identifiers`.
std::shared_ptr<Conversion> conversionWithFirstIdentifierOf(const std::vector<Uuid>& identifiers,
                                                            const ConversionList& in);

}  // namespace pelomar
