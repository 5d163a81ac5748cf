/*
 * Checks the text of the lines that settings changes, user actions and debug output leave in the
 * log. Values are turned into text first, then set behind a category, a context and a key, and the
 * tests compare the finished messages read back through LogFolderFixture. While a PeerTraffic
 * object is in scope, repeated changes of one field are held back after the first; outside it each
 * change is written. Debug lines also go to the shared console, so their fixture supplies a main
 * queue and a delegate and takes both away again afterwards.
 */
#include "app/General/LogLines.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/LogFolderFixture.h"
#include "app/General/PeerTraffic.h"
#include "app/dispatch/Queue.h"

namespace pelomar {
namespace {

using test::LogFolderFixture;

TEST(LogValueText, CountsAreGroupedByThousands) {
    // The cases stand on both sides of the first comma, 999 and 1,000, and end with the largest
    // 64-bit count, whose leading group has only two digits.
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {48211, "48,211"}, {100000, "100,000"}, {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(groupedCount(count), text);
}

TEST(LogValueText, FollowsTheDefaultTextForms) {
    // A whole number held as a double keeps its ".0", which tells it from the integer on the next
    // line.
    EXPECT_EQ(logValueText(5.0), "5.0");
    EXPECT_EQ(logValueText(5), "5");
    EXPECT_EQ(logValueText(-12), "-12");
    EXPECT_EQ(logValueText(std::uint16_t{5568}), "5568");
    EXPECT_EQ(logValueText(0.25), "0.25");
    EXPECT_EQ(logValueText(0.1), "0.1");
    EXPECT_EQ(logValueText(-0.5), "-0.5");
    EXPECT_EQ(logValueText(1000000.0), "1000000.0");
    // Plain digits reach down to 0.0001; one step smaller, 1e-05, takes the exponent form, as 1e16
    // does at the upper end.
    EXPECT_EQ(logValueText(0.0001), "0.0001");
    EXPECT_EQ(logValueText(1e-05), "1e-05");
    EXPECT_EQ(logValueText(1e16), "1e+16");
    // A float has to be formatted as a float: widened to double first, 0.1f would read
    // 0.10000000149011612.
    EXPECT_EQ(logValueText(0.1f), "0.1");
    EXPECT_EQ(logValueText(2.5f), "2.5");
    EXPECT_EQ(logValueText(true), "true");
    EXPECT_EQ(logValueText(false), "false");
    // A string literal converts to bool more readily than to std::string, so without a form of its
    // own it could come out as "true".
    EXPECT_EQ(logValueText("Stage Left"), "Stage Left");
    EXPECT_EQ(logValueText(std::string("x")), "x");
    auto id = Uuid::fromString("0b2f3e4a-1c2d-4e5f-8a9b-0c1d2e3f4a5b");
    ASSERT_TRUE(id);
    // The id was read from lower-case digits and is written in upper case.
    EXPECT_EQ(logValueText(*id), "0B2F3E4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B");
}

// A remote command or a console's reply setting one field again and again: its line is
// counted under the field, so a changing value is one line too, and the next field is not
// held back.
TEST(SettingChangeLine, UnderPeerTrafficAFieldsRepeatedChangesAreCountedUnderTheField) {
    LogFolderFixture log;
    {
        const PeerTraffic peer;
        // All 360 calls name the same object and field, so only the first, with offset 0, is
        // written and the other 359 are held back.
        for (int offset = 0; offset < 360; ++offset) logUserInputSystemChange("Revolve 1", "OffsetRotation", offset);
        logUserInputSystemChange("Revolve 1", "Clockwise", false);
        logDeviceChange("FastNetwork", true);
        // Held back although the value differs from the line before, because the value is no part
        // of what is counted.
        logDeviceChange("FastNetwork", false);
    }
    // The scope has ended, so this is written at once even though the same field was being held
    // back a moment ago.
    logUserInputSystemChange("Revolve 1", "OffsetRotation", 5);
    std::vector<std::string> changes;
    // Keeps the settings lines alone, as the log also holds lines the logger writes about itself.
    for (const std::string& message : log.messages())
        if (message.starts_with("[Settings] ")) changes.push_back(message);
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "[Settings] [UserInputSystem] Revolve 1 : OffsetRotation : \"0\"",
                           "[Settings] [UserInputSystem] Revolve 1 : Clockwise : \"false\"",
                           "[Settings] [Device] FastNetwork : \"true\"",
                           "[Settings] [UserInputSystem] Revolve 1 : OffsetRotation : \"5\"",
                       }));
}

// A console renaming its channels with every reply: the context holds the label, but the
// lines are counted under the object, so each object's field is one line a second.
TEST(SettingChangeLine, UnderPeerTrafficAChangingLabelIsCountedUnderItsObject) {
    LogFolderFixture log;
    {
        const PeerTraffic peer;
        for (int take = 0; take < 100; ++take) {
            // Two ids, two kinds of line and 100 takes make 400 calls, of which four are written:
            // the first for each id and kind.
            for (const char* id : {"4C1F", "9A0E"}) {
                const std::string label = "Spot " + std::to_string(take);
                // The label in the context is new with each take, so counting by the whole context
                // would let every one of these lines through. The id is what stays the same, bare
                // for a channel and in brackets for a conversion.
                logChannelChange("\"" + label + "\" " + id, "Label", "Spot " + std::to_string(take + 1));
                logConversionChange("\"" + label + "\" (" + id + ")", "Label", "Spot " + std::to_string(take + 1));
            }
        }
        // The label here is Spot " 7, so the id has to be found after the last quote. Cut at the
        // second quote instead, the object would not be 4C1F, and the next call, which has another
        // label but the same id, would be written as a line of its own.
        logChannelChange("\"Spot \" 7\" 4C1F", "Address", 7);  // a quote inside the label
        logChannelChange("\"Spot 100\" 4C1F", "Address", 8);
    }
    std::vector<std::string> changes;
    for (const std::string& message : log.messages())
        if (message.starts_with("[Settings] ")) changes.push_back(message);
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "[Settings] [Channel] \"Spot 0\" 4C1F : Label : \"Spot 1\"",
                           "[Settings] [Conversion] \"Spot 0\" (4C1F) : Label : \"Spot 1\"",
                           "[Settings] [Channel] \"Spot 0\" 9A0E : Label : \"Spot 1\"",
                           "[Settings] [Conversion] \"Spot 0\" (9A0E) : Label : \"Spot 1\"",
                           "[Settings] [Channel] \"Spot \" 7\" 4C1F : Address : \"7\"",
                       }));
}

TEST(SettingChangeLine, OnlyOutsideTrafficSkipsTheLineOfAnUnchangedValue) {
    EXPECT_TRUE(changeLineDue(5, 5)) << "an operator's edit logs every assignment";
    EXPECT_TRUE(changeLineDue(5, 6));
    const PeerTraffic peer;
    EXPECT_FALSE(changeLineDue(5, 5));
    EXPECT_FALSE(changeLineDue(std::string("Spot"), std::string("Spot")));
    EXPECT_TRUE(changeLineDue(5, 6));
    // NaN compares unequal even to itself, so a comparison of old and new finds a change each
    // time.
    EXPECT_TRUE(changeLineDue(std::nan(""), std::nan(""))) << "a NaN equals nothing";
}

TEST(SettingChangeLine, EachModelWritesItsPrefixContextKeyAndQuotedValue) {
    LogFolderFixture log;
    // The table holds plain function pointers, which lambdas without captures convert to. Each
    // call is made inside the loop, one at a time, so the last message in the log belongs to the
    // case at hand.
    struct Case {
        void (*write)();
        std::string_view message;
    };
    const Case cases[] = {
        {[] { logConversionChange("\"Spot 1\" (ID)", "16Bit", false); },
         "[Settings] [Conversion] \"Spot 1\" (ID) : 16Bit : \"false\""},
        {[] { logConversionGroupChange("\"Group\" (ID)", "Label", "Front"); },
         "[Settings] [ConversionGroup] \"Group\" (ID) : Label : \"Front\""},
        {[] { logChannelChange("\"Mover\" ID", "Address", 17); }, "[Settings] [Channel] \"Mover\" ID : Address : \"17\""},
        {[] { logFixtureChange("\"Fix\" (ID)", "Footprint", 24); }, "[Settings] [Fixture] \"Fix\" (ID) : Footprint : \"24\""},
        {[] { logParameterChange("\"Pan\" (ID)", "Zero", 0.5); }, "[Settings] [Parameter] \"Pan\" (ID) : Zero : \"0.5\""},
        {[] { logCaptureSetChange("\"Set\" ID", "Target", "Preset"); },
         "[Settings] [Capture Set] \"Set\" ID : Target : \"Preset\""},
        {[] { logInputSystemChange("PSN", "Port", 56565); }, "[Settings] [InputSystem] PSN : Port : \"56565\""},
        {[] { logInputSystemVariableChange("X", "Maximum", 1000.0); },
         "[Settings] [InputSystemVariable] X : Maximum : \"1000.0\""},
        {[] { logUserInputSystemChange("Revolve", "Enabled", true); },
         "[Settings] [UserInputSystem] Revolve : Enabled : \"true\""},
        {[] { logOutputSystemChange("OSC", "Rate", 30); }, "[Settings] [OutputSystem] OSC : Rate : \"30\""},
        {[] { logCoordinateChange("1", "OffsetX", 5.0); }, "[Settings] [Coordinate] 1 : OffsetX : \"5.0\""},
        {[] { logZoneChange("Zone", "MinX", -2.0); }, "[Settings] [Zone] Zone : MinX : \"-2.0\""},
        {[] { logZoneActionChange("Action", "Command", "/eos/"); },
         "[Settings] [ZoneAction] Action : Command : \"/eos/\""},
        {[] { logLogicActionChange("Logic", "Permit", false); }, "[Settings] [LogicAction] Logic : Permit : \"false\""},
        {[] { logDeviceChange("FastNetwork", true); }, "[Settings] [Device] FastNetwork : \"true\""},
        {[] { logGeneralChange("AutoStart", false); }, "[Settings] [General] AutoStart : \"false\""},
    };
    for (const Case& c : cases) {
        c.write();
        auto messages = log.messages();
        // Guards the call to back(), which is undefined on an empty vector.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
        // The level and the number 361 are the same for every one of these functions; only the tag
        // in the message tells them apart.
        EXPECT_NE(log.lastLine().find(" [Info] [main] [361] > "), std::string::npos);
    }
}

TEST(UserActionLine, NamesTheControlAndWhatWasDone) {
    LogFolderFixture log;
    logTextEntered("Device Name", "Stage Left");
    EXPECT_EQ(log.messages().back(), "[User] [Text] Device Name Entered: Stage Left");
    logPopupSelected("TimeController", "Primary");
    EXPECT_EQ(log.messages().back(), "[User] [Popup] TimeController Selected: Primary");
    // A check box line carries no control name, so the colon follows the tag directly.
    logCheckChanged(true);
    EXPECT_EQ(log.messages().back(), "[User] [Check] : true");
    logCheckChanged(false);
    EXPECT_EQ(log.messages().back(), "[User] [Check] : false");
    EXPECT_NE(log.lastLine().find(" [Info] [main] [271] > "), std::string::npos);
}

TEST(IndexSetDescription, CountsIndexesAndRanges) {
    EXPECT_EQ(indexSetDescription({4}), "[number of indexes: 1 (in 1 range), indexes: (4)]");
    // 0, 1 and 2 join into 0-2 and 5 stands alone: four indexes in two ranges, separated by a
    // space.
    EXPECT_EQ(indexSetDescription({0, 1, 2, 5}), "[number of indexes: 4 (in 2 ranges), indexes: (0-2 5)]");
}

// Keeps the console lines in the order they are delivered. It needs no lock, because delivery goes
// through the main queue, which the test drains on its own thread.
struct LogLineRecorder : LogDelegate {
    void logAdded(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Puts a hand-driven main queue and a recorder behind the shared console. That console outlives
// each test, so whatever is set here must be undone before the members are destroyed.
class DebugLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainQueue(&main);
        Log::shared().setDelegate(delegate);
    }
    void TearDown() override {
        // The order matters: the delegate goes first, then the lines still being formatted are
        // waited for, and only then is the main queue taken away, since those lines may still be
        // handed to it.
        Log::shared().setDelegate({});
        Log::shared().waitForAddedLines();
        dispatch::setMainQueue(nullptr);
    }

    // The shared console formats on its own queue; wait for the line to be handed to main.
    std::vector<std::string> consoleTexts(std::size_t count) {
        while (delegate->lines.size() < count) main.drain();
        std::vector<std::string> texts;
        // Cuts off the time stamp, which changes from run to run: "[14:03:27.512] [Debug]
        // Conversion first" becomes "[Debug] Conversion first".
        for (const std::string& line : delegate->lines) texts.push_back(line.substr(line.find("] ") + 2));
        return texts;
    }

    dispatch::ManualQueue main{"main"};
    std::shared_ptr<LogLineRecorder> delegate = std::make_shared<LogLineRecorder>();
};

TEST_F(DebugLineTest, ConsoleAndFileCarryDifferentTags) {
    LogFolderFixture log;
    debugConversion("Spot 1 = 42.0");
    EXPECT_EQ(log.messages().back(), "[Debug] [Conversion] Spot 1 = 42.0");
    debugZoneAction("Enter DSL");
    EXPECT_EQ(log.messages().back(), "[Debug] [Zone Action] Enter DSL");
    EXPECT_NE(log.lastLine().find(" [Info] [main] [232] > "), std::string::npos);

    // The number asked for must match the lines really written, as consoleTexts keeps draining
    // until it has that many.
    EXPECT_EQ(consoleTexts(2), (std::vector<std::string>{"[Debug] Conversion Spot 1 = 42.0\n",
                                                         "[Debug] Zone Action Enter DSL\n"}));
}

TEST_F(DebugLineTest, OnMainFormsWriteFromTheMainQueueInOrder) {
    LogFolderFixture log;
    dispatch::SerialQueue engine("com.brenholt.Pelomar.coordinateOutputQueue");
    // sync returns once both calls were made on the engine queue, so their work is already waiting
    // on main when the next line looks at the log.
    engine.sync([] {
        debugConversionOnMain("first");
        debugZoneActionOnMain("second");
    });
    EXPECT_NE(log.messages().back(), "[Debug] [Zone Action] second");  // nothing until main runs
    main.runPending();

    auto messages = log.messages();
    // Keeps the index size() - 2 below from wrapping round on a short log.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "[Debug] [Conversion] first");
    EXPECT_EQ(messages.back(), "[Debug] [Zone Action] second");
    EXPECT_NE(log.lastLine().find(" [main] [232] > "), std::string::npos);  // written on main, not the engine queue
    EXPECT_EQ(consoleTexts(2), (std::vector<std::string>{"[Debug] Conversion first\n", "[Debug] Zone Action second\n"}));
}

}  // namespace
}  // namespace pelomar
