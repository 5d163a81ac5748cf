/*
 * Loads a switch from a JSON file once per process and writes the file back in a fixed form. load
 * reads through decode, falls back to the defaults when that fails and passes the result to save,
 * which encodes a copy later on the main queue. A file that cannot be used is set aside before the
 * defaults are written.
 */
#include "app/FeatureFlags.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "app/FileIO.h"
#include "app/General/Log.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

namespace fs = std::filesystem;

const FeatureFlags& FeatureFlags::shared() {
    static const FeatureFlags flags = load();
    return flags;
}

std::optional<fs::path> FeatureFlags::fileURL() {
    auto folder = System::applicationSupportDirectory();
    if (!folder) return std::nullopt;
    return *folder / kFileName;
}

FeatureFlags FeatureFlags::load() {
    auto url = fileURL();
    if (!url) return {};
    // A write cut short by a crash leaves its temporary file behind.
    removeLeftoverTemporaryFiles(*url);
    std::error_code error;
    // The link itself is examined, so a link to nothing does not count as a missing file: reading
    // it fails and it is set aside, not overwritten.
    if (fs::symlink_status(*url, error).type() == fs::file_type::not_found) {
        FeatureFlags defaults;
        defaults.save();
        return defaults;
    }
    std::optional<FeatureFlags> flags;
    std::string reason = "it is not a feature flags file";
    if (auto content = readWholeFile(*url, kMaxSettingsFileSize)) {
        flags = decode(std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
    } else {
        reason = content.error().errorDescription();
    }
    if (!flags) {
        // A hand edit that went wrong is kept for its author, not overwritten.
        const fs::path kept = keepUnreadableFile(*url, "Features", std::chrono::system_clock::now());
        if (kept.empty()) {
            fileInfo("[Error] The feature flags \"" + url->string() + "\" could not be read (" + reason +
                     ") nor moved aside; the defaults are used");
            return {};
        }
        fileInfo("[Error] The feature flags \"" + url->string() + "\" could not be read (" + reason +
                 "); they were kept as \"" + kept.filename().string() + "\" and the defaults were written");
        flags = FeatureFlags{};
    }
    // A valid file is rewritten too, which restores the info text and drops unknown members.
    flags->save();
    return *flags;
}

void FeatureFlags::save() const {
    // The flags are captured by value because the object may be gone when the queue gets to this.
    dispatch::mainQueue().async([flags = *this] {
        auto url = fileURL();
        if (!url) return;
        std::string text = flags.encode();
        (void)replaceFile(*url, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    });
}

std::optional<FeatureFlags> FeatureFlags::decode(std::string_view json) {
    // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto member = document.find("useVeltrane");
    // Nothing is converted: 1 or "true" in place of true makes the whole file invalid.
    if (member == document.end() || !member->is_boolean()) return std::nullopt;
    return FeatureFlags(member->get<bool>());
}

std::string FeatureFlags::encode() const {
    nlohmann::json document = nlohmann::json::object();  // keys come out sorted
    document["info"] = kInfo;
    document["useVeltrane"] = useVeltrane_;
    return document.dump(2) + "\n";
}

}  // namespace pelomar
