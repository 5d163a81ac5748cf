#pragma once

// The traffic a consumer must survive on a hostile network: forged producer identifiers,
// junk, producers naming ever new points, and incomplete folios that never end. Shared by
// the flood test and its benchmark.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <random>
#include <vector>

#include "app/base/Uuid.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/ComponentSocket.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/OTPModule.h"
#include "protocols/otp/OTPPoint.h"
#include "protocols/otp/TransformLayer.h"
#include "protocols/otp/TransformMessages.h"

namespace pelomar::test {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream value(line.substr(field.size() + 1));
        std::size_t kilobytes = 0;
        value >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

// Starts VmHWM again from the present size.
inline void resetPeakResidentSize() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Sockets that bind nothing and drop what is sent: the traffic is handed in directly.
class SilentComponentSocket final : public otp::ComponentSocketOps {
public:
    explicit SilentComponentSocket(otp::ComponentSocketType type) : type_(type) {}
    otp::ComponentSocketType socketType() const override { return type_; }
    void setDelegate(std::weak_ptr<otp::ComponentSocketDelegate>) override {}
    Status<otp::ComponentSocketError> enablePortReuse() override { return Ok{}; }
    Status<otp::ComponentSocketError> startListening(std::span<const std::string>) override { return Ok{}; }
    void send(otp::ByteView, const std::string&, std::uint16_t) override {}
    bool joinMulticastGroup(const std::string&) override { return true; }
    bool leaveMulticastGroup(const std::string&) override { return true; }
    void close() override {}

    static otp::ComponentSocketFactory factory() {
        return [](const otp::ComponentSocketSettings& settings,
                  dispatch::Queue&) -> std::unique_ptr<otp::ComponentSocketOps> {
            return std::make_unique<SilentComponentSocket>(settings.socketType);
        };
    }

private:
    otp::ComponentSocketType type_;
};

class OTPFloodTraffic {
public:
    static constexpr std::size_t kCidOffset = 18;
    // Points of one position module each that fill a page.
    static constexpr std::uint32_t kPointsPerPage = 35;

    // One transform page of `count` points numbered from `firstPoint` in group 1 of `system`,
    // each with a position of `x` mm.
    static otp::Bytes transformPage(const Uuid& cid, std::uint8_t system, std::uint32_t folio,
                                    std::uint32_t firstPoint, std::uint32_t count, std::int32_t x = 0,
                                    std::uint16_t page = 0, std::uint16_t lastPage = 0) {
        std::vector<otp::ProducerPoint> points;
        for (std::uint32_t n = 0; n < count; ++n) {
            otp::ProducerPoint point({system, 1, firstPoint + n}, 100, "");
            point.modules = {otp::OTPModulePosition{otp::OTPModulePosition::Scaling::mm, x, 0, 0}};
            point.sampled = 1;
            points.push_back(std::move(point));
        }
        const otp::Bytes otpLayer = otp::buildOTPLayer(otp::OTPLayer::Vector::transformMessage, cid,
                                                       otp::fixedWidthData("Flood", 32), folio, 0, 0);
        const otp::Bytes transform = otp::buildTransformLayer(system, 1, false);
        const std::vector<otp::OTPModuleIdentifier> requested{otp::OTPModulePosition::identifier};
        otp::Bytes message = otp::assembleTransformFolio(otpLayer, transform, points, requested).at(0);
        writeUInt16(message, otp::kOTPLayerPageOffset, page);
        writeUInt16(message, otp::kOTPLayerLastPageOffset, lastPage);
        return message;
    }

    static void stamp(otp::Bytes& message, const Uuid& cid, std::uint32_t folio, std::uint16_t page) {
        const auto& bytes = cid.bytes();
        std::copy(bytes.begin(), bytes.end(), message.begin() + kCidOffset);
        writeUInt32(message, otp::kOTPLayerFolioOffset, folio);
        writeUInt16(message, otp::kOTPLayerPageOffset, page);
    }

    static Uuid forgedCid(std::uint32_t n) {
        Uuid::Bytes bytes{};
        bytes[0] = 0xF0;
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        return Uuid(bytes);
    }

    // In turn: random bytes; random bytes behind the OTP identifier; a transform page with a
    // few bytes changed, so the deeper layer checks run too.
    const otp::Bytes& junk() {
        switch (count_++ % 3) {
            case 0:
            case 1: {
                junk_.resize(std::uniform_int_distribution<std::size_t>(0, 1472)(random_));
                // Eight bytes a step: the generator must not cost more than the consumer.
                for (std::size_t i = 0; i < junk_.size(); i += 8) {
                    const std::uint64_t word = random_();
                    std::memcpy(junk_.data() + i, &word, std::min<std::size_t>(8, junk_.size() - i));
                }
                if (count_ % 3 == 2 && junk_.size() >= otp::otpPacketIdentifier.size()) {
                    std::copy(otp::otpPacketIdentifier.begin(), otp::otpPacketIdentifier.end(), junk_.begin());
                }
                break;
            }
            default: {
                junk_ = template_;
                for (int i = 0; i < 3; ++i) {
                    const std::size_t at =
                        std::uniform_int_distribution<std::size_t>(kCidOffset + 16, junk_.size() - 1)(random_);
                    junk_[at] = static_cast<std::uint8_t>(random_());
                }
                break;
            }
        }
        return junk_;
    }

private:
    std::mt19937_64 random_{1};
    otp::Bytes template_ = transformPage(forgedCid(0xFFFFFFFF), 150, 0, 1, kPointsPerPage);
    otp::Bytes junk_;
    std::uint64_t count_ = 0;
};

}  // namespace pelomar::test
