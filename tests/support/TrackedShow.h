#pragma once

// The program offscreen on a show that a PosiStageNet tracker drives: events processed
// while a test waits, the fuzz corpus's datagrams, and the working copy of such a show.

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/FileIO.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"

namespace pelomar::test {

using TrackerDatagram = std::vector<std::uint8_t>;

template <typename Done>
bool processEventsUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Asks the program to terminate and runs the event loop until it quits, 20 s at the most.
template <typename Application>
void terminateAndRun(Application& application) {
    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guard.start(20000);
    QCoreApplication::exec();
}

// The level of a 1-based slot in an sACN data packet with the null start code; none for
// another start code or a shorter packet.
inline std::optional<int> levelAt(const std::vector<std::uint8_t>& packet, std::size_t slot) {
    constexpr std::size_t kStartCode = 125;
    if (packet.size() <= kStartCode + slot || packet[kStartCode] != 0) return std::nullopt;
    return packet[kStartCode + slot];
}

inline TrackerDatagram seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Output starts by itself; a PosiStageNet input on `port`, one sACN output system, one
// coordinate on the datagram's tracker and one conversion on it whose every corner is 200,
// so its level does not depend on where the tracker stands, sending on `universe` slot 1.
// `more` adds to the show before it is written into `folder`.
inline std::shared_ptr<Conversion> writeTrackedShow(const std::filesystem::path& folder, const TrackerDatagram& datagram,
                                                    std::uint16_t port, std::int64_t universe, bool enabled,
                                                    const std::function<void(Settings&, Conversion&)>& more = {}) {
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    show.setAutoStart(true);
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    psn->setPorts({port});
    psn->setEnabled(true);
    setShowInputSystems(show, {psn});
    auto system = std::make_shared<OutputSystem_SACN>();
    system->setEnabled(true);
    show.setOutputSystems({system});
    const PacketConversionResult parsed = parsePSN2Packet(datagram);
    EXPECT_TRUE(parsed.hasInputs());
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    if (parsed.hasInputs()) coordinate->setXIdentifier(parsed.inputs.front().identifier);
    coordinate->setXVariableIdentifier("X");
    setShowCoordinates(show, {coordinate});
    auto conversion = std::make_shared<Conversion>(false);
    for (int k = 0; k < Conversion::kOutputCornerCount; ++k) conversion->setOutputCorner(k, 200);
    conversion->setBit16(false);
    conversion->setEnabled(enabled);
    conversion->setCoordinateIdentifier(1);
    conversion->setCoordinateIdentifierRunning(1);
    conversion->setOutputUniverse(universe);
    conversion->setOutputAddress(1);
    if (more) more(show, *conversion);
    show.setConversions({conversion});
    show.rootGroup()->setChildren({conversion->identifier()});
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(replaceFile(folder / "Settings.pmf", archiveShow(show)));
    return conversion;
}

}  // namespace pelomar::test
