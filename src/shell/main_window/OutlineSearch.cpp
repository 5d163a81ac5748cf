/*
 * Finds conversions by text and steps through the finds. SearchNavigator::search fills results_
 * and resets the position, which next and previous then move and currentRow turns into a row.
 * Results are kept as conversions, not rows, so each lookup uses the VisibleRows it is given, and
 * a result that had a row at search time may have none later.
 */
#include "shell/main_window/OutlineSearch.h"

#include <QString>

#include "model/Conversion.h"

namespace pelomar {

namespace {

bool containsIgnoringCase(const std::string& haystack, const QString& needle) {
    return QString::fromStdString(haystack).contains(needle, Qt::CaseInsensitive);
}

}  // namespace

ConversionList conversionsMatchingText(const ConversionList& conversions, std::string_view text) {
    const QString needle = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    ConversionList matches;
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (!conversion->shadow() && (containsIgnoringCase(conversion->label(), needle) || containsIgnoringCase(conversion->notes(), needle)))
            matches.push_back(conversion);
    return matches;
}

void SearchNavigator::search(const ConversionList& conversions, std::string_view text, bool visibleOnly,
                             const VisibleRows& rows) {
    position_ = 0;
    // Stopped here because every string contains an empty needle: conversionsMatchingText would
    // return each conversion that is not a shadow.
    if (text.empty()) {
        results_.clear();
        return;
    }
    results_ = conversionsMatchingText(conversions, text);
    if (visibleOnly)
        std::erase_if(results_, [&rows](const std::shared_ptr<Conversion>& conversion) {
            return !rows.rowOf(conversion->identifier());
        });
}

void SearchNavigator::clear() {
    results_.clear();
    position_ = 0;
}

std::string SearchNavigator::resultsCountText() const {
    return std::to_string(results_.size()) + " results found";
}

bool SearchNavigator::findButtonsEnabled(Device::DisplayMode mode) const {
    return mode == Device::DisplayMode::edit && results_.size() >= 2;
}

std::optional<std::size_t> SearchNavigator::currentRow(const VisibleRows& rows) const {
    // Also covers an empty result list, where the position is 0 and there is nothing to index.
    if (position_ >= results_.size()) return std::nullopt;
    return rows.rowOf(results_[position_]->identifier());
}

std::optional<std::size_t> SearchNavigator::next(const VisibleRows& rows) {
    if (results_.empty()) return std::nullopt;
    // With three results, position 2 goes on to 0. The position moves even when the new result has
    // no row and none is returned.
    position_ = position_ + 1 >= results_.size() ? 0 : position_ + 1;
    return currentRow(rows);
}

std::optional<std::size_t> SearchNavigator::previous(const VisibleRows& rows) {
    if (results_.empty()) return std::nullopt;
    // Position 0 is handled apart because the unsigned subtraction would wrap to a huge value.
    position_ = position_ == 0 ? results_.size() - 1 : position_ - 1;
    return currentRow(rows);
}

std::vector<std::size_t> SearchNavigator::allRows(const VisibleRows& rows) const {
    std::vector<std::size_t> found;
    for (const std::shared_ptr<Conversion>& conversion : results_)
        if (std::optional<std::size_t> row = rows.rowOf(conversion->identifier())) found.push_back(*row);
    return found;
}

}  // namespace pelomar
