#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "shell/main_window/OutlineTree.h"

namespace pelomar {

class AlertPanel;

// Commands that change many selected conversions at once, each after one confirmation.
// `conversions` are the conversions the command acts on in the Edit outline, in row order;
// `all` is the show's list. Main thread.

enum class BulkFlag { linear, integerOutput };

// The conversions followed by their pan/tilt shadows; integer output leaves sACN out.
ConversionList bulkModifyTargets(BulkFlag flag, const ConversionList& conversions, const ConversionList& all);

// Switches the flag on when the sender's tag is 1, off otherwise; logs each change before
// storing it and saves the show. Nothing to change: no alert.
void modifyFlag(BulkFlag flag, std::optional<std::int64_t> senderTag, const ConversionList& conversions,
                const ConversionList& all, AlertPanel& alerts, const std::function<void()>& saveShow);

// Gives each map or distance conversion blank points: up to `count` in all, or `count`
// more with `append`. The show is saved, so the points are on disk with the rest.
void addMapPoints(std::int64_t count, bool append, const ConversionList& conversions, AlertPanel& alerts,
                  const std::function<void()>& saveShow);

}  // namespace pelomar
