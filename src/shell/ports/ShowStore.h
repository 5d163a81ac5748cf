#pragma once

#include <functional>
#include <memory>

namespace pelomar {

class Settings;
class SettingsStorage;
class ShowSaver;
namespace dispatch {
class Queue;
}

// Saving the current show to its working copy.
class ShowStore {
public:
    virtual ~ShowStore() = default;
    // With `changed` the show is also marked as changed. A failed write is not reported.
    virtual void save(bool changed) = 0;
};

// Saves asked for within one turn of the main queue become one, made after the turn's other
// work: an edit that stores several times, or several edits in one turn, rewrite the working
// copy once. A save still pending when the store goes is made then. Main queue.
class CoalescingShowStore final : public ShowStore {
public:
    CoalescingShowStore(ShowStore& store, dispatch::Queue& main) : store_(store), main_(main) {}
    ~CoalescingShowStore() override { flush(); }
    CoalescingShowStore(const CoalescingShowStore&) = delete;
    CoalescingShowStore& operator=(const CoalescingShowStore&) = delete;

    void save(bool changed) override;
    // The pending save, if any, now.
    void flush();

private:
    struct Pending {
        bool queued = false;
        bool changed = false;
    };
    ShowStore& store_;
    dispatch::Queue& main_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

// Hands each save to the program's saver: the working copy is written on the saver's queue,
// never on the asker's thread, and a burst of asks becomes one save of the show as it is when
// that save starts (ShowSaver). Any thread.
class QueuedShowStore final : public ShowStore {
public:
    explicit QueuedShowStore(ShowSaver& saver) : saver_(saver) {}
    void save(bool changed) override;

private:
    ShowSaver& saver_;
};

class SettingsShowStore final : public ShowStore {
public:
    SettingsShowStore(std::function<Settings&()> show, SettingsStorage& storage)
        : show_(std::move(show)), storage_(storage) {}
    void save(bool changed) override;

private:
    std::function<Settings&()> show_;
    SettingsStorage& storage_;
};

}  // namespace pelomar
