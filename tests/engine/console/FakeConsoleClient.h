#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/console/ConsoleClient.h"

namespace pelomar::test {

// The console link's client as a test drives it: what the link asked for is recorded, and
// the test plays the console's side through the events.
struct FakeConsoleClient final : ConsoleClient {
    struct Record {
        std::vector<std::string> connects;  // "host:port PLH|SLIP"
        int disconnects = 0;
        std::vector<osc::OSCMessage> sent;
        std::weak_ptr<ConsoleClientEvents> events;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

    void setEvents(std::weak_ptr<ConsoleClientEvents> events) override { record->events = std::move(events); }
    void connect(const std::string& host, std::uint16_t port, OSCStreamFraming framing) override {
        record->connects.push_back(host + ":" + std::to_string(port) +
                                   (framing == OSCStreamFraming::PLH ? " PLH" : " SLIP"));
    }
    void disconnect() override { ++record->disconnects; }
    void send(const osc::OSCMessage& message) override { record->sent.push_back(message); }
};

}  // namespace pelomar::test
