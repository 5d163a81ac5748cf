#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace pelomar {

class Channel;

enum class PatchTable { fixtures, parameters, channels };

// Rows a table selects after a command, replacing its selection: the rows of these items
// (by identity) and these row numbers, where they exist.
struct PatchSelection {
    std::vector<const void*> items;
    std::vector<std::size_t> rows;
};

// What a patch command leaves for the tab to carry out, in this order: the redraws and new
// selections, the emptied channel-list field, the save, the main window's channel-list
// news, and the console's information about new channels.
struct PatchChange {
    bool redraw[3] = {};
    std::optional<PatchSelection> select[3];
    bool clearEntry = false;
    bool save = false;
    bool channelListChanged = false;
    std::vector<std::shared_ptr<Channel>> channelInfo;

    void selectItems(PatchTable table, std::vector<const void*> items) {
        redraw[static_cast<int>(table)] = true;
        select[static_cast<int>(table)] = PatchSelection{std::move(items), {}};
    }
    void selectRows(PatchTable table, std::vector<std::size_t> rows) {
        redraw[static_cast<int>(table)] = true;
        select[static_cast<int>(table)] = PatchSelection{{}, std::move(rows)};
    }
};

template <typename T>
std::vector<const void*> identities(const std::vector<std::shared_ptr<T>>& items) {
    std::vector<const void*> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.get());
    return out;
}

}  // namespace pelomar
