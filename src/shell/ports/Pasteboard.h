#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar {

// A named pasteboard of this process: copy, paste and drag of conversions, groups, systems
// and points carry the copied objects' identifiers as one plain text, joined by ",". It is
// private to the program, so nothing outside it can put identifiers there. Any thread.
class Pasteboard {
public:
    static constexpr const char* kApplicationName = "com.brenholt.Pelomar";

    explicit Pasteboard(std::string name);
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    const std::string& name() const { return name_; }

    // Removes every item; each change counts, so a reader can tell a newer copy.
    void clearContents();
    // Replaces the contents with one plain text.
    void setString(std::string text);
    std::optional<std::string> string() const;
    std::int64_t changeCount() const;

    void writeIdentifiers(std::span<const Uuid> identifiers);
    // The identifiers of the text in order; parts that are no identifier are skipped.
    std::vector<Uuid> readIdentifiers() const;

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    std::int64_t changeCount_ = 0;
};

// The application's private pasteboard "com.brenholt.Pelomar", made on first use.
Pasteboard& appPasteboard();

}  // namespace pelomar
