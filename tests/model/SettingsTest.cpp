/*
 * Exercises a show in memory: its defaults, the order of its conversions, its channel counts, the
 * reset to a new show and the taking over of an opened one. Its lists hold shared pointers, so
 * comparing two lists asks whether they hold the same objects, not equal ones. The last test deals
 * with state shared by the whole process: it has to choose the user data folder and store a show
 * there before the first call of current(), which loads the working copy and from then on returns
 * the same object.
 */
#include "model/Settings.h"

#include <gtest/gtest.h>

#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "InputShowClassesAdded.h"
#include "inputs/types/InputSystem.h"
#include "model/StandInLogicAction.h"
#include "model/OutputSystem.h"
#include "app/System.h"
#include "model/SettingsStorage.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

#include <thread>

namespace pelomar {
namespace {

// Reduces the list to its types, so that one comparison checks length, order and content together.
std::vector<InputSystemType> typesOf(const Settings::InputSystemList& systems) {
    std::vector<InputSystemType> types;
    for (const auto& system : systems) types.push_back(system->type());
    return types;
}

TEST(Settings, ANewShowHasItsDefaultSystemsAndNothingElse) {
    Settings show;
    EXPECT_TRUE(show.conversions().empty());
    EXPECT_TRUE(show.rootGroup()->children().empty());
    EXPECT_FALSE(show.autoStart());
    EXPECT_FALSE(show.needsSave());
    EXPECT_EQ(show.showFileDirectory(), std::nullopt);
    const Settings::OutputSystemList outputs = show.outputSystems();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0]->type(), OutputSystemType::osc);
    EXPECT_EQ(outputs[0]->port(), 3002);
    EXPECT_EQ(outputs[1]->type(), OutputSystemType::udp);
    EXPECT_EQ(outputs[1]->port(), 3004);
    // A type number alone doesn't show which class was created; the cast checks that this is the
    // subclass.
    EXPECT_NE(dynamic_cast<OutputSystem_SACN*>(outputs[2].get()), nullptr);
    using T = InputSystemType;
    EXPECT_EQ(typesOf(show.inputSystems()), (std::vector<T>{T::enNet14, T::foy, T::mardeck, T::osc, T::otp, T::psn1,
                                                            T::psn2, T::prg, T::sAcn, T::spikemark, T::sts, T::stageTech}));
    EXPECT_EQ(showInputSystems(show)[0]->ports(), (std::vector<std::int64_t>{3011}));
    // Position 6 is psn2 in the list above, and it too must be an object of its own subclass.
    EXPECT_NE(dynamic_cast<InputSystem_PSN*>(show.inputSystems()[6].get()), nullptr);
    EXPECT_EQ(show.console()->hostname(), "10.101.0.1");
}

TEST(Settings, StoresPrimaryConversionsBeforeShadowsInTheirGivenOrder) {
    // The constructor's argument is the shadow flag: true makes a shadow, false a primary
    // conversion.
    auto s1 = std::make_shared<Conversion>(true);
    auto p1 = std::make_shared<Conversion>(false);
    auto s2 = std::make_shared<Conversion>(true);
    auto p2 = std::make_shared<Conversion>(false);
    Settings show;
    // Given mixed, so the split must also be stable: {s1, p1, s2, p2} becomes {p1, p2, s1, s2}.
    // The two lists after it hold one kind each, in reverse, and must stay as given rather than be
    // sorted by anything else.
    show.setConversions({s1, p1, s2, p2});
    EXPECT_EQ(show.conversions(), (Settings::ConversionList{p1, p2, s1, s2}));
    show.setConversions({p2, p1});
    EXPECT_EQ(show.conversions(), (Settings::ConversionList{p2, p1}));
    show.setConversions({s2, s1});
    EXPECT_EQ(show.conversions(), (Settings::ConversionList{s2, s1}));
}

TEST(Settings, CountsTheConsoleChannelsItsConversionsDrive) {
    auto first = Conversion::make(ConversionType::array, false, 3);
    auto second = Conversion::make(ConversionType::arrayIntensity, false, 3);
    // Gives a linked pair: pan is the primary conversion and tilt its shadow.
    auto [pan, tilt] = Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr,
                                                    nullptr, 3, {});
    first->setEnabled(true);
    second->setEnabled(true);
    Settings show;
    EXPECT_EQ(show.conversionChannelCounts().all, 0);
    show.setConversions({first, second, pan, tilt});
    // The first two account for 2 of the 4, as the enabled count shows, so the pan and tilt pair
    // adds the other 2. They are counted with pan alone, which is why enabling tilt changes
    // nothing.
    EXPECT_EQ(show.conversionChannelCounts().all, 4);
    EXPECT_EQ(show.conversionChannelCounts().enabled, 2);
    tilt->setEnabled(true);
    EXPECT_EQ(show.conversionChannelCounts().enabled, 2) << "a shadow never counts";

    // The lookup goes from a primary conversion to the shadow named in its 3D settings, and only
    // within this show's own list.
    EXPECT_EQ(show.conversion(*pan), tilt);
    EXPECT_EQ(show.conversion(*first), nullptr) << "no 3D settings";
    EXPECT_EQ(show.conversion(*tilt), nullptr) << "the shadow names no shadow";
    show.setConversions({first, pan});
    EXPECT_EQ(show.conversion(*pan), nullptr) << "the named shadow is not in the show";
}

TEST(Settings, ResetMakesANewShowInPlaceAndLogsAutoStartThenRootGroup) {
    test::LogFolderFixture log;
    Settings show;
    // Values are moved off their defaults first, so that anything the reset forgets shows up
    // below.
    show.setAutoStart(true);
    show.setNeedsSave(true);
    show.setShowFileDirectory("/shows");
    show.setShowFileName("Gala");
    show.setConversions({std::make_shared<Conversion>(false)});
    show.setLogicActions({std::make_shared<LogicAction>()});
    show.setOutputSystems({});
    // Holding the old console keeps it alive. Otherwise a new one could be created at the same
    // address and the comparison below would prove nothing.
    const std::shared_ptr<Console> oldConsole = show.console();
    show.resetToNewShow();
    EXPECT_FALSE(show.autoStart());
    EXPECT_TRUE(show.conversions().empty());
    EXPECT_TRUE(show.rootGroup()->children().empty());
    EXPECT_TRUE(show.logicActions().empty());
    EXPECT_EQ(show.outputSystems().size(), 3u);
    EXPECT_EQ(show.inputSystems().size(), 12u);
    EXPECT_NE(show.console(), oldConsole);
    // The reset replaces the contents only; the unsaved mark and the file name stay as they were.
    EXPECT_TRUE(show.needsSave());
    EXPECT_EQ(show.showFileName(), "Gala");

    std::vector<std::string> general;
    for (const std::string& message : log.messages()) {
        if (message.starts_with("[Settings] [General] ")) general.push_back(message);
    }
    // Two lines and no more, although setAutoStart was called earlier: the setter logs nothing
    // under this prefix, the reset does.
    ASSERT_EQ(general.size(), 2u);
    EXPECT_EQ(general[0], "[Settings] [General] AutoStart : \"false\"");
    EXPECT_EQ(general[1], "[Settings] [General] RootGroup : \"" + show.rootGroup()->identifier.toString() + "\"");
}

TEST(Settings, AnOpenedShowLendsItsVeryElementsButNotItsFileName) {
    Settings other;
    other.setAutoStart(true);
    auto conversion = std::make_shared<Conversion>(false);
    auto shadow = std::make_shared<Conversion>(true);
    other.setConversions({shadow, conversion});
    other.setConversionGroups({std::make_shared<ConversionGroup>()});
    other.setLogicActions({std::make_shared<LogicAction>()});
    other.setShowFileDirectory("/from/primary");
    other.setShowFileName("Gala");

    Settings show;
    show.setNeedsSave(true);  // edits of the show being replaced
    show.applyOpenedShow(other);
    EXPECT_TRUE(show.autoStart());
    // Equal pointers mean that both shows now share the group, so a change made to it through one
    // is seen through the other. The same holds for the lists and the console below.
    EXPECT_EQ(show.rootGroup(), other.rootGroup());
    EXPECT_EQ(show.conversions(), (Settings::ConversionList{conversion, shadow}));
    EXPECT_EQ(show.conversionGroups(), other.conversionGroups());
    EXPECT_EQ(show.inputSystems(), other.inputSystems());
    EXPECT_EQ(show.logicActions(), other.logicActions());
    EXPECT_EQ(show.outputSystems(), other.outputSystems());
    EXPECT_EQ(show.console(), other.console());
    EXPECT_EQ(show.showFileDirectory(), std::nullopt);
    EXPECT_EQ(show.showFileName(), std::nullopt);
    EXPECT_FALSE(show.needsSave()) << "the opened show is what its file holds";
}

// Each test runs in a process of its own, so this one may make the process's show.
TEST(Settings, TheCurrentShowIsReadOnceFromTheWorkingCopy) {
    test::TemporaryFolder home;
    // Must come before the folder is asked for and before the first current(), so that both end up
    // below the temporary folder.
    System::setUserDataFolder(home.path());
    const std::optional<std::filesystem::path> folder = System::applicationSupportDirectory();
    ASSERT_TRUE(folder);
    {
        // A storage of its own writes the file, so current() finds a working copy that the
        // process's show had no part in making.
        SettingsStorage storage([folder] { return folder; });
        Settings stored;
        stored.setAutoStart(true);
        stored.console()->setOSCUser("7");
        storage.save(stored, false);
    }
    std::vector<Settings*> seen(4, nullptr);
    std::vector<std::thread> readers;
    // Four threads race for the first call. Each writes only its own element of seen, and the
    // vector is not resized meanwhile, so no lock is needed; the elements are read after the
    // joins.
    for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&seen, i] { seen[i] = &Settings::current(); });
    for (std::thread& reader : readers) reader.join();
    for (Settings* show : seen) EXPECT_EQ(show, seen.front());
    Settings& current = Settings::current();
    EXPECT_TRUE(current.autoStart());

    EXPECT_EQ(current.console()->oscUser(), "7");

    current.resetToNewShow();
    EXPECT_EQ(&Settings::current(), &current) << "a new show changes the contents, not the object";
    // Goes through the process's own storage this time, with the same marking as a changed save.
    current.saveToPersistentStorage(true);
    EXPECT_TRUE(current.needsSave());
    Settings::deleteStorageFile();
    EXPECT_FALSE(std::filesystem::exists(*folder / "Settings.pmf"));
    // Cleared while the temporary folder still exists, so the setting doesn't point at a folder
    // that is gone.
    System::setUserDataFolder(std::nullopt);
}

}  // namespace
}  // namespace pelomar
