#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}

// One support point of a conversion's value curve: an input position and the output wanted
// there. For a distance conversion `inputX` is the distance.
class MapPoint : public archive::Archivable {
public:
    // The four values read together, under one lock.
    struct Values {
        double inputX = 0;
        double inputY = 0;
        double inputZ = 0;
        double output = 0;
        friend bool operator==(const Values&, const Values&) = default;
    };

    // A new identifier, every value 0.
    MapPoint();
    MapPoint(double inputX, double inputY, double inputZ, double output);
    MapPoint(const MapPoint&) = delete;
    MapPoint& operator=(const MapPoint&) = delete;

    Uuid identifier() const;
    double inputX() const;
    double inputY() const;
    double inputZ() const;
    double output() const;
    Values values() const;

    // Points are shared by reference and edited in place, so the engine's copies of the
    // curves watch this one count of every point edit in the process.
    static std::uint64_t editCount();

    // No change line: the conversion logs a change of its list as a whole.
    void setInputX(double value);
    void setInputY(double value);
    void setInputZ(double value);
    void setOutput(double value);

    // The same four values under a new identifier.
    std::shared_ptr<MapPoint> copy() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // Never fails: without a readable identifier the point gets a new one.
    static std::shared_ptr<MapPoint> decode(archive::KeyedUnarchiver& coder);

private:
    MapPoint(const Uuid& identifier, Values values);

    mutable PThreadMutex mutex;
    Uuid _identifier;
    double _inputX = 0;
    double _inputY = 0;
    double _inputZ = 0;
    double _output = 0;
};

using MapPointList = std::vector<std::shared_ptr<MapPoint>>;

}  // namespace pelomar
