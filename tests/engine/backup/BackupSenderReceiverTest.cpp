#include "engine/backup/BackupSenderReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/net/TcpClient.h"
#include "app/net/TcpListener.h"
#include "app/net/UdpSocket.h"
#include "engine/ManualQueues.h"
#include "engine/backup/BackupWire.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "support/NetworkNamespace.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using backup::BackupMessage;

constexpr const char* kPrimaryAddress = "127.0.0.2";
constexpr const char* kBackupAddress = "127.0.0.3";
constexpr const char* kStrangerAddress = "127.0.0.4";

struct RecordingLinkDelegate final : BackupSenderReceiverDelegate {
    std::vector<std::pair<RunningMode, BackupState>> states;
    int masterDetected = 0;
    int sheets = 0;
    std::vector<FileTransferStatus> statuses;
    std::vector<std::shared_ptr<Settings>> shows;

    void applyBackupState(RunningMode mode, BackupState state) override { states.emplace_back(mode, state); }
    void backupMasterDetected() override { ++masterDetected; }
    void presentTransferSheet() override { ++sheets; }
    void updateTransferSheet(FileTransferStatus status) override { statuses.push_back(status); }
    void applyReceivedShow(std::shared_ptr<Settings> show) override { shows.push_back(std::move(show)); }
};

// One link on its own loopback address, on hand-drained queues of the shared virtual clock.
struct Link {
    Link(test::ManualQueues& queues, std::string address, RunningMode mode, std::string partner)
        : heartbeat(queues.queue("heartbeat")),
          delegateQueue(queues.queue("delegate")),
          connect(queues.queue("connect")),
          link(BackupSenderReceiver::make({
              .heartbeatQueue = *heartbeat,
              .delegateQueue = *delegateQueue,
              .connectQueue = *connect,
              .main = queues.main,
              .fastNetwork = [this] { return fast; },
              .console = [this](std::string line) { console.push_back(std::move(line)); },
              .info = [this](std::string_view line) { info.emplace_back(line); },
              .error = [this](std::string_view line) { errors.emplace_back(line); },
              .localAddress = std::move(address),
          })) {
        link->setDelegate(delegate);
        link->setHost(std::move(partner));
        link->setRunningMode(mode);
    }
    ~Link() { link->setRunningMode(RunningMode::single); }

    bool said(const std::vector<std::string>& lines, std::string_view text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::size_t pending() const { return static_cast<dispatch::ManualQueue&>(*delegateQueue).pendingCount(); }

    std::shared_ptr<dispatch::Queue> heartbeat, delegateQueue, connect;
    bool fast = false;
    std::vector<std::string> console, info, errors;
    std::shared_ptr<RecordingLinkDelegate> delegate = std::make_shared<RecordingLinkDelegate>();
    std::shared_ptr<BackupSenderReceiver> link;
};

class BackupLinkTest : public ::testing::Test, protected test::ManualQueues {
protected:
    Link primary{*this, kPrimaryAddress, RunningMode::primary, kBackupAddress};
    Link backup{*this, kBackupAddress, RunningMode::backup, kPrimaryAddress};

    // Drains everything at the current virtual time until `done` holds; real sockets take
    // real (short) time, which the deadline bounds.
    template <typename Done>
    bool pump(Done done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // One heartbeat period: both ticks run, then the datagrams each link expects arrive and
    // are handled at the same virtual time.
    void tick(std::size_t toPrimary, std::size_t toBackup) {
        const dispatch::TimePoint next = clock.now() + BackupSenderReceiver::kHeartbeatInterval;
        clock.advanceTo(next);
        runTicks();
        ASSERT_TRUE(waitForDatagrams(toPrimary, toBackup));
        drain();
    }

    // The heartbeat ticks due now, and nothing else: what they send is still on its way.
    void runTicks() {
        for (dispatch::ManualQueue* q : queues)
            if (q == primary.heartbeat.get() || q == backup.heartbeat.get()) q->drain();
    }

    bool waitForDatagrams(std::size_t toPrimary, std::size_t toBackup) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (primary.pending() < toPrimary || backup.pending() < toBackup) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "datagrams: primary " << primary.pending() << " of " << toPrimary << ", backup "
                              << backup.pending() << " of " << toBackup;
                return false;
            }
            std::this_thread::sleep_for(200us);
        }
        // Nothing unexpected on its way either.
        std::this_thread::sleep_for(2ms);
        return primary.pending() == toPrimary && backup.pending() == toBackup;
    }

    // Starts both; the first ticks go out at once, and each hears the other.
    void startBoth() {
        ASSERT_TRUE(primary.link->start());
        ASSERT_TRUE(backup.link->start());
        runTicks();  // first ticks: the primary sends; the backup knows no primary yet
        ASSERT_TRUE(waitForDatagrams(0, 1));
        drain();
        ASSERT_EQ(backup.link->state(), BackupState::alive);
        tick(1, 1);
        ASSERT_EQ(primary.link->state(), BackupState::alive);
    }

    void stopPrimary() { primary.link->setRunningMode(RunningMode::single); }
    void failOverAndReset(bool fast, int lostAt);
};

TEST_F(BackupLinkTest, EachSideHearsTheOtherAndReportsTheChangeOnce) {
    startBoth();
    EXPECT_EQ(backup.link->primaryHost(), std::optional<std::string>(kPrimaryAddress));
    EXPECT_EQ(primary.link->partnerState(), BackupState::alive);
    EXPECT_TRUE(backup.said(backup.console, "Connected to Primary"));
    EXPECT_EQ(backup.delegate->states, (std::vector<std::pair<RunningMode, BackupState>>{
                                           {RunningMode::backup, BackupState::alive}}));
    EXPECT_EQ(primary.delegate->states, (std::vector<std::pair<RunningMode, BackupState>>{
                                            {RunningMode::primary, BackupState::alive}}));
    EXPECT_TRUE(primary.link->isActive());
    EXPECT_FALSE(backup.link->isActive());
    for (int i = 0; i < 30; ++i) tick(1, 1);
    EXPECT_EQ(backup.delegate->states.size(), 1u);
    EXPECT_EQ(backup.link->state(), BackupState::alive);
}

// The backup's last counted heartbeat comes just after a tick; it is lost at the 8th (fast
// takeover) or 18th tick after it, not one tick sooner. Then the primary returns and its
// operator resets the master backup.
void BackupLinkTest::failOverAndReset(bool fast, int lostAt) {
    backup.fast = fast;
    startBoth();
    stopPrimary();
    for (int silent = 1; silent < lostAt; ++silent) tick(0, 0);
    EXPECT_EQ(backup.link->state(), BackupState::alive);
    EXPECT_FALSE(backup.link->isActive());
    tick(0, 0);
    EXPECT_EQ(backup.link->state(), BackupState::failover);
    EXPECT_TRUE(backup.link->isActive());
    EXPECT_TRUE(backup.said(backup.console, "[Error] Backup is now Master"));
    EXPECT_TRUE(backup.said(backup.errors, "Backup is now Master"));
    EXPECT_EQ(backup.delegate->states.back(), std::make_pair(RunningMode::backup, BackupState::failover));

    primary.link->setRunningMode(RunningMode::primary);
    ASSERT_TRUE(primary.link->start());
    tick(1, 1);
    EXPECT_EQ(backup.link->state(), BackupState::failover);  // a master stays master
    EXPECT_EQ(primary.delegate->masterDetected, 1);
    EXPECT_TRUE(primary.said(primary.errors, "Detected Backup as Master"));
    tick(1, 1);
    EXPECT_EQ(primary.delegate->masterDetected, 1);
    primary.link->sendResetRequest();
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    EXPECT_EQ(backup.link->state(), BackupState::initialising);
    EXPECT_FALSE(backup.link->isActive());
    EXPECT_TRUE(backup.said(backup.info, "Backup as Master - Request to reset to backup received"));
    tick(1, 1);
    EXPECT_EQ(backup.link->state(), BackupState::alive);
    tick(1, 1);
    EXPECT_EQ(primary.link->partnerState(), BackupState::alive);
}

TEST_F(BackupLinkTest, BackupFailsOverAtTheEighthSilentTickWithFastTakeover) { failOverAndReset(true, 8); }
TEST_F(BackupLinkTest, BackupFailsOverAtTheEighteenthSilentTick) { failOverAndReset(false, 18); }

TEST_F(BackupLinkTest, PrimaryThatLosesItsBackupGoesToFailoverAndBack) {
    startBoth();
    backup.link->setRunningMode(RunningMode::single);
    for (int silent = 1; silent < 18; ++silent) tick(0, 0);
    EXPECT_EQ(primary.link->state(), BackupState::alive);
    tick(0, 0);
    EXPECT_EQ(primary.link->state(), BackupState::failover);
    EXPECT_TRUE(primary.link->isActive());
    EXPECT_TRUE(primary.said(primary.console, "[Error] Backup has been lost"));
    backup.link->setRunningMode(RunningMode::backup);
    ASSERT_TRUE(backup.link->start());
    tick(1, 1);  // the backup kept its primary's address
    EXPECT_EQ(primary.link->state(), BackupState::alive);
    EXPECT_TRUE(primary.said(primary.console, "Backup has been restored"));
}

TEST_F(BackupLinkTest, BackupThatNeverHeardItsPrimaryWaitsForIt) {
    ASSERT_TRUE(backup.link->start());
    for (int i = 0; i < 40; ++i) tick(0, 0);
    EXPECT_EQ(backup.link->state(), BackupState::initialising);
    EXPECT_FALSE(backup.link->isActive());
}

// A third machine: the same marker and states from an address that is not the partner.
TEST_F(BackupLinkTest, HeartbeatsAndResetsFromAThirdAddressAreRefused) {
    net::UdpSocket stranger;
    ASSERT_TRUE(stranger.bindToPortOnAddress(0, kStrangerAddress).ok());
    ASSERT_TRUE(backup.link->start());
    drain();
    const auto alive = backup::buildHeartbeat(0x03);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(stranger.sendTo(alive, kBackupAddress, BackupSenderReceiver::kPort).ok());
        ASSERT_TRUE(waitForDatagrams(0, 1));
        drain();
    }
    EXPECT_EQ(backup.link->state(), BackupState::initialising);
    EXPECT_FALSE(backup.link->primaryHost());
    EXPECT_EQ(backup.errors, (std::vector<std::string>{"Refused a backup heartbeat from 127.0.0.4; the partner is 127.0.0.2"}));
    EXPECT_TRUE(backup.said(backup.console, "[Error] Refused a backup heartbeat from 127.0.0.4; the partner is 127.0.0.2"));
    // The status line hears of it once, at the next tick.
    EXPECT_TRUE(backup.link->partnerNotHeard());
    backup.delegate->states.clear();
    for (int i = 0; i < 3; ++i) tick(0, 0);
    EXPECT_EQ(backup.delegate->states,
              (std::vector<std::pair<RunningMode, BackupState>>{{RunningMode::backup, BackupState::initialising}}));

    ASSERT_TRUE(primary.link->start());
    runTicks();
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    EXPECT_FALSE(backup.link->partnerNotHeard());
    stopPrimary();
    for (int i = 0; i < 18; ++i) tick(0, 0);
    ASSERT_EQ(backup.link->state(), BackupState::failover);
    const auto reset = backup::buildHeartbeat(backup::kResetRequest);
    ASSERT_TRUE(stranger.sendTo(reset, kBackupAddress, BackupSenderReceiver::kPort).ok());
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    EXPECT_EQ(backup.link->state(), BackupState::failover);
    // One line per refused sender, not one per datagram.
    EXPECT_EQ(std::count_if(backup.errors.begin(), backup.errors.end(),
                            [](const std::string& line) { return line.starts_with("Refused"); }),
              1);
}

// Two other machines heard in turn, as two primaries sending to the broadcast address are:
// the first at once, the second in the line that counts the second's further new senders.
TEST_F(BackupLinkTest, StrangersHeardInTurnAreLoggedOnceEach) {
    net::UdpSocket first, second;
    ASSERT_TRUE(first.bindToPortOnAddress(0, kStrangerAddress).ok());
    ASSERT_TRUE(second.bindToPortOnAddress(0, "127.0.0.5").ok());
    ASSERT_TRUE(backup.link->start());
    drain();
    const auto alive = backup::buildHeartbeat(0x03);
    for (int i = 0; i < 3; ++i) {
        for (net::UdpSocket* stranger : {&first, &second}) {
            ASSERT_TRUE(stranger->sendTo(alive, kBackupAddress, BackupSenderReceiver::kPort).ok());
            ASSERT_TRUE(waitForDatagrams(0, 1));
            drain();
        }
    }
    runFor(1s);
    EXPECT_EQ(backup.link->state(), BackupState::initialising);
    EXPECT_EQ(backup.link->refusedSender(), std::optional<std::string>("127.0.0.5"));
    EXPECT_EQ(backup.errors,
              (std::vector<std::string>{"Refused a backup heartbeat from 127.0.0.4; the partner is 127.0.0.2",
                                        "Backup link: 1 sender refused in the last second; the last: Refused a backup "
                                        "heartbeat from 127.0.0.5; the partner is 127.0.0.2"}));
}

// A sender that changes its address with every datagram costs the log a line a second.
TEST_F(BackupLinkTest, AFloodOfNewAddressesIsCountedNotLoggedOneByOne) {
    ASSERT_TRUE(backup.link->start());
    drain();
    const auto alive = backup::buildHeartbeat(0x03);
    for (int i = 0; i < 40; ++i) {
        net::UdpSocket stranger;
        ASSERT_TRUE(stranger.bindToPortOnAddress(0, "127.0.1." + std::to_string(i + 1)).ok());
        ASSERT_TRUE(stranger.sendTo(alive, kBackupAddress, BackupSenderReceiver::kPort).ok());
        ASSERT_TRUE(waitForDatagrams(0, 1));
        drain();
    }
    runFor(1s);
    EXPECT_EQ(backup.errors.size(), 2u);
    ASSERT_FALSE(backup.errors.empty());
    EXPECT_TRUE(backup.errors.back().starts_with("Backup link: 39 senders refused in the last second"))
        << backup.errors.back();
}

// With a broadcast partner address the first primary heard is the one heard until it falls
// silent: another host can neither push a show, nor reset the master backup, nor keep it
// from taking over. Then the next one heard takes its place.
TEST_F(BackupLinkTest, ABroadcastPartnerHearsOnlyTheTrackedPrimaryUntilItFallsSilent) {
    backup.link->setHost("255.255.255.255");
    net::UdpSocket stranger;
    ASSERT_TRUE(stranger.bindToPortOnAddress(0, kStrangerAddress).ok());
    startBoth();
    EXPECT_EQ(backup.link->trackedPartner(), std::optional<std::string>(kPrimaryAddress));
    ASSERT_TRUE(stranger.sendTo(backup::buildHeartbeat(0x03), kBackupAddress, BackupSenderReceiver::kPort).ok());
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    EXPECT_EQ(backup.link->primaryHost(), std::optional<std::string>(kPrimaryAddress));
    EXPECT_EQ(backup.link->refusedSender(), std::optional<std::string>(kStrangerAddress));
    EXPECT_TRUE(
        backup.said(backup.errors, "Refused a backup heartbeat from 127.0.0.4; the partner heard is 127.0.0.2"));

    // The stranger's heartbeats do not keep the backup from taking over, nor does its reset
    // end the takeover.
    stopPrimary();
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(stranger.sendTo(backup::buildHeartbeat(0x03), kBackupAddress, BackupSenderReceiver::kPort).ok());
        tick(0, 1);
    }
    tick(0, 0);
    EXPECT_EQ(backup.link->state(), BackupState::failover);
    ASSERT_TRUE(stranger.sendTo(backup::buildHeartbeat(backup::kResetRequest), kBackupAddress,
                                BackupSenderReceiver::kPort)
                    .ok());
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    EXPECT_EQ(backup.link->state(), BackupState::failover);

    // The silent primary is no longer tracked: the next primary heard is.
    EXPECT_FALSE(backup.link->trackedPartner());
    ASSERT_TRUE(stranger.sendTo(backup::buildHeartbeat(0x03), kBackupAddress, BackupSenderReceiver::kPort).ok());
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    EXPECT_EQ(backup.link->trackedPartner(), std::optional<std::string>(kStrangerAddress));
    EXPECT_EQ(backup.link->primaryHost(), std::optional<std::string>(kStrangerAddress));
    EXPECT_TRUE(backup.said(backup.info, "Primary address changed from 127.0.0.2 to 127.0.0.4"));
    EXPECT_FALSE(backup.link->refusedSender());
}

TEST(BackupLinkAddresses, OnlyAHostAddressIsUnicast) {
    for (const char* address : {"10.0.0.2", "127.0.0.3", "192.168.1.20"}) EXPECT_TRUE(isUnicastAddress(address)) << address;
    for (const char* address : {"255.255.255.255", "0.0.0.0", "192.168.1.255", "239.1.2.3", "224.0.0.1", "", "host",
                                "10.0.0", "::1"})
        EXPECT_FALSE(isUnicastAddress(address)) << address;
}

// The show transfer.

std::shared_ptr<Settings> galaShow() {
    auto show = std::make_shared<Settings>();
    show->setAutoStart(true);
    show->setShowFileDirectory("/shows");
    show->setShowFileName("Gala");
    return show;
}

TEST_F(BackupLinkTest, AShowSentByThePrimaryReplacesTheBackupsShowASecondLater) {
    startBoth();
    primary.link->sendShow(*galaShow());
    ASSERT_TRUE(pump([&] { return primary.delegate->statuses.size() >= 4; }));
    EXPECT_EQ(primary.delegate->sheets, 1);
    EXPECT_EQ(backup.delegate->sheets, 1);
    EXPECT_EQ(primary.delegate->statuses,
              (std::vector<FileTransferStatus>{FileTransferStatus::connected, FileTransferStatus::authenticated,
                                               FileTransferStatus::transferStarted, FileTransferStatus::transferComplete}));
    EXPECT_EQ(backup.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::transferComplete});
    EXPECT_TRUE(backup.delegate->shows.empty());
    runFor(999ms);
    EXPECT_TRUE(backup.delegate->shows.empty());
    runFor(1ms);
    ASSERT_EQ(backup.delegate->shows.size(), 1u);
    const Settings& received = *backup.delegate->shows.front();
    EXPECT_TRUE(received.autoStart());
    EXPECT_EQ(received.showFileName(), std::optional<std::string>("Gala"));
    EXPECT_EQ(received.showFileDirectory(), std::optional<std::string>("/shows"));
    // The primary's close after the confirmation is no failure on the backup.
    ASSERT_TRUE(pump([] { return true; }));
    runFor(4s);
    EXPECT_EQ(backup.delegate->statuses.size(), 1u);

    // A second show goes the same way.
    primary.link->sendShow(Settings());
    ASSERT_TRUE(pump([&] { return backup.delegate->statuses.size() == 2 && primary.delegate->statuses.size() == 8; }));
    EXPECT_EQ(backup.delegate->statuses.back(), FileTransferStatus::transferComplete);
    runFor(1s);
    ASSERT_EQ(backup.delegate->shows.size(), 2u);
    EXPECT_FALSE(backup.delegate->shows.back()->autoStart());
}

TEST_F(BackupLinkTest, WithoutABackupTheTransferCannotConnect) {
    ASSERT_TRUE(primary.link->start());
    primary.link->sendShow(Settings());
    ASSERT_TRUE(pump([&] { return !primary.delegate->statuses.empty(); }));
    EXPECT_EQ(primary.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::couldNotConnect});
    // The link is free again.
    primary.link->sendShow(Settings());
    ASSERT_TRUE(pump([&] { return primary.delegate->statuses.size() == 2; }));
}

Bytes messageOf(BackupMessage message) {
    const auto bytes = backup::messageBytes(message);
    return Bytes(bytes.begin(), bytes.end());
}

// Speaks to the backup's transfer port from a chosen address, as a primary would or would not.
struct FakePrimary {
    explicit FakePrimary(const char* from = kPrimaryAddress, std::string to = kBackupAddress) : to_(std::move(to)) {
        client.setLocalAddress(from);
    }
    bool connect() { return client.connect(to_, BackupSenderReceiver::kTcpPort, 2000ms).ok(); }
    // The next bytes the backup writes; empty when it closed the connection.
    Bytes read() {
        Bytes buffer(64);
        auto count = client.readSome(buffer, 2000ms);
        if (!count.ok()) return {};
        buffer.resize(*count);
        return buffer;
    }
    bool send(std::span<const std::uint8_t> bytes) { return client.write(bytes, 2000ms).ok(); }
    bool handshake() {
        if (read() != messageOf(BackupMessage::backupHello))
            return false;
        if (!send(backup::messageBytes(BackupMessage::primaryHello))) return false;
        return read() == messageOf(BackupMessage::backupReady);
    }
    net::TcpClient client;

private:
    std::string to_;
};

class BackupTransferTest : public BackupLinkTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(backup.link->start());
        drain();
    }
    // Drives the I/O-bound steps on another thread while this one drains the queues.
    template <typename Work>
    bool alongside(Work work) {
        std::atomic<bool> done = false, result = false;
        std::thread peer([&] {
            result = work();
            done = true;
        });
        const bool finished = pump([&] { return done.load(); });
        peer.join();
        drain();
        return finished && result.load();
    }
    Bytes frameOf(const Settings& show) { return *backup::buildShowFrame(archiveShow(show)); }
};

TEST_F(BackupTransferTest, DecodesExactlyTheAnnouncedLength) {
    FakePrimary peer;
    Bytes frame = frameOf(*galaShow());
    frame.insert(frame.end(), {'x', 'y', 'z'});
    ASSERT_TRUE(alongside([&] {
        if (!peer.connect() || !peer.handshake()) return false;
        // The frame in two pieces, the length apart from the rest.
        if (!peer.send(std::span(frame).first(2)) || !peer.send(std::span(frame).subspan(2))) return false;
        return peer.read() == messageOf(BackupMessage::backupReceivedFile);
    }));
    runFor(1s);
    ASSERT_EQ(backup.delegate->shows.size(), 1u);
    EXPECT_EQ(backup.delegate->shows.front()->showFileName(), std::optional<std::string>("Gala"));
}

TEST_F(BackupTransferTest, RefusesALengthAboveTheCapAtOnce) {
    FakePrimary peer;
    const Bytes prefix = {0x7F, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(alongside([&] { return peer.connect() && peer.handshake() && peer.send(prefix) && peer.read().empty(); }));
    EXPECT_EQ(backup.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::transferFailed});
    EXPECT_TRUE(backup.delegate->shows.empty());
}

TEST_F(BackupTransferTest, ANewConnectionStartsWithItsOwnHandshake) {
    FakePrimary first;
    ASSERT_TRUE(alongside([&] { return first.connect() && first.handshake(); }));
    // The second connection skips the handshake and sends a show straight away.
    FakePrimary second;
    const Bytes frame = frameOf(*galaShow());
    ASSERT_TRUE(alongside([&] { return second.connect() && !second.read().empty() && second.send(frame) && second.read().empty(); }));
    runFor(2s);
    EXPECT_TRUE(backup.delegate->shows.empty());
    EXPECT_EQ(backup.delegate->sheets, 2);
    EXPECT_EQ(backup.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::transferFailed});
}

// Only the show's own classes are read: another keyed archive of this program (the device
// settings) is no show, nor are bytes that only start like a property list.
TEST_F(BackupTransferTest, AnythingButAShowFailsAndTheBackupKeepsItsOwn) {
    const Bytes payloads[] = {Device().archivedData(), Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0, 0}};
    for (const Bytes& payload : payloads) {
        backup.delegate->statuses.clear();
        FakePrimary peer;
        const Bytes frame = *backup::buildShowFrame(payload);
        ASSERT_TRUE(alongside([&] { return peer.connect() && peer.handshake() && peer.send(frame) && peer.read().empty(); }));
        EXPECT_EQ(backup.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::transferFailed});
    }
    runFor(2s);
    EXPECT_TRUE(backup.delegate->shows.empty());
}

TEST_F(BackupTransferTest, ASilentPrimaryTimesOutAfterThreeSeconds) {
    FakePrimary peer;
    ASSERT_TRUE(alongside([&] { return peer.connect() && peer.handshake(); }));
    runFor(2999ms);
    EXPECT_TRUE(backup.delegate->statuses.empty());
    runFor(1ms);
    EXPECT_EQ(backup.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::transferFailed});
}

// A peer that keeps each read inside the read time-out but sends next to nothing.
class TricklingPrimaryTest : public BackupTransferTest {
protected:
    // Sends, then lets the backup handle what arrived, at the current virtual time.
    void trickle(std::span<const std::uint8_t> bytes) {
        ASSERT_TRUE(peer.send(bytes));
        ASSERT_TRUE(arrives());
        drain();
    }
    bool arrives() {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (backup.pending() == 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(200us);
        }
        return true;
    }
    void connect() {
        ASSERT_TRUE(peer.connect());
        ASSERT_TRUE(arrives());
        drain();
        ASSERT_EQ(peer.read(), messageOf(BackupMessage::backupHello));
    }
    // Ended by the backup: failed, closed, one line.
    void expectClosed(std::string_view line) {
        EXPECT_EQ(backup.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::transferFailed});
        EXPECT_TRUE(peer.read().empty());
        EXPECT_EQ(backup.errors, std::vector<std::string>{std::string(line)});
    }

    FakePrimary peer;
};

TEST_F(TricklingPrimaryTest, AHandshakeSentByteByByteIsClosedAtItsDeadline) {
    connect();
    const auto hello = backup::messageBytes(BackupMessage::primaryHello);
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) runFor(2500ms);
        trickle(std::span(hello).subspan(i, 1));
    }
    runFor(BackupSenderReceiver::kHandshakeDeadline - 5000ms - 1ms);
    EXPECT_TRUE(backup.delegate->statuses.empty());
    runFor(1ms);
    expectClosed("Closed the show transfer from 127.0.0.2: its handshake took longer than 6 s");
}

// 1 KiB every 2.5 s of a show announced at 1 MiB: at 1 MiB a second it would have had 1 s
// after the read time-out's 3 s.
TEST_F(TricklingPrimaryTest, AShowThatTricklesIsClosedWhenItFallsBelowTheMinimumRate) {
    connect();
    trickle(backup::messageBytes(BackupMessage::primaryHello));
    ASSERT_EQ(peer.read(), messageOf(BackupMessage::backupReady));
    Bytes first = {0x00, 0x10, 0x00, 0x00};
    first.resize(4 + 1024, 'x');
    trickle(first);
    runFor(2500ms);
    trickle(Bytes(1024, 'x'));
    runFor(4000ms - 2500ms - 1ms);
    EXPECT_TRUE(backup.delegate->statuses.empty());
    runFor(1ms);
    expectClosed("Closed the show transfer from 127.0.0.2: 2,048 of 1,048,576 bytes came, slower than 1 MiB a second");
    EXPECT_TRUE(backup.delegate->shows.empty());
}

// With a broadcast partner address a show comes only from the primary whose heartbeats are
// heard, and from nobody before one is.
TEST_F(BackupTransferTest, ABroadcastPartnerTakesAShowOnlyFromThePrimaryItHears) {
    backup.link->setHost("255.255.255.255");
    FakePrimary early;
    ASSERT_TRUE(alongside([&] { return early.connect() && early.read().empty(); }));
    EXPECT_TRUE(backup.said(backup.errors, "Refused a show transfer from 127.0.0.2; no partner is heard yet"));
    ASSERT_TRUE(primary.link->start());
    runTicks();
    ASSERT_TRUE(waitForDatagrams(0, 1));
    drain();
    FakePrimary stranger(kStrangerAddress);
    ASSERT_TRUE(alongside([&] { return stranger.connect() && stranger.read().empty(); }));
    EXPECT_EQ(backup.delegate->sheets, 0);
    runFor(1s);
    EXPECT_TRUE(backup.said(backup.errors, "Backup link: 1 sender refused in the last second; the last: Refused a show "
                                           "transfer from 127.0.0.4; the partner heard is 127.0.0.2"));
    FakePrimary tracked;
    ASSERT_TRUE(alongside([&] { return tracked.connect() && tracked.handshake(); }));
    EXPECT_EQ(backup.delegate->sheets, 1);
}

TEST_F(BackupTransferTest, AConnectionFromAThirdAddressIsClosedUnheard) {
    FakePrimary stranger(kStrangerAddress);
    ASSERT_TRUE(alongside([&] { return stranger.connect() && stranger.read().empty(); }));
    EXPECT_EQ(backup.delegate->sheets, 0);
    EXPECT_TRUE(backup.delegate->statuses.empty());
    EXPECT_TRUE(backup.said(backup.errors, "Refused a show transfer from 127.0.0.4; the partner is 127.0.0.2"));
}

// A peer that takes the connection and never speaks.
TEST_F(BackupLinkTest, ThePrimarysFirstReadTimesOut) {
    net::TcpListener silent;
    std::vector<std::unique_ptr<net::TcpClient>> held;
    ASSERT_TRUE(silent
                    .listen(kBackupAddress, BackupSenderReceiver::kTcpPort, main,
                            [&](std::unique_ptr<net::TcpClient> c, const net::Endpoint&) { held.push_back(std::move(c)); })
                    .ok());
    primary.link->sendShow(Settings());
    ASSERT_TRUE(pump([&] { return !primary.delegate->statuses.empty() && !held.empty(); }));
    EXPECT_EQ(primary.delegate->statuses, std::vector<FileTransferStatus>{FileTransferStatus::connected});
    runFor(2999ms);
    EXPECT_EQ(primary.delegate->statuses.size(), 1u);
    runFor(1ms);
    EXPECT_EQ(primary.delegate->statuses.back(), FileTransferStatus::transferFailed);
}

// Two hosts: each link in its own private network namespace, the two joined by a veth pair,
// choosing the pair's interface by name as the program does. The primary's side has a second
// address, as a primary with a second interface, or a third machine beside it, has.
class BackupOverVeth : public ::testing::Test, protected test::ManualQueues {
protected:
    static constexpr const char* kOtherAddress = "198.18.0.3";
    static constexpr int kPrimarySide = 0;
    static constexpr int kBackupSide = 1;

    void SetUp() override {
        std::string why;
        veth = test::VethNamespaces::make(why);
        if (!veth) GTEST_SKIP() << why;
        ASSERT_TRUE(veth->addAddress(kPrimarySide, kOtherAddress));
    }
    void TearDown() override {
        // The links close their sockets while the namespaces are still held.
        primary.reset();
        backup.reset();
        if (veth) veth->leave();
    }

    // `address` empty: the link takes its side's interface by name.
    void makeLinks(const std::string& primaryAddress, const std::string& backupsPartner) {
        test::ManualQueues& manualQueues = *this;
        primary.emplace(manualQueues, primaryAddress, RunningMode::primary, veth->address(kBackupSide));
        primary->link->setInterface(veth->interfaceName(kPrimarySide));
        backup.emplace(manualQueues, "", RunningMode::backup, backupsPartner);
        backup->link->setInterface(veth->interfaceName(kBackupSide));
        veth->enter(kPrimarySide);
        ASSERT_TRUE(primary->link->start());
        veth->enter(kBackupSide);
        ASSERT_TRUE(backup->link->start());
    }

    // Each side's queues run inside its namespace, where the sockets they make belong.
    void drainSides() {
        for (bool ran = true; ran;) {
            ran = false;
            for (int side : {kPrimarySide, kBackupSide}) {
                veth->enter(side);
                Link& link = side == kPrimarySide ? *primary : *backup;
                for (const auto& q : {link.heartbeat, link.delegateQueue, link.connect})
                    ran = static_cast<dispatch::ManualQueue&>(*q).drain() > 0 || ran;
            }
            ran = main.drain() > 0 || ran;
        }
    }
    // Virtual time in steps of 50 ms while datagrams cross the pair, until `done` holds.
    bool stepUntil(const std::function<bool()>& done, dispatch::Duration limit) {
        const auto realDeadline = std::chrono::steady_clock::now() + 10s;
        const dispatch::TimePoint end = clock.now() + limit;
        for (;;) {
            std::this_thread::sleep_for(2ms);
            drainSides();
            if (done()) return true;
            if (clock.now() >= end || std::chrono::steady_clock::now() > realDeadline) return false;
            const dispatch::TimePoint next = clock.now() + 50ms;
            while (clock.nextDeadline() && *clock.nextDeadline() <= next) {
                clock.advanceTo(*clock.nextDeadline());
                drainSides();
            }
            clock.advanceTo(next);
        }
    }
    // `work` on a thread made inside the primary's namespace while this one drains the sides.
    bool fromPrimarySide(const std::function<bool()>& work) {
        std::atomic<bool> done = false, result = false;
        veth->enter(kPrimarySide);
        std::thread peer([&] {
            result = work();
            done = true;
        });
        const bool finished = stepUntil([&] { return done.load(); }, 1s);
        peer.join();
        return finished && result.load();
    }

    std::unique_ptr<test::VethNamespaces> veth;
    std::optional<Link> primary;
    std::optional<Link> backup;
};

TEST_F(BackupOverVeth, ABroadcastPartnerTakesShowsAndResetsOnlyFromThePrimaryItHears) {
    makeLinks("", "255.255.255.255");
    ASSERT_TRUE(stepUntil([&] { return backup->link->state() == BackupState::alive &&
                                       primary->link->state() == BackupState::alive; }, 1s));
    EXPECT_EQ(backup->link->trackedPartner(), std::optional<std::string>(veth->address(kPrimarySide)));

    // A third machine beside the primary: its reset request and its show are refused.
    veth->enter(kPrimarySide);
    net::UdpSocket stranger;
    ASSERT_TRUE(stranger.bindToPortOnAddress(0, kOtherAddress).ok());
    ASSERT_TRUE(stranger.sendTo(backup::buildHeartbeat(backup::kResetRequest), veth->address(kBackupSide),
                                BackupSenderReceiver::kPort)
                    .ok());
    ASSERT_TRUE(stepUntil([&] { return backup->link->refusedSender().has_value(); }, 1s));
    EXPECT_EQ(backup->link->refusedSender(), std::optional<std::string>(kOtherAddress));
    EXPECT_TRUE(backup->said(backup->errors, "Refused a reset request from 198.18.0.3; the partner heard is 198.18.0.1"));
    FakePrimary thirdMachine(kOtherAddress, veth->address(kBackupSide));
    EXPECT_TRUE(fromPrimarySide([&] { return thirdMachine.connect() && thirdMachine.read().empty(); }));
    EXPECT_EQ(backup->delegate->sheets, 0);
    EXPECT_FALSE(backup->link->partnerNotHeard()) << "the partner is heard all the while";

    // The primary's show is taken.
    primary->link->sendShow(*galaShow());
    ASSERT_TRUE(stepUntil([&] { return !backup->delegate->shows.empty(); }, 3s));
    EXPECT_EQ(backup->delegate->shows.front()->showFileName(), std::optional<std::string>("Gala"));
    EXPECT_EQ(backup->link->state(), BackupState::alive);
}

// A primary whose heartbeats leave from another of its interfaces than the partner address
// the backup has: never heard, so the backup would never take over. It says so until the
// partner address is put right.
TEST_F(BackupOverVeth, APrimaryOnItsOtherAddressIsNotHeardAndTheBackupSaysSo) {
    makeLinks(kOtherAddress, veth->address(kPrimarySide));
    ASSERT_TRUE(stepUntil([&] { return backup->link->partnerNotHeard(); }, 1s));
    EXPECT_EQ(backup->link->refusedSender(), std::optional<std::string>(kOtherAddress));
    EXPECT_TRUE(backup->said(backup->errors, "Refused a backup heartbeat from 198.18.0.3; the partner is 198.18.0.1"));
    ASSERT_TRUE(stepUntil([&] { return !backup->delegate->states.empty(); }, 1s));
    EXPECT_EQ(backup->delegate->states.back(), std::make_pair(RunningMode::backup, BackupState::initialising))
        << "the status line is told";
    EXPECT_EQ(backup->link->state(), BackupState::initialising);

    backup->link->setHost(kOtherAddress);
    ASSERT_TRUE(stepUntil([&] { return backup->link->state() == BackupState::alive; }, 1s));
    EXPECT_FALSE(backup->link->partnerNotHeard());
    EXPECT_FALSE(backup->link->refusedSender());
}

}  // namespace
}  // namespace pelomar
