#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelomar {

// The machine's experimental switches, in "Features.json" in the storage folder. Read once,
// on first use, and the file rewritten then, so it always exists, always valid, always
// with its explanatory text. Edited by hand; a change takes effect at the next start.
class FeatureFlags {
public:
    static constexpr const char* kFileName = "Features.json";
    static constexpr const char* kInfo =
        "These flags enable experimental features. Pelomar must be restarted after making changes.";

    FeatureFlags() = default;
    explicit FeatureFlags(bool useVeltrane) : useVeltrane_(useVeltrane) {}

    // Loaded on first use, from whichever thread asks first.
    static const FeatureFlags& shared();
    // Reads the file (defaults when there is none or it is not valid) and schedules the
    // rewrite with save().
    static FeatureFlags load();
    static std::optional<std::filesystem::path> fileURL();

    // Run sACN through the package-based service instead of the default engine.
    bool useVeltrane() const { return useVeltrane_; }

    // Queues writing the file on the main queue and returns at once; write failures are ignored.
    void save() const;

    // "useVeltrane" must be present and Boolean; other members are ignored.
    static std::optional<FeatureFlags> decode(std::string_view json);
    // Pretty-printed with sorted keys: "info", then "useVeltrane".
    std::string encode() const;

    friend bool operator==(const FeatureFlags&, const FeatureFlags&) = default;

private:
    bool useVeltrane_ = false;
};

}  // namespace pelomar
