/*
 * Packs points and their requested modules into as few pages as a greedy, in-order fill gives,
 * without reordering anything. Lengths depend on what ends up in a page, so they are written
 * backwards in time: a point layer's when its last module in that page is placed, the OTP and
 * transform layers' when the page is closed, and the page numbers when the folio is complete.
 * `messages` and `used` are shared by the lambdas, and `used` belongs to the last page only.
 */
#include "protocols/otp/TransformMessages.h"

#include <algorithm>
#include <array>
#include <variant>

#include "protocols/otp/ModuleLayer.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/PointLayer.h"
#include "protocols/otp/TransformLayer.h"

namespace pelomar::otp {
namespace {

constexpr std::size_t kTransformLayerLengthPosition = kOTPLayerHeaderSize + kTransformLayerLengthOffset;

// The point layer that `moduleBytes` of module layers follow up to `end` of `message`.
void writePointLayerLength(Bytes& message, std::size_t end, std::size_t moduleBytes) {
    // Found by counting back from the end: with end 500 and 100 module bytes the layer starts at
    // 376, and its Length becomes 120, which is its 124 bytes less 4.
    const std::size_t start = end - moduleBytes - kPointLayerHeaderSize;
    writeUInt16(message, start + kPointLayerLengthOffset,
                static_cast<std::uint16_t>(kPointLayerMinimumLength + moduleBytes));
}

// Takes both lengths from message.size(), so the message must already be cut to the bytes used.
void closeMessage(Bytes& message) {
    writeUInt16(message, kOTPLayerLengthOffset, static_cast<std::uint16_t>(message.size() - 16));
    writeUInt16(message, kTransformLayerLengthPosition,
                static_cast<std::uint16_t>(message.size() - kTransformLayerLengthPosition - 2));
}

}  // namespace

std::vector<Bytes> assembleTransformFolio(ByteView otpLayer, ByteView transformLayer,
                                          std::span<const ProducerPoint> points,
                                          std::span<const OTPModuleIdentifier> requested) {
    std::vector<Bytes> messages;
    // The last page is a whole datagram long until it is closed, and every layer is written
    // straight into it at `used`.
    std::size_t used = 0;
    // Leaves the point layer's Length at 0 until writePointLayerLength fills it in. A point
    // without a sampled time gets timestamp 0.
    auto appendPoint = [&](const ProducerPoint& point) {
        writePointLayer(std::span(messages.back()).subspan(used), point.priority, point.address.groupNumber,
                        point.address.pointNumber, point.sampled.value_or(0));
        used += kPointLayerHeaderSize;
    };
    auto appendModule = [&](const OTPModule& module, std::size_t moduleSize) {
        writeModuleLayer(std::span(messages.back()).subspan(used), module);
        used += moduleSize;
    };
    auto closeLast = [&] {
        messages.back().resize(used);
        closeMessage(messages.back());
    };
    auto startMessage = [&](const ProducerPoint& point, const OTPModule& module, std::size_t moduleSize) {
        // Checked before anything changes, so on false the last page and `used` are as they were.
        // The limit keeps page numbers within 0 to 65535, which fit their 16-bit field.
        if (messages.size() == kMaxTransformMessagePages) return false;
        Bytes& message = messages.emplace_back(kMaximumDatagramSize);
        std::copy(otpLayer.begin(), otpLayer.end(), message.begin());
        std::copy(transformLayer.begin(), transformLayer.end(),
                  message.begin() + static_cast<std::ptrdiff_t>(otpLayer.size()));
        used = otpLayer.size() + transformLayer.size();
        // There is no size check here: a new page must have room for both headers, a point layer
        // and any one module.
        appendPoint(point);
        appendModule(module, moduleSize);
        return true;
    };

    bool full = false;
    // The point's modules of a requested type, in its order: one module per type at most.
    std::array<const OTPModule*, std::variant_size_v<OTPModule>> modules{};
    for (const ProducerPoint& point : points) {
        if (full) break;
        std::size_t count = 0;
        for (const OTPModule& module : point.modules) {
            if (count < modules.size() &&
                std::find(requested.begin(), requested.end(), moduleIdentifier(module)) != requested.end()) {
                modules[count++] = &module;
            }
        }
        // A point with no requested module gets no point layer at all.
        if (count == 0) continue;
        std::size_t moduleBytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const OTPModule& module = *modules[i];
            const std::size_t moduleSize = moduleLayerSize(module);
            if (messages.empty()) {
                if (!startMessage(point, module, moduleSize)) break;
                moduleBytes = moduleSize;
            } else if (i == 0) {
                // The point layer and its first module are placed together, so a page never ends
                // in a point layer without modules. At 1440 bytes used, a 20-byte module needs
                // 1484 and goes to a new page.
                if (used + kPointLayerHeaderSize + moduleSize <= kMaximumDatagramSize) {
                    appendPoint(point);
                    appendModule(module, moduleSize);
                } else {
                    closeLast();
                    if (!startMessage(point, module, moduleSize)) {
                        // The break leaves only the module loop; the flag stops the loop over
                        // points.
                        full = true;
                        break;
                    }
                }
                moduleBytes = moduleSize;
            } else {
                if (used + moduleSize <= kMaximumDatagramSize) {
                    appendModule(module, moduleSize);
                    moduleBytes += moduleSize;
                } else {
                    // Must precede startMessage, which moves `used` to the new page. The part of
                    // the point in the old page gets its own Length.
                    writePointLayerLength(messages.back(), used, moduleBytes);
                    closeLast();
                    if (!startMessage(point, module, moduleSize)) {
                        full = true;
                        break;
                    }
                    // Starts over, because the copied point layer counts only the modules that
                    // follow it in this page.
                    moduleBytes = moduleSize;
                }
            }
            if (i + 1 == count) writePointLayerLength(messages.back(), used, moduleBytes);
        }
    }
    // If the page limit was hit, the last page was closed already; closing it again writes the
    // same values, as `used` has not moved.
    if (!messages.empty()) closeLast();

    // With no messages the subtraction wraps, but the loop then does not run and the value goes
    // unused.
    const auto lastPage = static_cast<std::uint16_t>(messages.size() - 1);
    for (std::size_t page = 0; page < messages.size(); ++page) {
        writeUInt16(messages[page], kOTPLayerPageOffset, static_cast<std::uint16_t>(page));
        writeUInt16(messages[page], kOTPLayerLastPageOffset, lastPage);
    }
    return messages;
}

}  // namespace pelomar::otp
