/*
 * Routes alerts from any thread to one replaceable presenter. showAlert moves the work to the main
 * queue, and presentNow picks the presenter when the alert is shown, not when it was posted.
 */
#include "app/Alert.h"

#include <cstdio>
#include <mutex>

#include "app/dispatch/Queue.h"

namespace pelomar {

namespace {

std::mutex presenterMutex;
std::shared_ptr<AlertPresenter> installedPresenter;

void presentNow(const Alert& alert) {
    std::shared_ptr<AlertPresenter> presenter;
    {
        // Only the copy is made under the lock, since present() blocks until dismissal; the copy
        // also keeps a replaced presenter alive meanwhile.
        std::lock_guard lock(presenterMutex);
        presenter = installedPresenter;
    }
    if (presenter) {
        presenter->present(alert);
        return;
    }
    std::fprintf(stderr, "Alert: %s: %s\n", alert.title.c_str(), alert.text.c_str());
}

}  // namespace

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    std::lock_guard lock(presenterMutex);
    installedPresenter = std::move(presenter);
}

void showAlert(Alert alert) {
    dispatch::Queue& main = dispatch::mainQueue();
    if (main.isCurrent()) {
        presentNow(alert);
        return;
    }
    main.async([alert = std::move(alert)] { presentNow(alert); });
}

}  // namespace pelomar
