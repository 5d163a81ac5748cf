#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar::test {

// A copy of a golden packet with `bytes` written from `offset` on; a row that would write
// past the packet is a mistake of the test and throws std::out_of_range.
inline std::vector<std::uint8_t> withField(std::span<const std::uint8_t> golden, std::size_t offset,
                                           std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(golden.begin(), golden.end());
    for (std::size_t i = 0; i < bytes.size(); ++i) copy.at(offset + i) = bytes[i];
    return copy;
}

// One row of a bad-field table: the bytes that change one field, and the text of the refusal.
struct FieldCase {
    std::string_view name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::string_view text;
};

// The text of a layer's error, whichever of the two names its family gives the text.
template <typename Error>
std::string errorText(const Error& error) {
    if constexpr (requires { error.errorDescription(); }) {
        return error.errorDescription();
    } else {
        return error.logDescription();
    }
}

struct NoFurtherChecks {
    template <typename Row, typename Error>
    void operator()(const Row&, const Error&) const {}
};

// The "corrupt each field" table: for each row (a FieldCase, or a struct with the same
// fields and more), parses a copy of `golden` changed by the row and expects the row's text.
// `further(row, error)` checks more of each refusal.
template <typename Rows, typename Parse, typename Further = NoFurtherChecks>
void expectEachFieldRefused(std::span<const std::uint8_t> golden, const Rows& rows, Parse parse,
                            Further further = {}) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse(withField(golden, row.offset, row.bytes));
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(errorText(parsed.error()), row.text);
        further(row, parsed.error());
    }
}

}  // namespace pelomar::test
