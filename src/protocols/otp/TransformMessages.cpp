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

// The point layer that `moduleBytes` of module layers follow at the end of `message`.
void writePointLayerLength(Bytes& message, std::size_t moduleBytes) {
    const std::size_t start = message.size() - moduleBytes - kPointLayerHeaderSize;
    writeUInt16(message, start + kPointLayerLengthOffset,
                static_cast<std::uint16_t>(kPointLayerMinimumLength + moduleBytes));
}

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
    // Every layer is written straight into its page.
    auto appendPoint = [](Bytes& message, const ProducerPoint& point) {
        appendPointLayer(message, point.priority, point.address.groupNumber, point.address.pointNumber,
                         point.sampled.value_or(0));
    };
    auto startMessage = [&](const ProducerPoint& point, const OTPModule& module) {
        if (messages.size() == kMaxTransformMessagePages) return false;
        Bytes& message = messages.emplace_back();
        message.reserve(kMaximumDatagramSize);
        appendBytes(message, otpLayer);
        appendBytes(message, transformLayer);
        appendPoint(message, point);
        appendModuleLayer(message, module);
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
        if (count == 0) continue;
        std::size_t moduleBytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const OTPModule& module = *modules[i];
            const std::size_t moduleSize = moduleLayerSize(module);
            if (messages.empty()) {
                if (!startMessage(point, module)) break;
                moduleBytes = moduleSize;
            } else if (i == 0) {
                Bytes& last = messages.back();
                if (last.size() + kPointLayerHeaderSize + moduleSize <= kMaximumDatagramSize) {
                    appendPoint(last, point);
                    appendModuleLayer(last, module);
                } else {
                    closeMessage(last);
                    if (!startMessage(point, module)) {
                        full = true;
                        break;
                    }
                }
                moduleBytes = moduleSize;
            } else {
                Bytes& last = messages.back();
                if (last.size() + moduleSize <= kMaximumDatagramSize) {
                    appendModuleLayer(last, module);
                    moduleBytes += moduleSize;
                } else {
                    writePointLayerLength(last, moduleBytes);
                    closeMessage(last);
                    if (!startMessage(point, module)) {
                        full = true;
                        break;
                    }
                    moduleBytes = moduleSize;
                }
            }
            if (i + 1 == count) writePointLayerLength(messages.back(), moduleBytes);
        }
    }
    if (!messages.empty()) closeMessage(messages.back());

    const auto lastPage = static_cast<std::uint16_t>(messages.size() - 1);
    for (std::size_t page = 0; page < messages.size(); ++page) {
        writeUInt16(messages[page], kOTPLayerPageOffset, static_cast<std::uint16_t>(page));
        writeUInt16(messages[page], kOTPLayerLastPageOffset, lastPage);
    }
    return messages;
}

}  // namespace pelomar::otp
