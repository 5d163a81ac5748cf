#pragma once

// Packets written out by hand from the E1.59 wire tables, field by field. The same bytes are
// the seeds of fuzz/corpus/otp_packet_fuzz/.

#include <array>
#include <cstdint>

namespace pelomar::otp::golden {

// CID 00112233-4455-6677-8899-AABBCCDDEEFF, name "Stage Tracker".
#define PELOMAR_OTP_GOLDEN_CID \
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF
#define PELOMAR_OTP_GOLDEN_NAME                                                                        \
    'S', 't', 'a', 'g', 'e', ' ', 'T', 'r', 'a', 'c', 'k', 'e', 'r', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00

// A transform folio of one page with one point, 1/1/1 priority 100, carrying one position
// module (mm, x 1500, y -20, z 0), sampled at 12,345,678 us.
inline constexpr std::array<std::uint8_t, 140> kSinglePointTransform = {
    0x4F, 0x54, 0x50, 0x2D, 0x45, 0x31, 0x2E, 0x35, 0x39, 0x00, 0x00, 0x00,  // "OTP-E1.59"
    0x00, 0x01,                                                              // vector: transform message
    0x00, 0x7C,                                                              // length 124 = 140 - 16
    0x00,                                                                    // footer options
    0x00,                                                                    // footer length
    PELOMAR_OTP_GOLDEN_CID,                                                  // CID
    0x00, 0x00, 0x00, 0x07,                                                  // folio 7
    0x00, 0x00,                                                              // page 0
    0x00, 0x00,                                                              // last page 0
    0x00,                                                                    // options
    0x00, 0x00, 0x00, 0x00,                                                  // reserved
    PELOMAR_OTP_GOLDEN_NAME,                                                 // component name
    // transform layer
    0x00, 0x01,                                      // vector
    0x00, 0x39,                                      // length 57 = 61 - 4
    0x01,                                            // system 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x61, 0x4E,  // timestamp 12345678
    0x80,                                            // options: full point set
    0x00, 0x00, 0x00, 0x00,                          // reserved
    // point layer
    0x00, 0x01,                                      // vector
    0x00, 0x27,                                      // length 39 = 43 - 4
    0x64,                                            // priority 100
    0x00, 0x01,                                      // group 1
    0x00, 0x00, 0x00, 0x01,                          // point 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0xBC, 0x61, 0x4E,  // timestamp 12345678
    0x00,                                            // options
    0x00, 0x00, 0x00, 0x00,                          // reserved
    // module layer: position
    0x00, 0x00,              // manufacturer 0
    0x00, 0x0F,              // length 15
    0x00, 0x01,              // module number 1
    0x80,                    // options: scaling mm
    0x00, 0x00, 0x05, 0xDC,  // x 1500
    0xFF, 0xFF, 0xFF, 0xEC,  // y -20
    0x00, 0x00, 0x00, 0x00,  // z 0
};

// A consumer's system advertisement request, folio 3.
inline constexpr std::array<std::uint8_t, 96> kSystemAdvertisementRequest = {
    0x4F, 0x54, 0x50, 0x2D, 0x45, 0x31, 0x2E, 0x35, 0x39, 0x00, 0x00, 0x00,  // "OTP-E1.59"
    0x00, 0x02,                                                              // vector: advertisement
    0x00, 0x50,                                                              // length 80
    0x00, 0x00,                                                              // footer options, length
    PELOMAR_OTP_GOLDEN_CID,                                                  // CID
    0x00, 0x00, 0x00, 0x03,                                                  // folio 3
    0x00, 0x00, 0x00, 0x00,                                                  // page 0, last page 0
    0x00, 0x00, 0x00, 0x00, 0x00,                                            // options, reserved
    PELOMAR_OTP_GOLDEN_NAME,                                                 // component name
    0x00, 0x03, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00,                          // advertisement: system, length 13
    0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,                    // system: length 5, request
};

// A producer's system advertisement reply listing 1, 0, 200, 201, 7 (0 and 201 invalid).
inline constexpr std::array<std::uint8_t, 101> kSystemAdvertisementReply = {
    0x4F, 0x54, 0x50, 0x2D, 0x45, 0x31, 0x2E, 0x35, 0x39, 0x00, 0x00, 0x00,  // "OTP-E1.59"
    0x00, 0x02,                                                              // vector: advertisement
    0x00, 0x55,                                                              // length 85
    0x00, 0x00,                                                              // footer options, length
    PELOMAR_OTP_GOLDEN_CID,                                                  // CID
    0x00, 0x00, 0x00, 0x00,                                                  // folio 0
    0x00, 0x00, 0x00, 0x00,                                                  // page 0, last page 0
    0x00, 0x00, 0x00, 0x00, 0x00,                                            // options, reserved
    PELOMAR_OTP_GOLDEN_NAME,                                                 // component name
    0x00, 0x03, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00,                          // advertisement: system, length 18
    0x00, 0x01, 0x00, 0x0A, 0x80, 0x00, 0x00, 0x00, 0x00,                    // system: length 10, reply
    0x01, 0x00, 0xC8, 0xC9, 0x07,                                            // systems 1, 0, 200, 201, 7
};

// A consumer's module advertisement asking for position (0:1) and rotation (0:3).
inline constexpr std::array<std::uint8_t, 103> kModuleAdvertisement = {
    0x4F, 0x54, 0x50, 0x2D, 0x45, 0x31, 0x2E, 0x35, 0x39, 0x00, 0x00, 0x00,  // "OTP-E1.59"
    0x00, 0x02,                                                              // vector: advertisement
    0x00, 0x57,                                                              // length 87
    0x00, 0x00,                                                              // footer options, length
    PELOMAR_OTP_GOLDEN_CID,                                                  // CID
    0x00, 0x00, 0x00, 0x00,                                                  // folio 0
    0x00, 0x00, 0x00, 0x00,                                                  // page 0, last page 0
    0x00, 0x00, 0x00, 0x00, 0x00,                                            // options, reserved
    PELOMAR_OTP_GOLDEN_NAME,                                                 // component name
    0x00, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00,                          // advertisement: module, length 20
    0x00, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,                          // module adv.: length 12
    0x00, 0x00, 0x00, 0x01,                                                  // 0:1
    0x00, 0x00, 0x00, 0x03,                                                  // 0:3
};

// A producer's name advertisement reply, one page, naming 1/2/3 "Spot".
inline constexpr std::array<std::uint8_t, 135> kNameAdvertisementReply = {
    0x4F, 0x54, 0x50, 0x2D, 0x45, 0x31, 0x2E, 0x35, 0x39, 0x00, 0x00, 0x00,  // "OTP-E1.59"
    0x00, 0x02,                                                              // vector: advertisement
    0x00, 0x77,                                                              // length 119
    0x00, 0x00,                                                              // footer options, length
    PELOMAR_OTP_GOLDEN_CID,                                                  // CID
    0x00, 0x00, 0x00, 0x00,                                                  // folio 0
    0x00, 0x00, 0x00, 0x00,                                                  // page 0, last page 0
    0x00, 0x00, 0x00, 0x00, 0x00,                                            // options, reserved
    PELOMAR_OTP_GOLDEN_NAME,                                                 // component name
    0x00, 0x02, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00,                          // advertisement: name, length 52
    0x00, 0x01, 0x00, 0x2C, 0x80, 0x00, 0x00, 0x00, 0x00,                    // name adv.: length 44, reply
    0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03,                                // 1/2/3
    'S', 'p', 'o', 't', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // name
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

#undef PELOMAR_OTP_GOLDEN_CID
#undef PELOMAR_OTP_GOLDEN_NAME

}  // namespace pelomar::otp::golden
