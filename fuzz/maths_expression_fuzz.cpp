// A maths user input's expression on arbitrary text, as a show file may carry it and as an
// edit filters it: evaluation answers a number or nothing, never throws, and the filter keeps
// only its characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "inputs/user_inputs/UserInputMath.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace pelomar;

    (void)evaluateMathsExpression(text, 2.0, -3.5);
    if (text.size() > kMaxMathsExpressionLength)
        check(!evaluateMathsExpression(text, 2.0, -3.5), "an over-long expression was evaluated");

    const std::string filtered = filterMathsEntry(text);
    check(filtered.size() <= text.size(), "the filter added characters");
    check(filtered.find_first_not_of("0123456789+-*/()$ab") == std::string::npos, "the filter let a character through");
    (void)evaluateMathsExpression(filtered, 0.0, 0.0);
    return 0;
}
