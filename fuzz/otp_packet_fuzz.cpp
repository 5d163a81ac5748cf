// Feeds arbitrary datagrams to the OTP receive path's parsers: the OTP layer, then the
// transform or advertisement layers below it. Every module that parses must build back to
// a module layer that parses to the same module.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/ModuleAdvertisementLayer.h"
#include "protocols/otp/ModuleLayer.h"
#include "protocols/otp/NameAdvertisementLayer.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/SystemAdvertisementLayer.h"
#include "protocols/otp/TransformLayer.h"

namespace {

using namespace pelomar::otp;

// A datagram passes the OTP layer first, and that layer's vector decides whether its payload goes
// to parseTransform() or parseAdvertisement(). Each step hands on only the data its layer exposes,
// never the whole datagram. Rejection is normal but must come with a non-empty description at
// these levels, and any broken expectation aborts through this function.
void check(bool condition) {
    if (!condition) std::abort();
}

// Problems the parsers report along the way are held to the same rule as returned errors: the text
// may not be empty.
const LayerErrorReporter kReporter = [](const std::string& text) { check(!text.empty()); };

void checkModulesRoundTrip(const TransformLayer& transform) {
    for (const PointLayer& point : transform.pointLayers) {
        for (const OTPModule& module : point.modules) {
            const Bytes bytes = buildModuleLayer(module);
            const auto again = parseModuleLayer(bytes, standardModuleTypes());
            // The length must match as well, so the parser has to consume exactly what the builder
            // wrote. The ok() test comes first because the result is only dereferenced on success.
            check(again.ok() && again->module == module && again->length == bytes.size());
        }
    }
}

void parseTransform(ByteView data) {
    const auto transform = parseTransformLayer(data, standardModuleTypes(), kReporter);
    if (transform) {
        checkModulesRoundTrip(transform.value());
    } else {
        check(!transform.error().logDescription().empty());
    }
}

void parseAdvertisement(ByteView data) {
    const auto advertisement = parseAdvertisementLayer(data);
    if (!advertisement) {
        check(!advertisement.error().logDescription().empty());
        return;
    }
    // The inner results are dropped, so a rejection here is not examined; these calls only have to
    // return, and the system parser's reports still go through kReporter.
    switch (advertisement->vector) {
        case AdvertisementLayer::Vector::module: (void)parseModuleAdvertisementLayer(advertisement->data); break;
        case AdvertisementLayer::Vector::name: (void)parseNameAdvertisementLayer(advertisement->data); break;
        case AdvertisementLayer::Vector::system:
            (void)parseSystemAdvertisementLayer(advertisement->data, kReporter);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    const auto layer = parseOTPLayer(bytes);
    if (!layer) {
        check(!layer.error().logDescription().empty());
        return 0;
    }
    // Payload and header together must fit in the datagram. Adding on the left avoids subtracting
    // from the unsigned size, which would wrap for a datagram shorter than the header.
    check(layer->data.size() + kOTPLayerHeaderSize <= size);
    if (layer->vector == OTPLayer::Vector::transformMessage) {
        parseTransform(layer->data);
    } else {
        parseAdvertisement(layer->data);
    }
    return 0;
}
