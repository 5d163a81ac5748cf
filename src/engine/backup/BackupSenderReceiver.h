#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/Clock.h"
#include "engine/backup/BackupState.h"
#include "engine/backup/FileTransferStatus.h"
#include "engine/backup/BackupWire.h"
#include "model/RunningMode.h"

namespace pelomar {

namespace dispatch {
class Queue;
class Timer;
}  // namespace dispatch
namespace net {
struct Endpoint;
struct TcpError;
class TcpClient;
class TcpListener;
class UdpSocket;
}  // namespace net
class RefusalCounter;
class Settings;

// What the link tells the engine. Called on the link's queues (see each), never holding a
// lock of the link.
class BackupSenderReceiverDelegate {
public:
    virtual ~BackupSenderReceiverDelegate() = default;
    // Synchronously on the queue where the state changed (heartbeat or delegate queue), or on
    // the thread that started the link.
    virtual void applyBackupState(RunningMode mode, BackupState state) = 0;
    // The primary: its backup newly reports acting as master.
    virtual void backupMasterDetected() = 0;
    // A transfer begins (the window moves to the main queue itself).
    virtual void presentTransferSheet() = 0;
    virtual void updateTransferSheet(FileTransferStatus status) = 0;
    // The backup: the show that arrived, on the main queue a second after it was confirmed.
    virtual void applyReceivedShow(std::shared_ptr<Settings> show) = 0;
};

// The primary/backup link: both machines send a 17-byte heartbeat every 250 ms and count the
// ticks since they last heard the partner; a backup that loses its primary becomes master
// until the primary's operator sends a reset request. The primary also sends its show to the
// backup over TCP. The program has one; its heartbeat loop, once started, runs for the life
// of the process.
//
// The fields live behind one mutex, each access one block; the loop counter belongs to the
// heartbeat queue; the transfer state to the delegate queue, where every socket callback
// runs. When the partner address is a unicast address, only that address is heard; else only
// the first partner whose heartbeats came, until it falls silent.
class BackupSenderReceiver final : public std::enable_shared_from_this<BackupSenderReceiver> {
public:
    static constexpr std::uint16_t kPort = 52173;
    static constexpr std::uint16_t kTcpPort = 52174;
    static constexpr dispatch::Duration kHeartbeatInterval = std::chrono::milliseconds(250);
    static constexpr dispatch::Duration kConnectTimeout = std::chrono::seconds(5);
    static constexpr dispatch::Duration kReadTimeout = std::chrono::seconds(3);
    static constexpr dispatch::Duration kApplyDelay = std::chrono::seconds(1);
    // A peer that trickles keeps every read inside its time-out for as long as it likes, so
    // the handshake and the show have deadlines of their own. Each side of an honest
    // handshake waits for at most two messages, each within a read time-out: two of those
    // for all of it. An honest primary writes the show in one go, so it arrives at the
    // network's pace: after a read time-out of grace it must come at 1 MiB a second or
    // better, a tenth of the slowest wired show network, which gives the largest show taken
    // (256 MiB) 4 min 19 s and a show of a few megabytes a few seconds.
    static constexpr dispatch::Duration kHandshakeDeadline = 2 * kReadTimeout;
    static constexpr std::uint32_t kMinimumShowRate = 1u << 20;  // bytes a second
    // What the allocator keeps of a storm of connections (or of a large show) goes back to
    // the system once no connection has ended for this long.
    static constexpr dispatch::Duration kIdleRelease = std::chrono::seconds(5);
    // Ticks without the partner before it counts as lost (declared one tick later).
    static constexpr int kFastLimit = 7;
    static constexpr int kLimit = 17;
    // Refused senders remembered, so that one stranger logs once; new ones beyond the first
    // of a second are counted into one line a second, so a flood of addresses cannot flood
    // the log.
    static constexpr std::size_t kRefusedSenders = 16;

    struct Services {
        dispatch::Queue& heartbeatQueue;
        dispatch::Queue& delegateQueue;
        // Where the primary's blocking connect waits, so heartbeats are heard meanwhile.
        dispatch::Queue& connectQueue;
        dispatch::Queue& main;
        std::function<bool()> fastNetwork;  // read at every tick
        // The log console, and the log file's network lines at info and error level.
        std::function<void(std::string)> console;
        std::function<void(std::string_view)> info;
        std::function<void(std::string_view)> error;
        // Every socket of the link sends from and listens on this address; empty: the
        // interface's, or any. Two links on one machine need it.
        std::string localAddress = {};
    };

    static std::shared_ptr<BackupSenderReceiver> make(Services services);
    ~BackupSenderReceiver();
    BackupSenderReceiver(const BackupSenderReceiver&) = delete;
    BackupSenderReceiver& operator=(const BackupSenderReceiver&) = delete;

    void setDelegate(std::weak_ptr<BackupSenderReceiverDelegate> delegate);
    std::string host() const;
    void setHost(std::string host);
    std::string interface() const;
    void setInterface(std::string name);
    std::optional<std::string> primaryHost() const;
    // The partner heard with a broadcast or unset partner address: the first one whose
    // heartbeats came, until it falls silent. Only it is heard meanwhile.
    std::optional<std::string> trackedPartner() const;
    // The last sender refused since the partner was last heard; none once it is heard.
    std::optional<std::string> refusedSender() const;
    // Someone was refused and the partner is not alive: it may send from another address.
    bool partnerNotHeard() const;
    RunningMode runningMode() const;
    // Closes the heartbeat sockets and the transfer listener; start opens them again.
    void setRunningMode(RunningMode mode);
    BackupState state() const;
    BackupState partnerState() const;
    bool running() const;
    // Not a backup, or a backup acting as master.
    bool isActive() const;

    // Opens the link for the running mode and starts the loop once; false when the heartbeat
    // socket could not be bound or receive.
    bool start();
    // One tick, on the heartbeat queue; schedules the next.
    void heartbeatLoop();
    void sendPrimaryHeartbeat();
    void sendBackupHeartbeat();
    // Asks a backup acting as master to track its primary again.
    void sendResetRequest();
    // On the delegate queue: one datagram from the heartbeat socket.
    void handleHeartbeat(std::span<const std::uint8_t> datagram, const net::Endpoint& from);

    // The primary: sends the show to the backup (any thread; returns at once). The show is
    // archived now, as it is.
    void sendShow(const Settings& show);

private:
    explicit BackupSenderReceiver(Services services);
    struct Transfer;

    void setState(BackupState state);
    void reportState(BackupState before);
    std::shared_ptr<BackupSenderReceiverDelegate> delegate() const;
    bool heardFrom(const std::string& address, std::string_view what, bool heartbeat);
    void sendDatagram(std::uint8_t stateByte, const std::string& to);

    // The transfer, on the delegate queue.
    void connectTransfer(std::string host);
    void transferConnected(std::uint64_t connection);
    void acceptTransfer(std::unique_ptr<net::TcpClient> connection, const net::Endpoint& from);
    void receiveOn(net::TcpClient& socket, std::uint64_t connection);
    void handleTransferData(std::span<const std::uint8_t> bytes, std::uint64_t connection);
    void handleHandshake(std::span<const std::uint8_t> message);
    void handleShowBytes(std::span<const std::uint8_t> bytes);
    void transferDisconnected(const net::TcpError& cause, std::uint64_t connection);
    void readTimedOut(std::uint64_t connection);
    void deadlinePassed(std::uint64_t connection);
    // The show's deadline, counted from the ready message, once its length is known.
    void armShowDeadline();
    // False when the write failed; the transfer has then ended.
    bool write(std::span<const std::uint8_t> bytes);
    void armRead();
    void disconnect();
    void finishTransfer(FileTransferStatus status);
    void updateTransferSheet(FileTransferStatus status);

    Services services_;

    mutable std::mutex mutex_;  // the fields below; never held while calling out
    std::weak_ptr<BackupSenderReceiverDelegate> delegate_;
    bool running_ = false;
    std::string host_ = "255.255.255.255";
    std::string interface_;
    std::optional<std::string> primaryHost_;
    RunningMode runningMode_ = RunningMode::single;
    BackupState state_ = BackupState::none;
    BackupState partnerState_ = BackupState::none;
    std::deque<std::string> refused_;  // logged already; the oldest goes first
    std::optional<std::string> tracked_;
    std::optional<std::string> lastRefused_;
    std::shared_ptr<net::UdpSocket> receiveSocket_;
    std::shared_ptr<net::UdpSocket> sendSocket_;
    std::unique_ptr<net::TcpListener> backupSocket_;

    int loopCounter_ = 0;  // on the heartbeat queue
    bool reportedNotHeard_ = false;  // on the heartbeat queue

    std::unique_ptr<Transfer> transfer_;  // on the delegate queue
    std::unique_ptr<RefusalCounter> refusals_;
};

// A numeric IPv4 address of one host: not any, not broadcast (limited, or a .255 or .0 host
// part, which may be a subnet's), not multicast.
bool isUnicastAddress(std::string_view address);

}  // namespace pelomar
