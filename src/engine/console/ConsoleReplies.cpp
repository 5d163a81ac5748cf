/*
 * Routes the console's OSC messages by the words of their address and applies what they carry to
 * the show's channels and capture sets. handleConsoleReply picks the handler. Notifications and
 * target lists may span several messages, so both go through gather, which hands the texts back
 * once enough have arrived; the handler then expands ranges and acts on the result. Patch and 3D
 * replies are applied from a single message. Half-gathered lists, their byte count and the
 * sequence number are shared state, touched on modifyQueue.
 */
#include <algorithm>

#include "app/dispatch/Queue.h"
#include "engine/console/ConsoleCommands.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Settings.h"

namespace pelomar {

namespace {

std::optional<std::int64_t> integer(std::string_view word) { return parseChannelNumber(word); }

std::shared_ptr<Channel> channelNumbered(const Console& console, std::int64_t number) {
    for (const std::shared_ptr<Channel>& channel : console.channels())
        if (channel->number() == number) return channel;
    return nullptr;
}

// What a gathering's texts take: each string and the characters it keeps.
std::size_t itemBytes(const std::vector<std::string>& items) {
    std::size_t bytes = 0;
    // Counting the string object as well as its characters makes a stream of empty texts use up
    // the byte budget too.
    for (const std::string& item : items) bytes += sizeof(std::string) + item.size();
    return bytes;
}

// sACN universes; an absolute address beyond them names no slot.
constexpr std::int64_t kLastUniverse = 63999;

// The pieces between the separators, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    // The result has at least one piece: an empty text gives one empty piece, and "a//b" gives
    // "a", "" and "b". The pieces are views into the caller's text and must not outlive it.
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

}  // namespace

std::vector<std::string_view> addressWords(std::string_view address) {
    // Without this the leading slash would yield an empty first word and shift every index the
    // handlers use: "/eos/out/get" becomes "eos", "out", "get".
    if (!address.empty() && address.front() == '/') address.remove_prefix(1);
    return splitAt(address, '/');
}

std::vector<std::string> argumentStrings(std::span<const osc::OSCArgument> arguments) {
    std::vector<std::string> texts;
    for (const osc::OSCArgument& argument : arguments) {
        if (const auto* number = std::get_if<std::int32_t>(&argument)) {
            texts.push_back(std::to_string(*number));
        } else if (const auto* text = std::get_if<std::string>(&argument)) {
            texts.push_back(*text);
        }
    }
    return texts;
}

std::vector<std::string> expandItems(const std::vector<std::string>& items, std::size_t maxItems) {
    std::vector<std::string> expanded;
    for (const std::string& item : items) {
        // Checked before each item, so the range loop below, which adds a value before it tests
        // the limit, starts with room for one.
        if (expanded.size() >= maxItems) break;
        const std::vector<std::string_view> parts = splitAt(item, '-');
        // No hyphen means a single entry, kept as its original text without being parsed as a
        // number.
        if (parts.size() == 1) {
            expanded.push_back(item);
            continue;
        }
        if (parts.size() != 2) continue;
        const std::optional<std::int64_t> first = integer(parts[0]);
        const std::optional<std::int64_t> last = integer(parts[1]);
        // A descending range is no list the console writes.
        if (!first || !last || *first > *last) continue;
        // The end is tested before the increment, so a range ending at the largest integer cannot
        // overflow. "4-6" adds 4, 5 and 6; "4-4" adds just 4.
        for (std::int64_t value = *first;; ++value) {
            expanded.push_back(std::to_string(value));
            if (value == *last || expanded.size() >= maxItems) break;
        }
    }
    return expanded;
}

void ConsoleConnectionModel::handleConsoleReply(const osc::OSCMessage& message) {
    const std::vector<std::string_view> w = addressWords(message.address);
    const std::size_t n = w.size();
    if (n < 3 || w[0] != "eos" || w[1] != "out") return;
    if (w[2] == "notify") {
        // Word 3 names the list, word 5 is the index of this message's part and word 6 the count
        // of the whole list, as in "/eos/out/notify/patch/list/0/5".
        if (n < 7 || w[4] != "list") return;
        const auto index = integer(w[5]);
        const auto count = integer(w[6]);
        if (index && count) handleNotification(message, w, *index, *count);
        return;
    }
    if (w[2] != "get") return;
    // Here word 3 is the kind of target, word 4 its number, and words 7 and 8 the index and count.
    if (n >= 9 && targetFromList(w[3]) && w[5] == "channels" && w[6] == "list") {
        const auto index = integer(w[7]);
        const auto count = integer(w[8]);
        if (index && count) handleTargetList(message, w, *index, *count);
        return;
    }
    if (w[3] != "patch") return;
    if (n >= 9 && w[6] == "list" && integer(w[7])) return handlePatchReply(message, w);
    if (n >= 8 && w[6] == "augment3d") return handle3DReply(message, w);
}

void ConsoleConnectionModel::handleNotification(const osc::OSCMessage& message, const std::vector<std::string_view>& w,
                                                std::int64_t index, std::int64_t count) {
    const std::shared_ptr<Console> console = services_.show().console();
    // A count of 0 passes and makes the total below -1, which gather treats as an empty list that
    // is already complete.
    if (!console || count < 0 || count > static_cast<std::int64_t>(kMaxListItems)) return;
    const std::span<const osc::OSCArgument> arguments = message.arguments;
    std::vector<std::string> items;
    if (index == 0) {
        // The first argument of part 0 is the sequence number rather than a list item, which is
        // also why the total handed to gather is count - 1.
        items = argumentStrings(arguments.empty() ? arguments : arguments.subspan(1));
        if (!arguments.empty()) {
            if (const auto* sequence = std::get_if<std::int32_t>(&arguments.front())) {
                const std::optional<std::int64_t> previous = this->sequence();
                // A missed notification: read everything again.
                if (previous && *previous + 1 != *sequence && console->subscribeForChanges()) {
                    requestPatch();
                    requestTargets(CaptureSetTarget::all, std::nullopt);
                }
                // The sync waits for the lambda, so the captured pointer into the message's
                // arguments stays valid while it runs.
                modifyQueue_->sync([this, sequence] { _sequence = *sequence; });
            }
        }
    } else {
        items = argumentStrings(arguments);
    }
    const std::string list(w[3]);
    std::optional<MultiPacketTarget> complete = gather("notify", list, std::move(items), count - 1);
    if (!complete) return;
    // Expansion has to wait until gathering is done, because the count takes a range as one item:
    // "1-5", "7" and "9" fill a total of 3 but name seven numbers.
    std::vector<std::string> expanded = expandItems(complete->items);
    // A patch notice causes the whole patch to be read and its item list goes unused; for a target
    // list just the named numbers are requested.
    if (list == "patch") {
        requestPatch();
    } else if (const std::optional<CaptureSetTarget> target = targetFromList(list)) {
        requestTargets(*target, expanded);
    }
}

void ConsoleConnectionModel::handleTargetList(const osc::OSCMessage& message, const std::vector<std::string_view>& w,
                                              std::int64_t index, std::int64_t count) {
    const std::shared_ptr<Console> console = services_.show().console();
    if (!console || count < 0 || count > static_cast<std::int64_t>(kMaxListItems)) return;
    const std::span<const osc::OSCArgument> arguments = message.arguments;
    std::vector<std::string> items;
    if (index == 0) {
        // Part 0 opens with two arguments that are not channels, matching the count - 2 below: a
        // count of 6 leaves four items to gather.
        if (arguments.size() >= 2) items = argumentStrings(arguments.subspan(2));
    } else {
        items = argumentStrings(arguments);
    }
    enterReceiving();
    const std::string list(w[3]);
    const std::string number(w[4]);
    // The list word and the number together form the key, so parts for two targets may arrive
    // interleaved without mixing.
    std::optional<MultiPacketTarget> complete = gather(list, number, std::move(items), count - 2);
    if (!complete) return;
    const std::vector<std::string> channels = expandItems(complete->items);
    const std::optional<CaptureSetTarget> target = targetFromList(list);
    bool changed = false;
    for (const std::shared_ptr<CaptureSet>& captureSet : console->captureSets()) {
        // Both the kind and the number must match, since the same number can exist in several
        // kinds of target. More than one capture set may hold the target, so the loop goes on
        // after a match.
        if (captureSet->target() != target || !captureSet->indexOfTarget(number)) continue;
        captureSet->setChannels(channels, number);
        changed = true;
    }
    // The capture-set tables show the targets' channels.
    if (changed) notifyDelegates();
    restartReceivingTimer();
}

void ConsoleConnectionModel::handlePatchReply(const osc::OSCMessage& message, const std::vector<std::string_view>& w) {
    // The fields read below are all in part 0, so later parts are ignored.
    if (integer(w[7]) != 0) return;
    const std::optional<std::int64_t> number = integer(w[4]);
    if (!number || integer(w[5]) != 1) return;
    const std::shared_ptr<Console> console = services_.show().console();
    // Tested before entering receiving, so a reply for a channel the show lacks leaves the status
    // alone.
    if (!console || !channelNumbered(*console, *number)) return;
    const std::optional<std::int64_t> count = integer(w[8]);
    if (!count || *count < 6) return;
    enterReceiving();
    // The early returns leave just this lambda, so the receiving timer is restarted even when the
    // reply is incomplete or changes nothing.
    [&] {
        if (message.arguments.size() < 6) return;
        const auto* absolute = std::get_if<std::int32_t>(&message.arguments[5]);
        const auto* label = std::get_if<std::string>(&message.arguments[2]);
        // Absolute addresses count from 1; a 0 would otherwise come out as universe 1, address 0.
        if (!absolute || !label || *absolute < 1) return;
        // Slot 512 of a universe is its last, not the first of the next one.
        const std::int64_t universe = (std::int64_t{*absolute} - 1) / 512 + 1;
        // Subtracting 1 first makes the count zero-based: 512 gives universe 1, address 512, and
        // 513 gives universe 2, address 1.
        const std::int64_t address = (std::int64_t{*absolute} - 1) % 512 + 1;
        if (universe > kLastUniverse) return;
        const std::shared_ptr<Channel> channel = channelNumbered(*console, *number);
        if (!channel) return;
        // An unchanged reply stops here, so re-reading the whole patch does not set off callbacks
        // for each channel.
        if (channel->universe() == universe && channel->address() == address && channel->label() == *label) return;
        channel->setUniverse(universe);
        channel->setAddress(address);
        channel->setLabel(*label);
        // The setters run first, so the callbacks find the new address and label in the channel.
        if (const std::shared_ptr<Fixture> fixture = channel->fixture(); fixture && services_.channelAddressesChanged)
            services_.channelAddressesChanged(fixture->parameters(), {channel});
        if (services_.patchChanged) services_.patchChanged();
    }();
    restartReceivingTimer();
}

void ConsoleConnectionModel::handle3DReply(const osc::OSCMessage& message, const std::vector<std::string_view>& w) {
    const std::optional<std::int64_t> number = integer(w[4]);
    if (!number || integer(w[5]) != 1) return;
    const std::shared_ptr<Console> console = services_.show().console();
    if (!console) return;
    [&] {
        const std::shared_ptr<Channel> channel = channelNumbered(*console, *number);
        if (!channel) return;
        enterReceiving();
        if (w[7] != "position" || message.arguments.size() < 8) return;
        // An argument that is not a float reads as 0.0. The size check above covers the highest
        // index used, 7.
        auto value = [&message](std::size_t i) {
            const auto* read = std::get_if<float>(&message.arguments[i]);
            return read ? static_cast<double>(*read) : 0.0;
        };
        channel->setPose(Pose{value(2), value(3), value(4), value(5), value(6), value(7)});
        channel->setRotationScheme(RotationScheme::zxy);
        if (services_.channelsChanged) services_.channelsChanged(channel);
    }();
    restartReceivingTimer();
}

std::optional<MultiPacketTarget> ConsoleConnectionModel::gather(const std::string& targetType,
                                                                const std::string& targetId,
                                                                std::vector<std::string> items,
                                                                std::int64_t totalExpected) {
    const dispatch::TimePoint now = services_.main.clock().now();
    // Cuts surplus texts from the end: with a total of 3, five texts keep the first three. A
    // negative total counts as 0.
    auto firstItems = [totalExpected](std::vector<std::string> list) {
        list.resize(std::min(list.size(), static_cast<std::size_t>(std::max<std::int64_t>(totalExpected, 0))));
        return list;
    };
    // A list that fits in one message is returned without a visit to modifyQueue. The size is cast
    // to signed so that a negative total compares as already reached.
    if (static_cast<std::int64_t>(items.size()) >= totalExpected)
        return MultiPacketTarget{now, targetType, targetId, totalExpected, firstItems(std::move(items))};

    // One step on modifyQueue: finding, adding and taking out again never copy what the other
    // gatherings hold.
    return modifyQueue_->sync([&]() -> std::optional<MultiPacketTarget> {
        auto remove = [this](std::vector<MultiPacketTarget>::iterator at) {
            _gatheredBytes -= at->bytes;
            return _unactionedTargets.erase(at);
        };
        auto found = std::find_if(_unactionedTargets.begin(), _unactionedTargets.end(), [&](const MultiPacketTarget& e) {
            return e.targetType == targetType && e.targetId == targetId;
        });
        // Measured before the items are moved from below, when their texts are still there to
        // count.
        const std::size_t added = itemBytes(items);
        if (found == _unactionedTargets.end()) {
            // Makes room before adding, so the limit holds afterwards. New gatherings are
            // appended, which leaves the earliest added at the front.
            if (_unactionedTargets.size() >= kMaxUnactionedTargets) remove(_unactionedTargets.begin());
            _unactionedTargets.push_back({now, targetType, targetId, totalExpected, std::move(items), 0});
            // Erasing and appending invalidate iterators, so the entry is looked up again at the
            // end.
            found = _unactionedTargets.end() - 1;
        } else if (now - found->created >= kGatherRestart) {
            // The discarded items leave the overall count here; the addition after the branches
            // then counts the new ones, as it does for the other two cases.
            _gatheredBytes -= found->bytes;
            found->bytes = 0;
            found->items = std::move(items);
            found->created = now;
        } else {
            // Parts are joined in order of arrival.
            found->items.insert(found->items.end(), std::make_move_iterator(items.begin()),
                                std::make_move_iterator(items.end()));
        }
        found->bytes += added;
        _gatheredBytes += added;
        // Complete once the count reaches the total: a console that sends more never stalls it.
        const bool complete = static_cast<std::int64_t>(found->items.size()) >= found->totalExpected;
        const bool damaged = found->items.size() > kMaxListItems || found->bytes > kMaxGatheredBytes;
        if (complete || damaged) {
            MultiPacketTarget entry = std::move(*found);
            // The move leaves the entry's plain byte number readable, so remove can still subtract
            // it from the overall count.
            remove(found);
            // Damage outweighs completeness: a gathering beyond either limit is dropped even if
            // its total was reached.
            if (damaged) return std::nullopt;
            // The total has been reached at this point, so the resize can cut but not add empty
            // texts.
            entry.items.resize(static_cast<std::size_t>(std::max<std::int64_t>(entry.totalExpected, 0)));
            return entry;
        }
        while (_gatheredBytes > kMaxGatheredBytes && !_unactionedTargets.empty()) remove(_unactionedTargets.begin());
        // An empty result tells the handlers to do nothing for now; the gathered texts wait for
        // the next part unless the byte limit has just pushed them out.
        return std::nullopt;
    });
}

}  // namespace pelomar
