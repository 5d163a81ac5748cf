#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class CaptureSet;
class Channel;
class Fixture;
enum class CaptureSetTarget : int;

enum class ConsoleType : int { eos = 0 };

struct ConsoleTypeRow {
    std::string_view title;
    ConsoleType type;
    std::uint16_t port;
};

const std::array<ConsoleTypeRow, 1>& consoleTypeTable();
std::optional<ConsoleType> consoleTypeWithRawValue(std::int64_t raw);
std::string_view title(ConsoleType type);
std::uint16_t port(ConsoleType type);

// How OSC packets are framed on the console link's TCP stream.
enum class OSCStreamFraming : int { PLH = 0, SLIP = 1 };

struct OSCStreamFramingRow {
    std::string_view title;
    OSCStreamFraming type;
};

// Row order equals raw-value order: the OSC-version menu maps a position back by raw value.
const std::array<OSCStreamFramingRow, 2>& oscStreamFramingTable();
std::optional<OSCStreamFraming> oscStreamFramingWithRawValue(std::int64_t raw);
std::string_view title(OSCStreamFraming framing);
std::size_t indexOf(OSCStreamFraming framing);

class Console;

// Windows that show the console's sneak time or auto-capture switch. Called on the main thread.
class ConsoleObserver {
public:
    virtual ~ConsoleObserver() = default;
    virtual void consoleAutoCaptureChanged(Console& console) = 0;
    virtual void consoleSneakTimeChanged(Console& console) = 0;
};

// The show's lighting console: link settings, sneak time, two switches and its patch
// (fixture types, channels, capture sets).
class Console : public archive::Archivable {
public:
    using FixtureList = std::vector<std::shared_ptr<Fixture>>;
    using ChannelList = std::vector<std::shared_ptr<Channel>>;
    using CaptureSetList = std::vector<std::shared_ptr<CaptureSet>>;

    static constexpr std::string_view kDefaultHostname = "10.101.0.1";
    static constexpr std::string_view kDefaultOSCUser = "99";
    static constexpr std::int64_t kDefaultSneakTime = 500;

    Console();

    Uuid identifier() const;
    ConsoleType consoleType() const;
    std::string hostname() const;
    OSCStreamFraming oscStreamFraming() const;
    FixtureList fixtures() const;
    ChannelList channels() const;
    CaptureSetList captureSets() const;
    std::string oscUser() const;
    std::int64_t sneakTime() const;  // milliseconds
    bool subscribeForChanges() const;
    bool autoCapture() const;

    // The console's own setters only store; they write no change line.
    void setIdentifier(Uuid identifier);
    void setConsoleType(ConsoleType type);
    void setHostname(std::string hostname);
    void setOSCStreamFraming(OSCStreamFraming framing);
    void setFixtures(FixtureList fixtures);
    void setChannels(ChannelList channels);
    void setCaptureSets(CaptureSetList captureSets);
    void setOSCUser(std::string oscUser);
    void setSneakTime(std::int64_t milliseconds);
    void setSubscribeForChanges(bool subscribe);
    void setAutoCapture(bool autoCapture);

    // Seconds, always with a fractional part: 500 gives "0.5", 1000 "1.0".
    std::string sneakTimeText() const;

    // The channel list that the capture sets of kind `target` agree on for `targetNumber`:
    // empty when none or when two differ.
    std::vector<std::int64_t> channels(CaptureSetTarget target, std::string_view targetNumber) const;

    // Main thread only. Observers are held weakly and never removed explicitly; a gone one
    // is dropped at the next notification.
    void addObserver(const std::shared_ptr<ConsoleObserver>& observer);
    void notifyAutoCaptureChanged();
    void notifySneakTimeChanged();

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // "identifier", "fixtures" and "channels" are required; otherwise nullptr, coder failed.
    static std::shared_ptr<Console> decode(archive::KeyedUnarchiver& coder);

private:
    template <typename Call>
    void notify(Call call);

    mutable PThreadMutex mutex;
    std::map<const ConsoleObserver*, std::weak_ptr<ConsoleObserver>> observations;  // main thread only
    Uuid _identifier;
    ConsoleType _consoleType = ConsoleType::eos;
    std::string _hostname{kDefaultHostname};
    OSCStreamFraming _oscStreamFraming = OSCStreamFraming::SLIP;
    FixtureList _fixtures;
    ChannelList _channels;
    CaptureSetList _captureSets;
    std::string _oscUser{kDefaultOSCUser};
    std::int64_t _sneakTime = kDefaultSneakTime;
    bool _subscribeForChanges = false;
    bool _autoCapture = false;
};

}  // namespace pelomar
