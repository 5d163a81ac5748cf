// A capture set's target number as the operator types it, on arbitrary text, with the
// decimal points of three locales: what is accepted is a number in range, stored as text
// that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "model/TargetNumber.h"
#include "model/TextEntry.h"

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

    for (const std::string_view point : {".", ",", "\u066B"}) {
        const std::optional<std::string> stored = TargetNumber::parse(text, point);
        if (!stored) continue;
        const std::optional<double> value = readDouble(*stored);
        check(value && *value >= TargetNumber::kMinimum && *value <= TargetNumber::kMaximum, "a number out of range");
        check(TargetNumber::isValid(*stored), "the stored text is no target number");
        check(TargetNumber::parse(*stored, ".") == stored, "the stored text does not read back as itself");
        check(stored->find_first_not_of("0123456789.") == std::string::npos, "the stored text is no plain number");
    }
    (void)TargetNumber::isValid(text);
    return 0;
}
