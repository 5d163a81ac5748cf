#pragma once

#include <memory>
#include <string>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/otp/ComponentSocket.h"
#include "protocols/otp/OTPComponentRuntime.h"
#include "protocols/otp/OTPIPMode.h"

namespace pelomar::otp {

// The sockets of a consumer or producer: one unicast socket that sends everything and gets
// replies, and a multicast socket per IP version the mode allows. Used on the component's queue.
struct OTPComponentSockets {
    std::unique_ptr<ComponentSocketOps> unicast;
    std::unique_ptr<ComponentSocketOps> multicast4;
    std::unique_ptr<ComponentSocketOps> multicast6;

    // Creates the sockets; binds nothing and sends nothing.
    static OTPComponentSockets make(const OTPComponentRuntime& runtime, const Uuid& cid,
                                    const std::string& interface, OTPIPMode ipMode);

    // Enables port reuse on the multicast sockets, sets the delegate, then listens: the unicast
    // socket first, the multicast ones on the advertisement groups. The first error ends it;
    // nothing is undone.
    Status<ComponentSocketError> start(const std::weak_ptr<ComponentSocketDelegate>& delegate);
    void close();
};

}  // namespace pelomar::otp
