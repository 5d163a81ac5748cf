#include "app/Display.h"

namespace pelomar {

Display& Display::shared() {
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
        delegateQueue_.async([this] { tick(); });
        loop_.scheduleRepeating(kLoopTime);
    });
}

void Display::stop() {
    queue_.async([this] {
        running_ = false;
        loop_.cancel();  // on the queue itself: no wakeup of this start runs any more
    });
}

void Display::addDelegate(const std::shared_ptr<DisplayDelegate>& delegate) {
    delegateQueue_.async([this, weak = std::weak_ptr<DisplayDelegate>(delegate)] {
        if (auto alive = weak.lock()) delegate_.add(alive);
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
    delegate_.invoke([&](DisplayDelegate& view) { view.displayRefresh(full, opened); });
    fullRefresh_ = false;
    openedShow_ = false;
}

}  // namespace pelomar
