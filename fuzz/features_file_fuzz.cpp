// "Features.json" as the loader reads it, on arbitrary text: flags that decode must write and
// read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/FeatureFlags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const std::optional<pelomar::FeatureFlags> flags = pelomar::FeatureFlags::decode(json);
    if (!flags) return 0;
    if (pelomar::FeatureFlags::decode(flags->encode()) != flags) {
        std::fprintf(stderr, "rewritten feature flags unreadable or changed\n");
        std::abort();
    }
    return 0;
}
