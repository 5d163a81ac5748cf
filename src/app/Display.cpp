/*
 * Drives a set of views from a repeating timer across two queues: one owns the timer and the
 * running state, the other the views and refresh flags. A wakeup on the first posts a tick to the
 * second; a tick that reached no view posts a pause back, and a joining view posts a resume. No
 * lock guards the fields, so each must be touched on its own queue only, and both queues must be
 * serial.
 */
#include "app/Display.h"

namespace pelomar {

Display& Display::shared() {
    // None of the three is ever deleted, so work still queued at process exit finds them alive.
    static auto* queue = new dispatch::SerialQueue("com.brenholt.Pelomar.mainDisplayQueue");
    static auto* delegateQueue = new dispatch::SerialQueue("com.brenholt.Pelomar.mainDisplayDelegateQueue");
    static auto* display = new Display(*queue, *delegateQueue);
    return *display;
}

Display::Display(dispatch::Queue& queue, dispatch::Queue& delegateQueue)
    : queue_(queue), delegateQueue_(delegateQueue), loop_(queue, [this] {
          delegateQueue_.async([this] { tick(); });
      }) {}

Display::~Display() {
    loop_.cancel();
}

void Display::requestFullRefresh() {
    delegateQueue_.async([this] { fullRefresh_ = true; });
}

void Display::requestOpenedShowRefresh() {
    delegateQueue_.async([this] {
        fullRefresh_ = true;
        openedShow_ = true;
    });
}

void Display::start() {
    queue_.async([this] {
        if (running_) return;
        running_ = true;
        paused_ = false;
        startedAt_ = queue_.clock().now();
        delegateQueue_.async([this] { tick(); });
        loop_.scheduleRepeating(kLoopTime);
    });
}

void Display::stop() {
    queue_.async([this] {
        running_ = false;
        paused_ = false;
        loop_.cancel();  // on the queue itself: no wakeup of this start runs any more
    });
}

// Both are queued from the delegate queue, in the order the views came and went there.
void Display::pauseWithoutViews() {
    // A stop may have run since the tick queued this; then there is nothing left to pause.
    if (!running_ || paused_) return;
    paused_ = true;
    loop_.cancel();
}

void Display::resumeForViews() {
    if (!running_ || !paused_) return;
    paused_ = false;
    const dispatch::Duration elapsed = queue_.clock().now() - startedAt_;
    // Joining 730 ms after the start gives 30 ms into the interval, so the first wakeup comes 70
    // ms later, at 800 ms. Joining at exactly 700 ms ticks at once.
    const dispatch::Duration intoInterval = elapsed % kLoopTime;
    if (intoInterval == dispatch::Duration::zero()) {
        delegateQueue_.async([this] { tick(); });
        loop_.scheduleRepeating(kLoopTime);
    } else {
        loop_.scheduleRepeating(kLoopTime, kLoopTime - intoInterval);
    }
}

void Display::addDelegate(const std::shared_ptr<DisplayDelegate>& delegate) {
    // The queued work holds the view weakly, so waiting in the queue does not prolong its life.
    delegateQueue_.async([this, weak = std::weak_ptr<DisplayDelegate>(delegate)] {
        auto alive = weak.lock();
        if (!alive) return;
        delegate_.add(alive);
        queue_.async([this] { resumeForViews(); });
    });
}

void Display::removeDelegate(const std::shared_ptr<DisplayDelegate>& delegate) {
    delegateQueue_.async([this, weak = std::weak_ptr<DisplayDelegate>(delegate)] {
        if (auto alive = weak.lock()) delegate_.remove(*alive);
    });
}

void Display::tick() {
    const bool full = fullRefresh_;
    const bool opened = openedShow_;
    std::size_t views = 0;
    delegate_.invoke([&](DisplayDelegate& view) {
        view.displayRefresh(full, opened);
        ++views;
    });
    fullRefresh_ = false;
    openedShow_ = false;
    // Nobody to tick for: the ticker sleeps until a view joins.
    if (views == 0) queue_.async([this] { pauseWithoutViews(); });
}

}  // namespace pelomar
