/*
 * Checks how an OutputSystem turns destinations text into entries, and entries into the senders to
 * open, and how its settings are limited, logged and archived. Text is parsed into an optional
 * interface number, an address and an optional port; senderDestinations then fills the gaps from
 * the system's port and chosen interfaces and drops repeats. Values that give no usable sender are
 * reported only at that step. The archive tests write hand-made records to show what missing keys
 * read as, and the sACN subclass adds its priorities and switches.
 */
#include "model/OutputSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/archive/ClassRegistry.h"
#include "model/ArchiveRecord.h"
#include "model/Device.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using Destination = OutputSystem::Destination;
using SenderDestination = OutputSystem::SenderDestination;

// Makes six interfaces whose identifiers run from 0 to 5 like their positions. Each call gives new
// objects, so a test can name some of them without touching another list.
std::vector<std::shared_ptr<DeviceInterface>> defaultInterfaces() {
    std::vector<std::shared_ptr<DeviceInterface>> interfaces;
    for (std::int64_t identifier = 0; identifier < 6; ++identifier) {
        interfaces.push_back(DeviceInterface::makeDefault(identifier));
    }
    return interfaces;
}

// Finds the text anywhere inside a line, so neither the rest of the line nor the order of the
// lines matters.
bool containsLine(const std::vector<std::string>& messages, std::string_view text) {
    return std::any_of(messages.begin(), messages.end(),
                       [text](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(OutputSystem, ParsesDestinationsText) {
    const std::optional<std::int64_t> none;
    struct Case {
        std::string_view text;
        std::vector<Destination> expected;
    };
    const Case cases[] = {
        {"255.255.255.255", {{none, "255.255.255.255", none}}},
        {"10.0.0.5:8000", {{none, "10.0.0.5", 8000}}},
        {"2:10.0.0.5", {{2, "10.0.0.5", none}}},
        {"2:10.0.0.5:9000", {{2, "10.0.0.5", 9000}}},
        {"10.0.0.5, 10.0.0.6", {{none, "10.0.0.5", none}, {none, "10.0.0.6", none}}},
        {"10.0.0.5 10.0.0.5", {{none, "10.0.0.5", none}, {none, "10.0.0.5", none}}},
        // Out-of-range ports and prefixes are not part of the entry; the address stays.
        {"10.0.0.5:70000", {{none, "10.0.0.5", none}}},
        {"10.0.0.5:0", {{none, "10.0.0.5", none}}},
        {"0:10.0.0.5", {{none, "10.0.0.5", none}}},
        {"7:10.0.0.5", {{none, "10.0.0.5", none}}},
        // An entry with a port does not swallow the one after it.
        {"10.0.0.5:8000, 10.0.0.6", {{none, "10.0.0.5", 8000}, {none, "10.0.0.6", none}}},
        {"10.0.0.5:8000 3:10.0.0.6:9000", {{none, "10.0.0.5", 8000}, {3, "10.0.0.6", 9000}}},
        {"send to 10.0.0.5.", {{none, "10.0.0.5", none}}},
        // Octets written with leading zeros are read as decimal and sent as the socket layer
        // writes them.
        {"010.000.0.01:8000", {{none, "10.0.0.1", 8000}}},
        // A bad octet is no address, not a shorter one.
        {"10.0.0.256", {}},
        {"256.1.1.1", {}},
        {"console.local", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutputSystem::parseDestinations(c.text), c.expected);
    }
}

TEST(OutputSystem, ExpandsDestinationsIntoSenders) {
    test::LogFolderFixture log;
    OutputSystem system;
    system.setPort(3002);

    // The default: one unbound sender on the system's port.
    EXPECT_EQ(system.senderDestinations(defaultInterfaces()),
              (std::vector<SenderDestination>{{std::nullopt, "255.255.255.255", 3002}}));

    std::vector<std::shared_ptr<DeviceInterface>> interfaces = defaultInterfaces();
    interfaces[1]->setInterface("eth1");
    interfaces[2]->setInterface("eth1");
    interfaces[3]->setInterface("eth3");
    system.setInterfaceIdentifiers({1, 2});
    // The first two entries have no number and go out on both chosen interfaces, 1 and 2. The last
    // two name interfaces 3 and 4 themselves, which need not be among the chosen ones. Only the
    // second entry has its own port; the others use 3002.
    ASSERT_TRUE(system.applyDestinationsText("10.0.0.5 10.0.0.5:9000 3:10.0.0.7 4:10.0.0.8"));
    const std::vector<SenderDestination> expected{
        // Two interfaces of one name and two equal entries give one sender.
        {"eth1", "10.0.0.5", 3002},
        {"eth1", "10.0.0.5", 9000},
        {"eth3", "10.0.0.7", 3002},
        // A numbered interface without a name is bound to the empty name, not left unbound.
        {"", "10.0.0.8", 3002},
    };
    EXPECT_EQ(system.senderDestinations(interfaces), expected);
    // An empty device name and no device name are different senders, and the hash has to keep them
    // apart as well.
    EXPECT_NE(OutputSystem::SenderDestinationHash{}({"", "10.0.0.8", 3002}),
              OutputSystem::SenderDestinationHash{}({std::nullopt, "10.0.0.8", 3002}));

    // No chosen interface: entries without a number make no sender.
    system.setInterfaceIdentifiers({});
    // Only the entries numbered 3 and 4 are left, because they bring their own interface.
    EXPECT_EQ(system.senderDestinations(interfaces).size(), 2u);
}

TEST(OutputSystem, SkipsSendersItCannotBuildWithALogLine) {
    test::LogFolderFixture log;
    OutputSystem system;
    system.setType(OutputSystemType::udp);
    // Each entry meets a different rule: the first asks for interface 5 in a list of two, the
    // second falls back on the system's bad port, and the third has its own port 4000 and is the
    // only one to give a sender.
    ASSERT_TRUE(system.applyDestinationsText("5:10.0.0.5 10.0.0.6 10.0.0.7:4000"));
    // A device list shorter than the interface number.
    const std::vector<std::shared_ptr<DeviceInterface>> two{DeviceInterface::makeDefault(0),
                                                            DeviceInterface::makeDefault(1)};
    // The setter takes the value as it is; the range is checked when the senders are made, and an
    // entry with its own port is not affected.
    system.setPort(70000);
    EXPECT_EQ(system.senderDestinations(two),
              (std::vector<SenderDestination>{{std::nullopt, "10.0.0.7", 4000}}));
    const std::vector<std::string> messages = log.messages();
    EXPECT_TRUE(containsLine(messages, "[Network] UDP Output: no device interface 5 for 10.0.0.5, no sender"));
    EXPECT_TRUE(containsLine(messages, "[Network] UDP Output: port 70000 for 10.0.0.6 is out of range, no sender"));
}

TEST(OutputSystem, KeepsStoredDestinationsWhenTheTextHasNoEntry) {
    test::LogFolderFixture log;
    OutputSystem system;
    ASSERT_TRUE(system.applyDestinationsText("10.0.0.5"));
    // Text without any address returns false and must leave both the stored text and the parsed
    // entries as they were, or a typing mistake would wipe a working output.
    EXPECT_FALSE(system.applyDestinationsText("console.local"));
    EXPECT_EQ(system.destinationsString(), "10.0.0.5");
    EXPECT_EQ(system.destinations(), (std::vector<Destination>{{std::nullopt, "10.0.0.5", std::nullopt}}));
}

TEST(OutputSystem, WritesChangeLinesBeforeStoring) {
    test::LogFolderFixture log;
    OutputSystem system;
    // The type comes first because the change lines that follow begin with its name.
    system.setType(OutputSystemType::osc);
    system.setRate(25);
    system.setInterfaceIdentifiers({0, 2});
    system.setEnabled(true);
    const std::vector<std::string> messages = log.messages();
    EXPECT_TRUE(containsLine(messages, "[OutputSystem] OSC : Rate : \"25\""));
    EXPECT_TRUE(containsLine(messages, "[OutputSystem] OSC : InterfaceIdentifier : \"[0, 2]\""));
    EXPECT_TRUE(containsLine(messages, "[OutputSystem] OSC : Enabled : \"true\""));
    // The subclass logs as sACN without a call to setType, so it starts with its own type.
    OutputSystem_SACN sacn;
    sacn.setPort(0);
    EXPECT_TRUE(containsLine(log.messages(), "[OutputSystem] sACN : Port : \"0\""));
}

TEST(OutputSystem, KeepsTheRateInsideTheWindowsRange) {
    test::LogFolderFixture log;
    struct Case {
        std::int64_t stored;
        std::int64_t read;
    };
    // Zero and negative rates become 50, rates above 10000 are cut to 10000, and the limits
    // themselves pass. The loop runs each value through both ways in, an archived record and the
    // setter, since they must agree.
    const Case cases[] = {{0, 50}, {-5, 50}, {1, 1}, {25, 25}, {10000, 10000}, {20000, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        auto record = test::record("Pelomar.OutputSystem", [&c](archive::KeyedArchiver& coder) {
            coder.encodeInteger("type", 0);
            coder.encodeString("destinations", "10.0.0.5");
            coder.encodeInteger("rate", c.stored);
        });
        auto read = test::readBack<OutputSystem>(archive::KeyedArchiver::archivedData(*record));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ((*read)->rate(), c.read);
        OutputSystem edited;
        edited.setRate(c.stored);
        EXPECT_EQ(edited.rate(), c.read);
    }
}

TEST(OutputSystem, RoundTripsThroughTheArchive) {
    test::LogFolderFixture log;
    OutputSystem_SACN system;
    // One entry has a number and a port and the other has neither, so the round trip covers set
    // and empty optional fields.
    ASSERT_TRUE(system.applyDestinationsText("2:10.0.0.9:6000, 10.0.0.10"));
    system.setPort(5568);
    system.setRate(40);
    system.setInterfaceIdentifiers({3, 1});
    system.setEnabled(true);
    system.setPriority(120);
    system.setPerSlotPriority(90);
    system.setMerge(true);
    system.setBackupHigherPriority(false);

    auto read = test::roundTrip<OutputSystem_SACN>(system);
    ASSERT_TRUE(read.ok());
    const OutputSystem_SACN& copy = **read;
    EXPECT_EQ(copy.type(), OutputSystemType::sAcn);
    EXPECT_EQ(copy.destinationsString(), "2:10.0.0.9:6000, 10.0.0.10");
    EXPECT_EQ(copy.destinations(), system.destinations());
    EXPECT_EQ(copy.port(), 5568);
    EXPECT_EQ(copy.rate(), 40);
    EXPECT_EQ(copy.interfaceIdentifiers(), (std::vector<std::int64_t>{3, 1}));
    EXPECT_TRUE(copy.enabled());
    // Reading back an enabled system does not start it.
    EXPECT_FALSE(copy.started());
    EXPECT_EQ(copy.priority(), 120);
    EXPECT_EQ(copy.perSlotPriority(), 90);
    EXPECT_TRUE(copy.merge());
    EXPECT_FALSE(copy.backupHigherPriority());

    // Older readers take the first destination's address and the first interface.
    std::optional<std::string> destinationIP;
    std::int64_t interfaceIdentifier = -1;
    archive::ClassRegistry registry;
    // Registers a reader of its own under the system's class name to see the raw keys that the
    // archive holds. It returns an empty record because the unarchiver needs an object for the
    // root. The -1 set above would show that this reader never ran.
    registry.registerClass("Pelomar.OutputSystem_SACN", [&](archive::KeyedUnarchiver& coder) {
        destinationIP = coder.decodeString("destinationIP");
        interfaceIdentifier = coder.decodeInteger("interfaceIdentifier");
        return std::make_shared<test::ArchiveRecord>("Pelomar.OutputSystem_SACN", [](archive::KeyedArchiver&) {});
    });
    ASSERT_TRUE(archive::KeyedUnarchiver::unarchiveRoot(archive::KeyedArchiver::archivedData(system), registry));
    EXPECT_EQ(destinationIP, "10.0.0.9");
    EXPECT_EQ(interfaceIdentifier, 3);
    // The other direction: a record with only the single address and single interface must fill
    // the text, the parsed entries and the interface list. Its missing rate reads as 50.
    auto plain = test::record("Pelomar.OutputSystem", [](archive::KeyedArchiver& coder) {
        coder.encodeInteger("type", 1);
        coder.encodeString("destinationIP", "10.0.0.10");
        coder.encodeInteger("interfaceIdentifier", 3);
    });
    auto fromIP = test::readBack<OutputSystem>(archive::KeyedArchiver::archivedData(*plain));
    ASSERT_TRUE(fromIP.ok());
    EXPECT_EQ((*fromIP)->destinationsString(), "10.0.0.10");
    EXPECT_EQ((*fromIP)->destinations().size(), 1u);
    EXPECT_EQ((*fromIP)->interfaceIdentifiers(), (std::vector<std::int64_t>{3}));
    EXPECT_EQ((*fromIP)->rate(), 50);
}

TEST(OutputSystem, ReadsOlderRecordsWithTheirDefaults) {
    test::LogFolderFixture log;
    // Holds only a type and an address, so each value checked below is what a missing key reads
    // as.
    auto bare = test::record("Pelomar.OutputSystem_SACN", [](archive::KeyedArchiver& coder) {
        coder.encodeInteger("type", 2);
        coder.encodeString("destinationIP", "10.0.0.1");
    });
    auto read = test::readBack<OutputSystem_SACN>(archive::KeyedArchiver::archivedData(*bare));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ((*read)->priority(), 0);
    EXPECT_EQ((*read)->perSlotPriority(), 150);
    EXPECT_FALSE((*read)->merge());
    // A new system takes over higher; one read without the key does not.
    EXPECT_FALSE((*read)->backupHigherPriority());
    EXPECT_TRUE(OutputSystem_SACN().backupHigherPriority());
    // Without a stored interface the list is not empty but holds interface 0; an empty list would
    // give entries without a number no sender.
    EXPECT_EQ((*read)->interfaceIdentifiers(), (std::vector<std::int64_t>{0}));
    EXPECT_EQ((*read)->port(), 0);
}

TEST(OutputSystem, AppliesAdditionalSettings) {
    test::LogFolderFixture log;
    OutputSystem_SACN system;
    ASSERT_EQ(system.additionalSettings().size(), 4u);
    EXPECT_EQ(system.additionalSettings()[3].key, "Backup takes over at higher Priority");
    // The plain system offers no settings of this kind; the four belong to the sACN subclass.
    EXPECT_TRUE(OutputSystem().additionalSettings().empty());

    struct Case {
        std::int64_t current;
        std::string entered;
        std::int64_t stored;
    };
    // Priorities stay within 1 to 200, so 250 becomes 200 and 0 becomes 1. A leading "++" adds to
    // the current value: 195 + 10 = 205, cut to 200. Text that is not a number leaves the 80
    // alone.
    const Case cases[] = {{50, "250", 200}, {50, "0", 1}, {195, "++10", 200}, {80, "soon", 80}, {80, "120", 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        // Sets the starting value anew for each row, since the relative and the ignored entry
        // depend on it.
        system.setPriority(c.current);
        system.applySetting("Priority", c.entered);
        EXPECT_EQ(system.priority(), c.stored);
        system.setPerSlotPriority(c.current);
        system.applySetting("Per Slot Priority", c.entered);
        EXPECT_EQ(system.perSlotPriority(), c.stored);
    }
    // The switches take a bool where the priorities take text. Both are set to the opposite of
    // their state in a new system or a bare record, so the checks below show that the call had an
    // effect.
    system.applySetting("Merge Output", true);
    system.applySetting("Backup takes over at higher Priority", false);
    // A key that matches no setting is ignored.
    system.applySetting("Unknown", std::string("1"));
    EXPECT_TRUE(system.merge());
    EXPECT_FALSE(system.backupHigherPriority());
    const std::vector<std::string> messages = log.messages();
    // The log uses other names than the setting keys, here "Per Slot (DD) Priority" for "Per Slot
    // Priority". The 120 comes from the last row of the table.
    EXPECT_TRUE(containsLine(messages, "[OutputSystem] sACN : Per Slot (DD) Priority : \"120\""));
    EXPECT_TRUE(containsLine(messages, "[OutputSystem] sACN : Merge : \"true\""));
    EXPECT_TRUE(containsLine(messages, "[OutputSystem] sACN : Backup Higher Priority : \"false\""));
}

}  // namespace
}  // namespace pelomar
