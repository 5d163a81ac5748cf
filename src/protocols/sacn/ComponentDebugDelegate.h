#pragma once

#include <string>

namespace pelomar::sacn {

// Debug texts of a component (source, receivers). Held weakly by the component and called
// asynchronously on the delegate queue its creator names.
class sACNComponentDebugDelegate {
public:
    virtual ~sACNComponentDebugDelegate() = default;
    // The component's own line, for example a layer error's text.
    virtual void debugLog(const std::string& text) = 0;
    // A line forwarded from one of the component's sockets.
    virtual void debugSocketLog(const std::string& text) = 0;
};

}  // namespace pelomar::sacn
