/*
 * Links a primary and a backup: UDP heartbeats show each side whether the other is alive, and a
 * TCP connection carries a whole show from primary to backup. A periodic tick counts up, ordinary
 * heartbeats from the partner set the count back to 0, and a count that reaches the limit turns
 * alive into failover. Addresses, states and sockets sit behind mutex_, the count belongs to the
 * heartbeat queue, and the transfer belongs to the delegate queue. Connections are numbered so
 * that late callbacks can be told apart. Objects come from make(), and start() then opens the
 * sockets for the mode already set.
 */
#include "engine/backup/BackupSenderReceiver.h"

#include <arpa/inet.h>

#include <algorithm>

#include "app/FreedMemory.h"
#include "app/General/LogLines.h"
#include "app/General/PeerTraffic.h"
#include "app/General/RefusalCounter.h"
#include "app/dispatch/Queue.h"
#include "app/dispatch/Timer.h"
#include "app/net/NetworkInterfaces.h"
#include "app/net/TcpClient.h"
#include "app/net/TcpListener.h"
#include "app/net/UdpSocket.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"

namespace pelomar {

namespace {

using backup::BackupMessage;
using Milliseconds = std::chrono::milliseconds;

// Writes have no time-out of their own in the protocol; this only bounds a stalled peer.
constexpr Milliseconds kWriteTimeout{10000};
// Less than this held free is not worth a trim.
constexpr std::size_t kFreedMemoryWorthReleasing = std::size_t{1} << 20;

std::uint8_t raw(BackupState state) { return static_cast<std::uint8_t>(state); }

// The interface's first IPv4 address; empty for no interface or one without an address.
std::string interfaceAddress(const std::string& name) {
    if (name.empty()) return {};
    const std::optional<net::NetworkInterface> found = net::findNetworkInterface(name);
    if (!found || found->ipv4Addresses.empty()) return {};
    return found->ipv4Addresses.front();
}

}  // namespace

bool isUnicastAddress(std::string_view address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1) return false;
    // Host byte order puts the last octet in the low byte, which the mask below relies on.
    const std::uint32_t value = ntohl(parsed.s_addr);
    const std::uint32_t host = value & 0xFF;
    if (host == 0 || host == 0xFF) return false;
    return (value >> 28) != 0xE;
}

// One instance serves all connections of a link in turn, so each new connection has to reset what
// the last one left. It has no lock: apart from construction and destruction it is used on the
// delegate queue, where its timers are set up too.
struct BackupSenderReceiver::Transfer {
    enum class Side { none, primary, backup };

    Transfer(dispatch::Queue& queue, dispatch::Timer::Handler onTimeout, dispatch::Timer::Handler onDeadline)
        : readTimer(queue, std::move(onTimeout)),
          deadline(queue, std::move(onDeadline)),
          idle(queue, [] { releaseFreedMemory(kFreedMemoryWorthReleasing); }) {}

    Side side = Side::none;
    std::shared_ptr<net::TcpClient> socket;  // the primary's, or the backup's accepted one
    std::uint64_t connection = 0;            // callbacks of any other are dropped
    bool busy = false;                       // the primary has a transfer under way
    std::optional<std::vector<std::uint8_t>> frame;  // the primary's show, until written
    // The backup has answered the handshake; bytes from here on belong to the show.
    bool readyForFile = false;
    // The backup has decoded the show, so the peer closing the connection is now the expected end.
    bool transferComplete = false;
    std::vector<std::uint8_t> handshake;  // a message may come in pieces
    backup::ShowFrameReader reader;
    std::string peer;                        // the other side's address, for the log
    dispatch::TimePoint readyAt{};           // the backup: when the show could begin
    dispatch::Timer readTimer;
    dispatch::Timer deadline;  // the handshake's, then the show's
    dispatch::Timer idle;      // since the last connection ended
};

// The timers and the refusal counter need a weak pointer to the link, which can be taken only once
// a shared_ptr owns it. They are therefore built here rather than in the constructor.
std::shared_ptr<BackupSenderReceiver> BackupSenderReceiver::make(Services services) {
    std::shared_ptr<BackupSenderReceiver> link(new BackupSenderReceiver(std::move(services)));
    std::weak_ptr<BackupSenderReceiver> weak = link;
    // The handlers hold the link weakly: a strong pointer would make the link own itself through
    // its own timers and never be destroyed.
    link->transfer_ = std::make_unique<Transfer>(
        link->services_.delegateQueue,
        [weak] {
            if (auto self = weak.lock()) self->readTimedOut(self->transfer_->connection);
        },
        [weak] {
            if (auto self = weak.lock()) self->deadlinePassed(self->transfer_->connection);
        });
    auto logRefusals = [weak](const RefusalReport& report) {
        auto self = weak.lock();
        // A first report carries its reason in full; later ones are condensed to a summary.
        if (!self) return;
        // On the console too: a partner address left at another machine's is the usual cause.
        const std::string line = report.first ? report.lastReason : refusalSummary(report, "sender", "senders");
        self->services_.console("[Error] " + line);
        self->services_.error(line);
    };
    // Timed on the heartbeat queue, so the delegate queue holds only what arrives.
    link->refusals_ = std::make_unique<RefusalCounter>(link->services_.heartbeatQueue, std::move(logRefusals));
    return link;
}

BackupSenderReceiver::BackupSenderReceiver(Services services) : services_(std::move(services)) {}

// No lock is needed, as callbacks hold only weak pointers and the last owner is gone. transfer_ is
// tested because it stays null until make() fills it.
BackupSenderReceiver::~BackupSenderReceiver() {
    if (receiveSocket_) receiveSocket_->close();
    if (sendSocket_) sendSocket_->close();
    if (backupSocket_) backupSocket_->close();
    if (transfer_ && transfer_->socket) transfer_->socket->close();
}

// Fields.

void BackupSenderReceiver::setDelegate(std::weak_ptr<BackupSenderReceiverDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Returns a strong pointer, so the delegate lives through the call made on it. The lock is
// released on return, which lets the delegate call back into this object without a deadlock.
std::shared_ptr<BackupSenderReceiverDelegate> BackupSenderReceiver::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::string BackupSenderReceiver::host() const {
    std::lock_guard lock(mutex_);
    return host_;
}

void BackupSenderReceiver::setHost(std::string host) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
}

std::string BackupSenderReceiver::interface() const {
    std::lock_guard lock(mutex_);
    return interface_;
}

void BackupSenderReceiver::setInterface(std::string name) {
    std::lock_guard lock(mutex_);
    interface_ = std::move(name);
}

std::optional<std::string> BackupSenderReceiver::primaryHost() const {
    std::lock_guard lock(mutex_);
    return primaryHost_;
}

std::optional<std::string> BackupSenderReceiver::trackedPartner() const {
    std::lock_guard lock(mutex_);
    return tracked_;
}

std::optional<std::string> BackupSenderReceiver::refusedSender() const {
    std::lock_guard lock(mutex_);
    return lastRefused_;
}

// Hearing the partner clears lastRefused_, so this holds while the latest sender was refused and
// the link is not alive.
bool BackupSenderReceiver::partnerNotHeard() const {
    std::lock_guard lock(mutex_);
    return lastRefused_ && state_ != BackupState::alive;
}

RunningMode BackupSenderReceiver::runningMode() const {
    std::lock_guard lock(mutex_);
    return runningMode_;
}

// Sets the mode and drops the sockets of the old one; start() has to open new ones. They are moved
// out under the lock and closed after it, so no close runs with mutex_ held. The heartbeat loop
// goes on and reads the new mode at its next tick.
void BackupSenderReceiver::setRunningMode(RunningMode mode) {
    std::shared_ptr<net::UdpSocket> receive, send;
    std::unique_ptr<net::TcpListener> listener;
    {
        std::lock_guard lock(mutex_);
        runningMode_ = mode;
        receive = std::move(receiveSocket_);
        send = std::move(sendSocket_);
        listener = std::move(backupSocket_);
    }
    if (receive) receive->close();
    if (send) send->close();
    if (listener) listener->close();
}

BackupState BackupSenderReceiver::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void BackupSenderReceiver::setState(BackupState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

BackupState BackupSenderReceiver::partnerState() const {
    std::lock_guard lock(mutex_);
    return partnerState_;
}

bool BackupSenderReceiver::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// A single or primary instance is active in every state: for a primary, failover means that the
// backup was lost. A backup is active only after it has taken over.
bool BackupSenderReceiver::isActive() const {
    if (runningMode() != RunningMode::backup) return true;
    return state() == BackupState::failover;
}

// Callers note the state before their work and call this after it, so several changes in between
// give at most one report, and none if the state ends where it began.
void BackupSenderReceiver::reportState(BackupState before) {
    const BackupState now = state();
    if (now == before) return;
    if (auto d = delegate()) d->applyBackupState(runningMode(), now);
}

// A unicast partner is the only sender heard. With a broadcast or unset partner address the
// first partner whose heartbeats come is tracked until it falls silent, and only it is heard
// meanwhile: no other host can push a show, reset a master or keep a backup from taking over.
// Anyone else is refused, with one line per new sender, at most one a second.
bool BackupSenderReceiver::heardFrom(const std::string& address, std::string_view what, bool heartbeat) {
    const std::string partner = host();
    const bool unicast = isUnicastAddress(partner);
    std::string expected;
    bool heard = false;
    bool log = false;
    {
        std::lock_guard lock(mutex_);
        if (unicast) {
            heard = address == partner;
            expected = "the partner is " + partner;
        } else {
            if (!tracked_ && heartbeat) tracked_ = address;
            heard = tracked_ && *tracked_ == address;
            expected = tracked_ ? "the partner heard is " + *tracked_ : "no partner is heard yet";
        }
        if (heard) {
            lastRefused_.reset();
        } else {
            lastRefused_ = address;
            // refused_ remembers the last kRefusedSenders distinct addresses, so a repeating
            // sender is passed to the counter once. When it is full the oldest goes, and that
            // sender would be logged anew.
            if (std::find(refused_.begin(), refused_.end(), address) == refused_.end()) {
                if (refused_.size() == kRefusedSenders) refused_.pop_front();
                refused_.push_back(address);
                log = true;
            }
        }
    }
    // Called after mutex_ is released, so the log handler can take its time without holding up the
    // fields.
    if (log) refusals_->refuse("Backup link", "Refused " + std::string(what) + " from " + address + "; " + expected);
    return heard;
}

// Starting.

bool BackupSenderReceiver::start() {
    const std::string name = interface();
    const RunningMode mode = runningMode();
    // Set before any socket opens, so the first heartbeat to arrive finds initialising and can
    // turn it into alive.
    setState(mode == RunningMode::single ? BackupState::none : BackupState::initialising);
    if (mode == RunningMode::single) return true;
    setRunningMode(mode);  // a start again replaces the sockets

    std::weak_ptr<BackupSenderReceiver> weak = weak_from_this();
    // A configured local address takes precedence over the interface, here and for the sockets
    // below.
    const std::string address = services_.localAddress.empty() ? interfaceAddress(name) : services_.localAddress;
    // Only a backup listens, as shows travel from primary to backup. A listener that fails is
    // logged but does not end the start: the heartbeats still run.
    if (mode == RunningMode::backup) {
        auto listener = std::make_unique<net::TcpListener>();
        const bool listening =
            listener
                ->listen(address, kTcpPort, services_.delegateQueue,
                         [weak](std::unique_ptr<net::TcpClient> connection, const net::Endpoint& from) {
                             if (auto self = weak.lock()) self->acceptTransfer(std::move(connection), from);
                         })
                .ok();
        services_.console(listening ? "Listening for File Transfers" : "[Error] Listening for File Transfers | FAILED");
        if (listening) {
            services_.info("Listening for File Transfers");
        } else {
            services_.error("Listening for File Transfers | FAILED");
        }
        std::lock_guard lock(mutex_);
        backupSocket_ = std::move(listener);
    }

    auto receive = std::make_shared<net::UdpSocket>();
    // In order of preference: the configured address, all interfaces when no name is set, or the
    // named interface.
    const bool bound = !services_.localAddress.empty() ? receive->bindToPortOnAddress(kPort, address).ok()
                       : name.empty()                  ? receive->bindToPortOnAllInterfaces(kPort).ok()
                                                       : receive->bindToPortOnInterface(kPort, name).ok();
    if (!bound) return false;
    // Read again because setRunningMode() may have been called from another thread since the first
    // read.
    if (runningMode() == RunningMode::single) return false;
    const bool receiving = receive
                               ->startReceiving(services_.delegateQueue,
                                                [weak](std::span<const std::uint8_t> bytes, const net::Endpoint& from) {
                                                    if (auto self = weak.lock()) self->handleHeartbeat(bytes, from);
                                                })
                               .ok();
    if (!receiving) return false;
    auto send = std::make_shared<net::UdpSocket>();
    // Port 0 lets the system pick the source port. The partner does not reply to it, as datagrams
    // are always addressed to kPort.
    if (!services_.localAddress.empty()) (void)send->bindToPortOnAddress(0, services_.localAddress);
    // The partner address may be a broadcast address (the default is).
    (void)send->enableBroadcast();

    bool first = false;
    {
        std::lock_guard lock(mutex_);
        receiveSocket_ = std::move(receive);
        sendSocket_ = std::move(send);
        // The loop reschedules itself for as long as the link lives, so it may be started only
        // once. A second loop would double both the heartbeats and the speed of the count.
        first = !running_;
        running_ = true;
    }
    if (first) services_.heartbeatQueue.async([weak] {
        if (auto self = weak.lock()) self->heartbeatLoop();
    });
    return true;
}

// Heartbeats.

void BackupSenderReceiver::heartbeatLoop() {
    // One tick, on the heartbeat queue: judge the partner's silence, send, report, count. With an
    // example limit of 3, the ticks after a heartbeat see 0, 1, 2 and 3, so the fourth one
    // declares failover.
    const BackupState before = state();
    const int limit = services_.fastNetwork && services_.fastNetwork() ? kFastLimit : kLimit;
    switch (runningMode()) {
    case RunningMode::primary:
        // Only alive can turn into failover: a partner that was never heard leaves the state at
        // initialising, however often the count reaches the limit.
        if (loopCounter_ == limit && state() == BackupState::alive) {
            services_.console("[Error] Backup has been lost");
            services_.error("Backup has been lost");
            setState(BackupState::failover);
        }
        sendPrimaryHeartbeat();
        break;
    case RunningMode::backup:
        if (loopCounter_ == limit && state() == BackupState::alive) {
            services_.console("[Error] Backup is now Master");
            services_.error("Backup is now Master");
            setState(BackupState::failover);
        }
        sendBackupHeartbeat();
        break;
    case RunningMode::single:
        break;
    }
    // The status line says so when the partner is refused: the state is reported again,
    // at most once a tick however many datagrams are refused.
    const bool notHeard = partnerNotHeard();
    // Skipped when the state changed in this tick, since reportState() below then tells the
    // delegate anyway.
    if (notHeard != reportedNotHeard_ && state() == before) {
        if (auto d = delegate()) d->applyBackupState(runningMode(), before);
    }
    reportedNotHeard_ = notHeard;
    reportState(before);
    if (loopCounter_ == limit) {
        // The partner fell silent: the next one heard is tracked in its place.
        std::lock_guard lock(mutex_);
        tracked_.reset();
    }
    // The limit can change between ticks with the network setting. The >= takes a count left above
    // a lowered limit back to 0, where == would let it climb on.
    loopCounter_ = loopCounter_ >= limit ? 0 : loopCounter_ + 1;
    // The next tick is scheduled in every mode, single included, where it sends nothing; a later
    // change of mode thus needs no new loop. The weak pointer ends the loop with the object.
    services_.heartbeatQueue.asyncAfter(kHeartbeatInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->heartbeatLoop();
    });
}

void BackupSenderReceiver::sendDatagram(std::uint8_t stateByte, const std::string& to) {
    // The copy keeps the socket object alive during the send even if setRunningMode() drops it
    // meanwhile. With no socket the send counts as failed and is logged.
    std::shared_ptr<net::UdpSocket> socket;
    {
        std::lock_guard lock(mutex_);
        socket = sendSocket_;
    }
    const auto datagram = backup::buildHeartbeat(stateByte);
    if (socket && socket->sendTo(datagram, to, kPort).ok()) return;
    services_.console("[Error] Failed to send backup heartbeat");
    services_.error("Failed to send backup heartbeat");
}

void BackupSenderReceiver::sendPrimaryHeartbeat() { sendDatagram(raw(state()), host()); }

void BackupSenderReceiver::sendBackupHeartbeat() {
    // The backup replies to the address learned from the primary's heartbeats, not to host_, and
    // stays silent until one has come.
    if (const std::optional<std::string> primary = primaryHost()) sendDatagram(raw(state()), *primary);
}

// The request travels in the place of the state byte, so the receiver has to test for it before
// reading the byte as a state.
void BackupSenderReceiver::sendResetRequest() { sendDatagram(backup::kResetRequest, host()); }

void BackupSenderReceiver::handleHeartbeat(std::span<const std::uint8_t> datagram, const net::Endpoint& from) {
    // A partner sending as fast as it can must not flood the log.
    const PeerTraffic peer;
    // The form is checked before the sender: a malformed datagram neither chooses a partner nor
    // counts as a refusal.
    const std::optional<std::uint8_t> byte = backup::validateHeartbeat(datagram);
    if (!byte) return;
    const bool reset = *byte == backup::kResetRequest;
    // A reset request is passed as no heartbeat, so it cannot make its sender the tracked partner.
    if (!heardFrom(from.address, reset ? "a reset request" : "a backup heartbeat", !reset)) return;
    const BackupState before = state();
    switch (runningMode()) {
    case RunningMode::backup: {
        if (*byte == backup::kResetRequest) {
            services_.info("Backup as Master - Request to reset to backup received");
            // The backup gives up its active role here. It becomes alive again with the primary's
            // next heartbeat, as after a start.
            setState(BackupState::initialising);
            break;
        }
        std::optional<std::string> previous;
        {
            std::lock_guard lock(mutex_);
            previous = primaryHost_;
            primaryHost_ = from.address;
        }
        if (previous && *previous != from.address)
            services_.info("Primary address changed from " + *previous + " to " + from.address);
        // The count belongs to the heartbeat queue, so it is changed there, and sync makes the
        // change visible before going on. mutex_ must not be held here: a tick waiting for it
        // would block the queue, and both would wait forever.
        services_.heartbeatQueue.sync([this] { loopCounter_ = 0; });
        // A backup in failover stays there although the primary is heard again. Only a reset
        // request takes it back, so two hosts do not swap roles by themselves.
        if (state() == BackupState::initialising) {
            services_.console("Connected to Primary");
            services_.info("Connected to Primary");
            setState(BackupState::alive);
        }
        break;
    }
    case RunningMode::primary: {
        const std::optional<BackupState> reported = backup::backupStateFromByte(*byte);
        if (!reported) return;
        // Handled on the change only, so repeated failover heartbeats do not notify the delegate
        // again. It returns before the count is reset: a backup acting as master does not keep the
        // primary's link alive.
        if (*reported == BackupState::failover) {
            if (partnerState() == BackupState::failover) return;
            if (auto d = delegate()) {
                services_.error("Detected Backup as Master");
                d->backupMasterDetected();
            }
            std::lock_guard lock(mutex_);
            partnerState_ = BackupState::failover;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Any state but failover stored here also lets a later failover be detected afresh.
            partnerState_ = *reported;
        }
        services_.heartbeatQueue.sync([this] { loopCounter_ = 0; });
        const BackupState own = state();
        if (own == BackupState::initialising) {
            setState(BackupState::alive);
        } else if (own == BackupState::failover) {
            services_.console("Backup has been restored");
            services_.info("Backup has been restored");
            setState(BackupState::alive);
        }
        break;
    }
    case RunningMode::single:
        break;
    }
    reportState(before);
}

// The show transfer. Everything below runs on the delegate queue except sendShow.

void BackupSenderReceiver::sendShow(const Settings& show) {
    // The show is archived on the caller's thread, so the queue works on finished bytes and never
    // touches the live settings. An empty frame means that none could be built; that is reported
    // below, once no other transfer is under way.
    std::optional<std::vector<std::uint8_t>> frame = backup::buildShowFrame(archiveShow(show));
    if (auto d = delegate()) d->presentTransferSheet();
    services_.delegateQueue.async([weak = weak_from_this(), frame = std::move(frame)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        Transfer& t = *self->transfer_;
        // Only the sheet is updated here. finishTransfer() would clear the frame and the busy flag
        // of the transfer already running.
        if (t.busy) {
            // One transfer at a time: the one under way goes on.
            self->updateTransferSheet(FileTransferStatus::couldNotConnect);
            return;
        }
        if (!frame) {
            self->updateTransferSheet(FileTransferStatus::transferFailed);
            return;
        }
        t.busy = true;
        t.frame = std::move(frame);
        self->connectTransfer(self->host());
    });
}

void BackupSenderReceiver::connectTransfer(std::string host) {
    Transfer& t = *transfer_;
    // Comes first because it raises the connection number: the value read further down is then the
    // new connection's own, and callbacks of the old one no longer match.
    disconnect();
    t.side = Transfer::Side::primary;
    t.readyForFile = false;
    t.handshake.clear();
    t.peer = host;
    auto socket = std::make_shared<net::TcpClient>();
    const std::string local = services_.localAddress.empty() ? interfaceAddress(interface()) : services_.localAddress;
    if (!local.empty()) socket->setLocalAddress(local);
    t.socket = socket;
    const std::uint64_t connection = t.connection;
    // Connecting waits for up to kConnectTimeout, so it runs on its own queue and leaves the
    // delegate queue free for heartbeats. The captured socket stays valid even if disconnect()
    // lets go of it.
    services_.connectQueue.async([weak = weak_from_this(), socket, host = std::move(host), connection] {
        const bool connected =
            socket->connect(host, kTcpPort, std::chrono::duration_cast<Milliseconds>(kConnectTimeout)).ok();
        auto self = weak.lock();
        if (!self) return;
        // The outcome goes back to the delegate queue, as transfer_ may be used only there. If the
        // connection was ended or replaced meanwhile, the number differs and the outcome is
        // dropped.
        self->services_.delegateQueue.async([weak, connected, connection] {
            auto link = weak.lock();
            if (!link || link->transfer_->connection != connection) return;
            if (connected) {
                link->transferConnected(connection);
            } else {
                link->disconnect();
                link->finishTransfer(FileTransferStatus::couldNotConnect);
            }
        });
    });
}

void BackupSenderReceiver::transferConnected(std::uint64_t connection) {
    updateTransferSheet(FileTransferStatus::connected);
    receiveOn(*transfer_->socket, connection);
    // The backup speaks first; one that accepts and stays silent must not hold the transfer.
    armRead();
    // The two timers bound different things: the read time-out starts anew with each piece that
    // arrives, while this deadline covers the whole handshake, so a peer sending a byte now and
    // then cannot stretch it.
    transfer_->deadline.scheduleOnce(kHandshakeDeadline);
}

void BackupSenderReceiver::acceptTransfer(std::unique_ptr<net::TcpClient> connection, const net::Endpoint& from) {
    if (!heardFrom(from.address, "a show transfer", false)) return;  // the connection closes here
    Transfer& t = *transfer_;
    // A new connection from the partner replaces one still open instead of being turned away.
    disconnect();
    // Nothing of an earlier connection carries over: bytes count as a show only after this
    // connection's own handshake.
    t.side = Transfer::Side::backup;
    t.readyForFile = false;
    t.transferComplete = false;
    t.handshake.clear();
    t.reader.reset();
    t.peer = from.address;
    t.socket = std::move(connection);
    if (auto d = delegate()) d->presentTransferSheet();
    // Receiving starts before the hello goes out, so the handlers are in place when the answer
    // comes.
    receiveOn(*t.socket, t.connection);
    if (!write(backup::messageBytes(BackupMessage::backupHello))) return;
    armRead();
    t.deadline.scheduleOnce(kHandshakeDeadline);
}

// The number is captured by value in both callbacks, which is how a late one is recognised after
// the transfer has moved on.
void BackupSenderReceiver::receiveOn(net::TcpClient& socket, std::uint64_t connection) {
    std::weak_ptr<BackupSenderReceiver> weak = weak_from_this();
    const auto started = socket.startReceiving(
        services_.delegateQueue,
        [weak, connection](std::span<const std::uint8_t> bytes) {
            if (auto self = weak.lock()) self->handleTransferData(bytes, connection);
        },
        [weak, connection](const net::TcpError& cause) {
            if (auto self = weak.lock()) self->transferDisconnected(cause, connection);
        });
    if (!started.ok()) {
        disconnect();
        finishTransfer(FileTransferStatus::transferFailed);
    }
}

void BackupSenderReceiver::handleTransferData(std::span<const std::uint8_t> bytes, std::uint64_t connection) {
    const PeerTraffic peer;
    Transfer& t = *transfer_;
    if (connection != t.connection || !t.socket) return;
    // Any arrival ends the current wait; the paths below that expect more bytes arm the timer
    // again.
    t.readTimer.cancel();
    if (t.transferComplete) return;  // the primary closes the connection next
    if (t.readyForFile) {
        handleShowBytes(bytes);
        return;
    }
    t.handshake.insert(t.handshake.end(), bytes.begin(), bytes.end());
    // TCP keeps no message borders, so pieces are gathered until they could hold a marker. A
    // gathered message may be longer than that and is handed on whole.
    if (t.handshake.size() < backup::kMarkerSize) {
        armRead();
        return;
    }
    // Moved into a local vector, because handling it can lead to finishTransfer(), which clears
    // t.handshake while the message is still referred to.
    const std::vector<std::uint8_t> message = std::move(t.handshake);
    t.handshake.clear();
    handleHandshake(message);
}

// Each side answers only the messages its peer sends; anything else, two messages at once
// among them, ends the transfer.
void BackupSenderReceiver::handleHandshake(std::span<const std::uint8_t> message) {
    // The messages in order: the backup's hello, the primary's hello, the backup's ready, the show
    // itself, the backup's confirmation.
    Transfer& t = *transfer_;
    if (t.side == Transfer::Side::primary) {
        if (backup::matchesBackupMarker(message, BackupMessage::backupHello)) {
            if (write(backup::messageBytes(BackupMessage::primaryHello))) armRead();
            return;
        }
        if (backup::matchesBackupMarker(message, BackupMessage::backupReady)) {
            // The show goes out in one write; its confirmation has the read time-out.
            t.deadline.cancel();
            updateTransferSheet(FileTransferStatus::authenticated);
            if (!t.frame) {
                disconnect();
                t.busy = false;
                return;
            }
            const std::vector<std::uint8_t> frame = std::move(*t.frame);
            // Moving the bytes out leaves the optional holding an empty vector, so reset() is
            // needed. An empty t.frame is the sign that the show has gone out, and the
            // confirmation below is accepted only then.
            t.frame.reset();
            if (!write(frame)) return;
            updateTransferSheet(FileTransferStatus::transferStarted);
            armRead();
            return;
        }
        // Only once the show has gone out: a confirmation before it is no success.
        if (!t.frame && backup::matchesBackupMarker(message, BackupMessage::backupReceivedFile)) {
            disconnect();
            finishTransfer(FileTransferStatus::transferComplete);
            return;
        }
    } else if (t.side == Transfer::Side::backup) {
        if (backup::matchesBackupMarker(message, BackupMessage::primaryHello)) {
            if (!write(backup::messageBytes(BackupMessage::backupReady))) return;
            // Set only after the ready message was written; from now on handleTransferData()
            // passes bytes to the show reader instead of the handshake.
            t.readyForFile = true;
            t.reader.reset();
            // The time allowed for the show counts from here, so a length that comes late uses up
            // part of it.
            t.readyAt = services_.delegateQueue.clock().now();
            // Until the length is known, the grace alone.
            t.deadline.scheduleOnce(kReadTimeout);
            armRead();
            return;
        }
    }
    disconnect();
    finishTransfer(FileTransferStatus::transferFailed);
}

void BackupSenderReceiver::handleShowBytes(std::span<const std::uint8_t> bytes) {
    Transfer& t = *transfer_;
    // Noted before the append, so that the deadline is set just once, by the piece that completes
    // the length.
    const bool lengthKnown = t.reader.expectedLength().has_value();
    const backup::ShowFrameReader::Progress progress = t.reader.append(bytes);
    if (!lengthKnown && progress != backup::ShowFrameReader::Progress::refused) armShowDeadline();
    switch (progress) {
    case backup::ShowFrameReader::Progress::needMore:
        // The read time-out catches a primary that falls silent; the deadline catches one that
        // keeps sending but too slowly.
        armRead();
        return;
    case backup::ShowFrameReader::Progress::refused:
        services_.error("Refused a show transfer: its length is 0 or above " + std::to_string(backup::kMaxShowLength) +
                        " bytes");
        disconnect();
        finishTransfer(FileTransferStatus::transferFailed);
        return;
    case backup::ShowFrameReader::Progress::complete:
        break;
    }
    // The show is decoded before anything is confirmed, so the primary is not told of success for
    // an archive that cannot be read.
    auto decoded = unarchiveShow(t.reader.takeArchive());
    if (!decoded.ok()) {
        services_.error("The show sent by the primary could not be read: " + decoded.error().errorDescription());
        disconnect();
        finishTransfer(FileTransferStatus::transferFailed);
        return;
    }
    std::shared_ptr<Settings> show = std::move(decoded).value();
    t.deadline.cancel();
    updateTransferSheet(FileTransferStatus::transferComplete);
    // Set before the write, because a failed write runs finishTransfer(), which clears the flag;
    // setting it afterwards would leave it on for a connection that has ended.
    t.transferComplete = true;
    (void)write(backup::messageBytes(BackupMessage::backupReceivedFile));
    // The show is complete and decoded by now, so it is applied even if the confirmation could not
    // be sent. The closure owns it, so it does not depend on the transfer's state.
    services_.main.asyncAfter(kApplyDelay, [weak = weak_from_this(), show = std::move(show)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->applyReceivedShow(show);
    });
}

void BackupSenderReceiver::transferDisconnected(const net::TcpError& cause, std::uint64_t connection) {
    Transfer& t = *transfer_;
    if (connection != t.connection || !t.socket) return;
    const bool complete = t.transferComplete;
    disconnect();
    // Both conditions are needed: a close by the peer before the show is complete is a failure,
    // and so is any other cause after it.
    if (cause.kind == net::TcpError::Kind::closedByPeer && complete) {
        // The primary closes once it has the confirmation; the show is the backup's now.
        t.transferComplete = false;
        t.readyForFile = false;
        return;
    }
    finishTransfer(FileTransferStatus::transferFailed);
}

void BackupSenderReceiver::readTimedOut(std::uint64_t connection) {
    // A missing socket means that the connection has already ended, and its outcome must not be
    // reported a second time.
    if (connection != transfer_->connection || !transfer_->socket) return;
    disconnect();
    finishTransfer(FileTransferStatus::transferFailed);
}

void BackupSenderReceiver::armShowDeadline() {
    Transfer& t = *transfer_;
    const std::optional<std::uint32_t> length = t.reader.expectedLength();
    if (!length) return;
    // At the 1 MiB a second named in the log, a show of 10485760 bytes gets 10 s on top of
    // kReadTimeout. The length is widened to 64 bits first: in 32 bits the product would overflow
    // from 4295 bytes on.
    const auto allowed = kReadTimeout + std::chrono::microseconds(std::uint64_t{*length} * 1'000'000 / kMinimumShowRate);
    const dispatch::Duration left = t.readyAt + allowed - services_.delegateQueue.clock().now();
    // If the time is already used up, the result is negative; zero makes the deadline due at once.
    t.deadline.scheduleOnce(std::max(left, dispatch::Duration::zero()));
}

void BackupSenderReceiver::deadlinePassed(std::uint64_t connection) {
    const PeerTraffic peer;
    Transfer& t = *transfer_;
    if (connection != t.connection || !t.socket) return;
    const std::string towards = (t.side == Transfer::Side::primary ? "to " : "from ") + t.peer;
    // readyForFile is set on the backup alone, so a primary can only end up in this branch; it
    // cancels the deadline before it sends the show.
    if (!t.readyForFile) {
        services_.error("Closed the show transfer " + towards + ": its handshake took longer than " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kHandshakeDeadline).count()) +
                        " s");
    } else if (const std::optional<std::uint32_t> length = t.reader.expectedLength()) {
        services_.error("Closed the show transfer " + towards + ": " + groupedCount(t.reader.received()) + " of " +
                        groupedCount(*length) + " bytes came, slower than 1 MiB a second");
    } else {
        services_.error("Closed the show transfer " + towards + ": the show's length did not come within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kReadTimeout).count()) + " s");
    }
    disconnect();
    finishTransfer(FileTransferStatus::transferFailed);
}

// On failure the connection is already closed and the failure reported, so a caller that gets
// false only has to return; arming a timer or reporting again would act on an ended transfer.
bool BackupSenderReceiver::write(std::span<const std::uint8_t> bytes) {
    Transfer& t = *transfer_;
    if (t.socket && t.socket->write(bytes, kWriteTimeout).ok()) return true;
    disconnect();
    finishTransfer(FileTransferStatus::transferFailed);
    return false;
}

void BackupSenderReceiver::armRead() {
    transfer_->readTimer.scheduleOnce(kReadTimeout);
}

// Ends the current connection without a report; its late callbacks are dropped.
void BackupSenderReceiver::disconnect() {
    Transfer& t = *transfer_;
    t.readTimer.cancel();
    t.deadline.cancel();
    // May be called with no connection open. The idle timer starts only when a socket was really
    // closed, so freed memory is released some time after the last transfer.
    if (t.socket) {
        t.socket->close();
        t.idle.scheduleOnce(kIdleRelease);
    }
    t.socket.reset();
    // Raised even when there was no socket, so whoever opens a connection next gets a number that
    // no earlier callback carries.
    ++t.connection;
}

// Clears what the transfer held and reports its outcome, but does not close the socket: callers
// run disconnect() first. busy is cleared before the delegate is told, so the link is ready for
// another show by then.
void BackupSenderReceiver::finishTransfer(FileTransferStatus status) {
    Transfer& t = *transfer_;
    t.frame.reset();
    t.readyForFile = false;
    t.reader.reset();
    t.handshake.clear();
    t.transferComplete = false;
    t.busy = false;
    updateTransferSheet(status);
}

void BackupSenderReceiver::updateTransferSheet(FileTransferStatus status) {
    if (auto d = delegate()) d->updateTransferSheet(status);
}

}  // namespace pelomar
