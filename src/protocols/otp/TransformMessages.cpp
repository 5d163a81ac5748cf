#include "protocols/otp/TransformMessages.h"

#include <algorithm>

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

std::vector<OTPModule> requestedModules(const ProducerPoint& point, std::span<const OTPModuleIdentifier> requested) {
    std::vector<OTPModule> modules;
    for (const OTPModule& module : point.modules) {
        if (std::find(requested.begin(), requested.end(), moduleIdentifier(module)) != requested.end()) {
            modules.push_back(module);
        }
    }
    return modules;
}

std::vector<Bytes> assembleTransformFolio(ByteView otpLayer, ByteView transformLayer,
                                          std::span<const ProducerPoint> points,
                                          std::span<const OTPModuleIdentifier> requested) {
    std::vector<Bytes> messages;
    auto startMessage = [&](const Bytes& pointLayer, const Bytes& moduleLayer) {
        if (messages.size() == kMaxTransformMessagePages) return false;
        Bytes message;
        message.reserve(kMaximumDatagramSize);
        appendBytes(message, otpLayer);
        appendBytes(message, transformLayer);
        appendBytes(message, pointLayer);
        appendBytes(message, moduleLayer);
        messages.push_back(std::move(message));
        return true;
    };

    bool full = false;
    for (const ProducerPoint& point : points) {
        if (full) break;
        const std::vector<OTPModule> modules = requestedModules(point, requested);
        if (modules.empty()) continue;
        const Bytes pointLayer =
            buildPointLayer(point.priority, point.address.groupNumber, point.address.pointNumber, point.sampled.value_or(0));
        std::size_t moduleBytes = 0;
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const Bytes moduleLayer = buildModuleLayer(modules[i]);
            if (messages.empty()) {
                if (!startMessage(pointLayer, moduleLayer)) break;
                moduleBytes = moduleLayer.size();
            } else if (i == 0) {
                Bytes& last = messages.back();
                if (last.size() + pointLayer.size() + moduleLayer.size() <= kMaximumDatagramSize) {
                    appendBytes(last, pointLayer);
                    appendBytes(last, moduleLayer);
                } else {
                    closeMessage(last);
                    if (!startMessage(pointLayer, moduleLayer)) {
                        full = true;
                        break;
                    }
                }
                moduleBytes = moduleLayer.size();
            } else {
                Bytes& last = messages.back();
                if (last.size() + moduleLayer.size() <= kMaximumDatagramSize) {
                    appendBytes(last, moduleLayer);
                    moduleBytes += moduleLayer.size();
                } else {
                    writePointLayerLength(last, moduleBytes);
                    closeMessage(last);
                    if (!startMessage(pointLayer, moduleLayer)) {
                        full = true;
                        break;
                    }
                    moduleBytes = moduleLayer.size();
                }
            }
            if (i + 1 == modules.size()) writePointLayerLength(messages.back(), moduleBytes);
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
