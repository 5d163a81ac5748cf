#include "shell/ports/ShowStore.h"

#include "app/dispatch/Queue.h"
#include "model/SettingsStorage.h"
#include "model/ShowSaver.h"

namespace pelomar {

void SettingsShowStore::save(bool changed) { storage_.save(show_(), changed); }

void QueuedShowStore::save(bool changed) { saver_.requestSave(changed); }

void CoalescingShowStore::save(bool changed) {
    pending_->changed = pending_->changed || changed;
    if (pending_->queued) return;
    pending_->queued = true;
    // The store may be gone when the turn ends: the task holds the state weakly.
    main_.async([this, pending = std::weak_ptr<Pending>(pending_)] {
        if (pending.lock()) flush();
    });
}

void CoalescingShowStore::flush() {
    if (!pending_->queued) return;
    const bool changed = pending_->changed;
    *pending_ = {};
    store_.save(changed);
}

}  // namespace pelomar
