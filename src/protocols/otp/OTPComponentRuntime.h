#pragma once

#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "protocols/otp/ComponentSocket.h"

namespace pelomar::otp {

// What a component runs on, built once by the application shell and handed down. The
// component keeps all its state, timers and received datagrams on `queue` (serial), measures
// time on `clock` and makes its sockets with `makeSocket`, whose callbacks arrive on `queue`.
struct OTPComponentRuntime {
    dispatch::Clock& clock;
    dispatch::Queue& queue;
    ComponentSocketFactory makeSocket = makeComponentSocket;
};

}  // namespace pelomar::otp
