#pragma once

#include <string_view>

namespace pelomar {

// While one lives, what this thread writes to the log file and the console is caused by
// outside traffic (a peer's datagram, a console's reply, a remote command), so that a peer
// repeating itself cannot flood the log: the category functions and Log::add write each line
// once and then count it in one line a second (RepeatedLines), and a setter that stores the
// value it already holds writes no change line (changeLineDue). Not carried over to work
// queued elsewhere. Scopes nest.
class PeerTraffic {
public:
    PeerTraffic();
    ~PeerTraffic();
    PeerTraffic(const PeerTraffic&) = delete;
    PeerTraffic& operator=(const PeerTraffic&) = delete;
    // Whether one lives on this thread.
    static bool active();

    // Sets the scopes of this thread aside while it lives, for lines already held to one a
    // second by other means (a RefusalCounter's reports).
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        int depth_;
    };
};

// settingsInfo for a setting change: under PeerTraffic its lines are counted under
// `subject`, the changed field of its object, whatever the value or the object's label.
void settingChangeInfo(std::string_view subject, std::string_view text);

// Whether a setter writes its change line for `value` over the `stored` one: an operator's
// edit always (every assignment is logged, changed or not); a change that outside traffic
// makes only when the value differs.
template <typename T>
bool changeLineDue(const T& stored, const T& value) {
    return !PeerTraffic::active() || !(stored == value);
}

}  // namespace pelomar
