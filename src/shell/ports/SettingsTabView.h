#pragma once

namespace pelomar {

// A settings tab that shows the current show: after another show has been opened the
// settings window marks every tab, and the tab's next showing refills it once. Main thread.
class SettingsTabView {
public:
    virtual ~SettingsTabView() = default;
    virtual void setDidOpenShow(bool opened) = 0;
    // Called whenever the tab is shown; acts only after another show was opened.
    virtual void refreshForOpenedShow() = 0;
};

}  // namespace pelomar
