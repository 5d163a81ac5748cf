#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Device.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

// The conversions, in list order, whose label or else notes contain `text`, ignoring case.
// Shadow conversions have no row in any outline, so a search never finds them.
ConversionList conversionsMatchingText(const ConversionList& conversions, std::string_view text);

// The results of the Edit outline's search and the position of the current one.
class SearchNavigator {
public:
    // A new search: every match, or with `visibleOnly` only those that have a row. The
    // position goes back to the first result. An empty text clears the results.
    void search(const ConversionList& conversions, std::string_view text, bool visibleOnly, const VisibleRows& rows);
    void clear();

    const ConversionList& results() const { return results_; }
    std::size_t position() const { return position_; }
    // The count followed by " results found", for one result and for none as well.
    std::string resultsCountText() const;
    // Next, Previous, All and the visible-only switch: in Edit with two results or more.
    bool findButtonsEnabled(Device::DisplayMode mode) const;

    // The row to select alone and scroll to; none when the result has no row or there are
    // no results, in which case nothing is selected and nothing scrolls.
    std::optional<std::size_t> currentRow(const VisibleRows& rows) const;
    // Move one result on or back, wrapping; without results they do nothing.
    std::optional<std::size_t> next(const VisibleRows& rows);
    std::optional<std::size_t> previous(const VisibleRows& rows);
    // The rows of every result that has one, in result order; scroll to the lowest.
    std::vector<std::size_t> allRows(const VisibleRows& rows) const;

private:
    ConversionList results_;
    std::size_t position_ = 0;
};

}  // namespace pelomar
