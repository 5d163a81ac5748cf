#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/OTPModuleIdentifier.h"
#include "protocols/otp/OTPPoint.h"

namespace pelomar::otp {

inline constexpr std::size_t kMaxTransformMessagePages = 65536;

// Assembles one folio of transform messages from the OTP layer and the transform layer as
// built (page 0, lengths 0) and the points to send, each with its requested modules only. A
// page holds at most 1472 bytes; a point whose modules do not fit goes on in the next page
// under a copy of its point layer. Every length, page and last page is written. A folio that
// would need more than 65536 pages ends with the 65536th.
std::vector<Bytes> assembleTransformFolio(ByteView otpLayer, ByteView transformLayer,
                                          std::span<const ProducerPoint> points,
                                          std::span<const OTPModuleIdentifier> requested);

}  // namespace pelomar::otp
