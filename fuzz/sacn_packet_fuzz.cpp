// Every sACN packet parser on arbitrary bytes: the datagram through its layers as a
// receiver walks it, and each layer parser on the raw input as well.
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/RootLayer.h"
#include "protocols/sacn/UniverseDiscoveryLayer.h"

using namespace pelomar::sacn;

namespace {

// Follows the path of a received datagram: each layer parser gets the data span of the layer
// before it, so an inner parser sees only bytes its outer layers let through. Asking for the
// description of every failure runs the error texts too.
void walkDatagram(std::span<const std::uint8_t> bytes) {
    const auto root = parseRootLayer(bytes);
    if (!root.ok()) {
        (void)root.error().errorDescription();
        return;
    }
    // Any vector other than data that parseRootLayer lets through is read as universe discovery.
    if (root->vector == RootLayer::Vector::data) {
        const auto framing = parseDataFramingLayer(root->data);
        if (!framing.ok()) {
            (void)framing.error().errorDescription();
            return;
        }
        const auto dmp = parseDMPLayer(framing->data);
        if (!dmp.ok()) (void)dmp.error().errorDescription();
    } else {
        const auto framing = parseUniverseDiscoveryFramingLayer(root->data);
        if (!framing.ok()) {
            (void)framing.error().errorDescription();
            return;
        }
        const auto layer = parseUniverseDiscoveryLayer(framing->data);
        if (!layer.ok()) (void)layer.error().errorDescription();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Arbitrary bytes seldom pass the root layer, so after the walk the inner parsers also get the
    // raw input, without an outer layer to filter it.
    walkDatagram(bytes);
    (void)parseDataFramingLayer(bytes);
    (void)parseDMPLayer(bytes);
    (void)parseUniverseDiscoveryFramingLayer(bytes);
    (void)parseUniverseDiscoveryLayer(bytes);
    return 0;
}
