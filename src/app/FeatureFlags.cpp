#include "app/FeatureFlags.h"


#include <nlohmann/json.hpp>

#include "app/FileIO.h"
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
    FeatureFlags flags;
    if (auto content = readWholeFile(*url)) {
        std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
        flags = decode(text).value_or(FeatureFlags{});
    }
    flags.save();
    return flags;
}

void FeatureFlags::save() const {
    dispatch::mainQueue().async([flags = *this] {
        auto url = fileURL();
        if (!url) return;
        std::string text = flags.encode();
        replaceFile(*url, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    });
}

std::optional<FeatureFlags> FeatureFlags::decode(std::string_view json) {
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto member = document.find("useVeltrane");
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
