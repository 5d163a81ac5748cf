#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ConversionKinds.h"
#include "model/OutputSlotActivity.h"
#include "model/OutputSystemType.h"

namespace pelomar {

class Conversion;

// The output caches of the running network: they hold the OSC and UDP conversions.
class ConversionOutputCaches {
public:
    virtual ~ConversionOutputCaches() = default;
    // Into (out of) the cache of the conversion's output-system type; both ask the display
    // for a full refresh.
    virtual void add(const std::shared_ptr<Conversion>& conversion) = 0;
    virtual void remove(const std::shared_ptr<Conversion>& conversion) = 0;
    // Rebuilds the conversion's message from its current template.
    virtual void refresh(const std::shared_ptr<Conversion>& conversion) {
        remove(conversion);
        add(conversion);
    }
};

// What the conversion output operations ask of the engines: the sACN engine in use (the
// default hub or the package-based service, chosen once per run), the output caches and the
// fade engine. The network runtime implements it; registrations are counted per universe,
// so an implementation whose networking is stopped must not keep counts made meanwhile.
// Every call returns at once; the work happens on the engines' own queues.
class ConversionOutputEngine {
public:
    virtual ~ConversionOutputEngine() = default;

    // The highest universe the slot calls accept (63999 in both engines).
    virtual std::int64_t lastSlotUniverse() const = 0;
    // One more (one less) registration of each listed universe, receiving or sending.
    virtual void addInputUniverses(std::span<const std::uint16_t> universes) = 0;
    virtual void removeInputUniverses(std::span<const std::uint16_t> universes) = 0;
    virtual void addOutputUniverses(std::span<const std::uint16_t> universes) = 0;
    virtual void removeOutputUniverses(std::span<const std::uint16_t> universes) = 0;
    // The listed universes deliver all their levels again.
    virtual void requestAllLevels(std::span<const std::uint16_t> universes) = 0;
    // The conversion takes the slot (and the next one when 16-bit) into per-slot priority or
    // lets go of it, levels kept. A slot stays active while some conversion holds it: the
    // engine, not the caller, knows who else writes it.
    virtual void setOutputSlotsActive(const Conversion& conversion, std::int64_t address, std::int64_t universe,
                                      bool bit16, bool active) = 0;
    // The same for each, in order; an engine may take them all in one turn of its queue.
    virtual void setOutputSlotsActivity(std::span<const OutputSlotClaim> claims) {
        for (const OutputSlotClaim& claim : claims)
            setOutputSlotsActive(*claim.owner, claim.activity.address, claim.activity.universe, claim.activity.bit16,
                                 claim.activity.active);
    }
    // The conversion lets go; the slots no other conversion holds go inactive at level 0.
    // The engine checks the slot itself.
    virtual void releaseOutputAddress(const Conversion& conversion, std::int64_t address, std::int64_t universe,
                                      bool bit16) = 0;
    // Present from networking start until teardown.
    virtual ConversionOutputCaches* outputCaches() = 0;
    // Whether a fade of the conversion holds it (asked on the fade engine's queue).
    virtual bool hasActiveFade(const Conversion& conversion) = 0;
};

// Half-open band of control levels, [lower, upper).
struct ControlLevelRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    bool contains(std::int64_t level) const { return level >= lower && level < upper; }
    friend bool operator==(const ControlLevelRange&, const ControlLevelRange&) = default;
};

// Output address 9999 and above: no DMX slot.
bool isVirtual(const Conversion& conversion);
inline constexpr std::int64_t kNoOutputAddress = 9999;
// An output address computed from the console patch (channel address plus parameter
// offset): itself when it is a slot of the universe, up to 511 when 16-bit (the fine byte
// takes the next slot), or when it marks no slot (9999 and above); none when it falls
// outside.
std::optional<std::int64_t> checkedOutputAddress(std::int64_t address, bool bit16);
// The universes the conversion needs to receive: the control universe (desk control on),
// the coordinate-override universe, the output universe (real address); 0 is no universe.
std::vector<std::uint16_t> sacnUniverses(const Conversion& conversion);
// The output universe when the conversion sends sACN from a slot of 1...63999 and 1...512;
// an unaddressed conversion has no universe to send on.
std::vector<std::uint16_t> sacnOutputUniverses(const Conversion& conversion);
bool hasSACNOutputSlot(const Conversion& conversion);
// controlRange n up to 23 gives 10n ..< 10n + 10, above that 240 ..< 256.
ControlLevelRange controlLevelRange(const Conversion& conversion);
// The DMX level of a value for the conversion's output width: rounded half away from zero,
// negative and non-finite values 0, at most 255 (65535 when 16-bit).
std::int64_t roundedOutputValue(const Conversion& conversion, double value);
// Received levels of one universe (slot 1 first) into the conversion's monitor: the
// coordinate-override value and the desk-control level.
void updateMonitorLevels(const Conversion& conversion, std::int64_t universe, std::span<const std::uint8_t> levels);
// The console address that sneaks the conversion's parameter to `value` over `time`
// seconds.
std::string sneakCommandAddress(const Conversion& conversion, double value, double time);

// Keeps a conversion's engine registrations in step with its fields. The universe lists are
// taken before and after each change and only their difference is registered or removed,
// so every universe's count stays the number of conversions that use it, whatever changes.
// Runs on the caller's thread (the main thread for editors, the networking thread at start
// and stop).
class ConversionOutput {
public:
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;

    // `engine` may be null (no network runtime): only the conversions change then.
    explicit ConversionOutput(ConversionOutputEngine* engine);

    bool outputAllowed(const Conversion& conversion) const;

    // Registers the conversion's current output; lowers changesInProgress.
    void pushOutput(const std::shared_ptr<Conversion>& conversion) const;
    // pushOutput for each, the show's active outputs gathered once for all of them.
    void pushOutputs(const ConversionList& conversions) const;
    // Raises changesInProgress and takes the output registration away.
    void releaseOutput(const std::shared_ptr<Conversion>& conversion) const;

    // Changes one universe/address pair (with its change lines), then re-registers and asks
    // for the new universe's levels.
    void reassign(const std::shared_ptr<Conversion>& conversion, AddressType addressType, std::int64_t universe,
                  std::int64_t address) const;
    // Changes the output kind; switching to sACN turns integer output on, and an
    // unaddressed conversion is reported instead of registered. The same kind does nothing.
    void reassign(const std::shared_ptr<Conversion>& conversion, OutputSystemType type) const;
    // Switches desk control; the same value does nothing.
    void reassign(const std::shared_ptr<Conversion>& conversion, bool deskControl) const;
    // Any other edit that affects where or whether the conversion outputs: release, the
    // edit, the registration difference, push.
    void change(const std::shared_ptr<Conversion>& conversion, const std::function<void()>& edit) const;
    // The conversion leaves the show: its output and universe registrations go.
    void removeRegistrations(const std::shared_ptr<Conversion>& conversion) const;

private:
    struct Registrations {
        std::vector<std::uint16_t> input;
        std::vector<std::uint16_t> output;
    };
    static Registrations registrationsOf(const Conversion& conversion);
    void applyDifference(const Registrations& before, const Registrations& after) const;
    bool isValidSlot(std::int64_t address, std::int64_t universe, bool bit16) const;

    ConversionOutputEngine* engine_;
};

}  // namespace pelomar
