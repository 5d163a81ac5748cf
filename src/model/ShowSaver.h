#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/dispatch/Clock.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

// Saves the show for whoever asks (the windows, remote commands, the console link) without
// waiting for the disk, however often they ask: at most one save under way and one waiting. An ask while one waits joins it; the waiting save archives the show as it is
// when it begins, so it holds every change asked for before it. Saves begin at least
// kSpacing apart, so a flood of asks costs a handful of saves, the last one of the last state.
// Any thread; the saves run on the queue handed in.
class ShowSaver {
public:
    // Writes the working copy; `changed` marks the show as changed (SettingsStorage::save).
    using Save = std::function<void(bool changed)>;
    static constexpr dispatch::Duration kSpacing = std::chrono::seconds(1);

    ShowSaver(dispatch::Queue& queue, Save save);
    // A save still waiting is dropped: whoever must not lose it calls finish first.
    ~ShowSaver();
    ShowSaver(const ShowSaver&) = delete;
    ShowSaver& operator=(const ShowSaver&) = delete;

    // `changed` joins that of a save already waiting.
    void requestSave(bool changed);
    // The save waiting, if any, runs now on the calling thread, after the one under way; for
    // the end of the program and for whoever reads the working copy next. Not from the queue.
    void finish();

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the tasks on the queue
};

}  // namespace pelomar
