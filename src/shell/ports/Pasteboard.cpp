/*
 * Keeps one optional text and a change counter behind a mutex, and carries identifier lists as
 * comma-joined text on top of that. The identifier methods reach the text through setString and
 * string, which take the lock themselves; the mutex is not recursive, so they must not hold it
 * when calling them.
 */
#include "shell/ports/Pasteboard.h"

namespace pelomar {

Pasteboard::Pasteboard(std::string name) : name_(std::move(name)) {}

void Pasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    text_.reset();
    ++changeCount_;
}

void Pasteboard::setString(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    ++changeCount_;
}

std::optional<std::string> Pasteboard::string() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::int64_t Pasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

void Pasteboard::writeIdentifiers(std::span<const Uuid> identifiers) {
    std::string text;
    for (const Uuid& identifier : identifiers) {
        if (!text.empty()) text += ',';
        text += identifier.toString();
    }
    // An empty list stores an empty text, which still replaces the old contents and counts as a
    // change.
    setString(std::move(text));
}

std::vector<Uuid> Pasteboard::readIdentifiers() const {
    std::vector<Uuid> identifiers;
    // A private copy, so the views below stay valid while other threads write.
    const std::optional<std::string> text = string();
    if (!text) return identifiers;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // Without a comma, find returns npos and substr takes the whole remainder, the last part.
        const std::string_view part = rest.substr(0, comma);
        if (std::optional<Uuid> identifier = Uuid::fromString(part)) identifiers.push_back(*identifier);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return identifiers;
}

Pasteboard& appPasteboard() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static Pasteboard* pasteboard = new Pasteboard(Pasteboard::kApplicationName);
    return *pasteboard;
}

}  // namespace pelomar
