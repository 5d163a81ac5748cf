/*
 * Runs SharedReceiveSockets over real loopback multicast and checks which of its sockets hears
 * which datagram. A plain UDP socket sends; what arrives goes to one recorder, which files it by
 * socket id, and the test waits on the recorder's waiter before it compares. Receivers are made,
 * stopped and destroyed inside sync calls on the queue they were made for. Arrivals are recorded
 * while the test thread runs, so its reads after a wait take the waiter's mutex.
 */
#include "protocols/sacn/SharedReceiveSockets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LoopbackSupport.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/RootLayer.h"
#include "support/NetworkNamespace.h"

using namespace pelomar;
using namespace pelomar::sacn;
using pelomar::sacn::testing::Waiter;

namespace {

using SharedSocketBytes = std::vector<std::uint8_t>;

// What every socket heard, by socket id.
struct SharedSocketRecorder final : ComponentSocketDelegate {
    void receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data, const std::string&,
                         std::uint16_t, ComponentSocketIPFamily) override {
        // The span is a view of bytes owned by the caller, so they are copied for comparing later.
        waiter.update([&] { received[socket].emplace_back(data.begin(), data.end()); });
    }
    void socketDidClose(const Uuid& socket, const std::optional<std::string>& error) override {
        waiter.update([&] { closes.emplace_back(socket, error); });
    }
    void socketLog(const Uuid&, const std::string&) override {}
    bool handlesDatagramsWithoutWaiting() const override { return true; }

    // Even this read needs the lock: operator[] inserts an empty list for an id not heard from
    // yet. The tests call it outside the blocks where they hold the mutex themselves.
    std::size_t count(const Uuid& socket) {
        std::lock_guard lock(waiter.mutex());
        return received[socket].size();
    }

    Waiter waiter;
    std::map<Uuid, std::vector<SharedSocketBytes>> received;
    std::vector<std::pair<Uuid, std::optional<std::string>>> closes;
};

SharedSocketBytes dataPacket(std::uint16_t universe) {
    // One CID for the whole run makes two calls with the same universe return equal bytes, so a
    // test can compare what it received with a freshly built packet.
    static const Uuid cid = Uuid::generate();
    SharedSocketBytes bytes = buildRootLayer(RootLayer::Vector::data, cid);
    const SharedSocketBytes framing =
        buildDataFramingLayer(paddedStringData("Test", kSourceNameFieldLength), 100, universe);
    const SharedSocketBytes dmp =
        buildDMPLayer(DMX::STARTCode::null, SharedSocketBytes(DMX::addressCount, static_cast<std::uint8_t>(universe)));
    bytes.insert(bytes.end(), framing.begin(), framing.end());
    bytes.insert(bytes.end(), dmp.begin(), dmp.end());
    return bytes;
}

class SharedReceiveSocketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running. Otherwise the sender
        // is tied to "lo", the interface the receivers listen on.
        if (!pelomar::test::hasLoopbackMulticastRoute()) GTEST_SKIP() << pelomar::test::kNeedsLoopbackMulticast;
        ASSERT_TRUE(sender.setMulticastInterface("lo").ok());
    }

    std::unique_ptr<DatagramReceiver> listening(const std::vector<std::uint16_t>& universes) {
        // Making, starting and joining happen in one task on the delegate queue, with the joins
        // after the start. The checks are EXPECT because ASSERT cannot be used in a lambda that
        // returns a value.
        return queue.sync([&] {
            auto socket = sockets.makeReceiveSocket(sACNIPMode::ipv4Only, kSACNPort, queue, recorder);
            EXPECT_TRUE(socket->enableReusePort().ok());
            EXPECT_TRUE(socket->startListening(std::string("lo")).ok());
            for (std::uint16_t u : universes) EXPECT_TRUE(socket->join(ipv4MulticastAddress(u)).ok());
            return socket;
        });
    }
    void send(const SharedSocketBytes& bytes, std::uint16_t groupUniverse) {
        // A failed ASSERT here leaves send alone; the calling test carries on.
        ASSERT_TRUE(sender.sendTo(bytes, ipv4MulticastAddress(groupUniverse), kSACNPort).ok());
    }
    void destroy(std::vector<std::unique_ptr<DatagramReceiver>>& all) {
        queue.sync([&] { all.clear(); });
    }

    // Members are destroyed in reverse order, so the queue and the recorder, to which the sockets
    // hold references, outlive the factory.
    dispatch::SerialQueue queue{"com.ostvale.Veltrane.test"};
    SharedSocketRecorder recorder;
    SharedReceiveSockets sockets;
    net::UdpSocket sender;
};

// Ten sockets on one queue need two system sockets of eight groups; each still hears
// exactly the universes it joined, a group joined twice reaches both, and what is not a
// data packet reaches the socket that started first.
TEST_F(SharedReceiveSocketsTest, EachSocketHearsTheUniversesItJoined) {
    std::vector<std::unique_ptr<DatagramReceiver>> all;
    for (std::uint16_t u = 1; u <= 10; ++u) all.push_back(listening({u}));
    all.push_back(listening({1, 11}));  // shares universe 1 with the first

    for (std::uint16_t u = 1; u <= 11; ++u) send(dataPacket(u), u);
    const SharedSocketBytes junk{'n', 'o', 't', ' ', 's', 'A', 'C', 'N'};
    // Sent to the group of universe 5, yet expected at all[0], the first one started. The fifth
    // socket must still have just its own packet below.
    send(junk, 5);
    // These two waits end on the last data packet sent, universe 11, and on the last datagram of
    // all, the junk.
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return recorder.received[all[10]->id()].size() == 2; }));
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return recorder.received[all[0]->id()].size() == 2; }));
    {
        std::lock_guard lock(recorder.waiter.mutex());
        EXPECT_EQ(recorder.received[all[0]->id()], (std::vector<SharedSocketBytes>{dataPacket(1), junk}));
        for (std::uint16_t u = 2; u <= 10; ++u) {
            // This must be an ASSERT, since front() on an empty list is undefined. Socket u sits
            // at index u - 1, and the + 1 in the offset picks the low byte of the big-endian
            // universe, enough for values up to 10.
            ASSERT_EQ(recorder.received[all[u - 1]->id()].size(), 1u) << "universe " << u;
            EXPECT_EQ(recorder.received[all[u - 1]->id()].front()[kRootLayerLength + kDataFramingUniverseOffset + 1], u);
        }
    }

    // Stopped, a socket hears of its own close and nothing more; the group it shared stays.
    queue.sync([&] { all[10]->stopListening(); });
    send(dataPacket(1), 1);
    // The third arrival at all[0] (packet 1, junk, packet 1 again) proves that the datagram came
    // through before the stopped socket is checked for still having two.
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return recorder.received[all[0]->id()].size() == 3; }));
    EXPECT_EQ(recorder.count(all[10]->id()), 2u);
    {
        std::lock_guard lock(recorder.waiter.mutex());
        ASSERT_EQ(recorder.closes.size(), 1u);
        // A requested stop is reported with no error text. The count of one also shows that the
        // other ten sockets stayed open.
        EXPECT_EQ(recorder.closes.front(), std::make_pair(all[10]->id(), std::optional<std::string>()));
    }
    destroy(all);
}

// A socket alone on its queue hears everything that reaches its groups, as a socket of its
// own would; one made for another queue shares nothing with it.
TEST_F(SharedReceiveSocketsTest, ALoneSocketHearsEverythingOfItsGroups) {
    std::vector<std::unique_ptr<DatagramReceiver>> all;
    all.push_back(listening({1}));
    dispatch::SerialQueue other("com.ostvale.Veltrane.test.other");
    auto elsewhere = other.sync([&] {
        auto socket = sockets.makeReceiveSocket(sACNIPMode::ipv4Only, kSACNPort, other, recorder);
        EXPECT_TRUE(socket->startListening(std::string("lo")).ok());
        EXPECT_TRUE(socket->join(ipv4MulticastAddress(2)).ok());
        return socket;
    });

    // The packet says universe 7 but travels to group 1. Sorting by the universe inside would lose
    // it, so its arrival shows that a lone socket gets its datagrams unsorted.
    send(dataPacket(7), 1);  // another universe's packet on the group of universe 1
    send(dataPacket(2), 2);
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return recorder.received[all[0]->id()].size() == 1; }));
    ASSERT_TRUE(recorder.waiter.waitFor([&] { return recorder.received[elsewhere->id()].size() == 1; }));
    // By now the packet for group 2 has reached the other queue's socket, so a count still at 1
    // shows that it did not come here as well.
    EXPECT_EQ(recorder.count(all[0]->id()), 1u);
    // This socket belongs to the other queue, so it is released there and not through destroy,
    // which runs on the fixture's queue.
    other.sync([&] { elsewhere.reset(); });
    destroy(all);
}

}  // namespace
