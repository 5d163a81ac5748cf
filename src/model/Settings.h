#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "model/ShowInputSystem.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Console;
class Conversion;
class ConversionGroup;
class GatingLogicAction;
class OutputSystem;
class ShowCoordinate;

// The show document: everything a show consists of. One object, Settings::current(), is the
// show of the process for its whole life; a new or opened show changes its contents in place.
// Each accessor holds the show's lock for one field; list getters return copies of the list
// whose elements are shared (and guard themselves).
class Settings : public archive::Archivable {
public:
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;
    using ConversionGroupList = std::vector<std::shared_ptr<ConversionGroup>>;
    using InputSystemList = ShowInputSystemList;
    using UserInputSystemList = std::vector<std::shared_ptr<ShowUserInputSystem>>;
    using CoordinateList = std::vector<std::shared_ptr<ShowCoordinate>>;
    using LogicActionList = std::vector<std::shared_ptr<GatingLogicAction>>;
    using OutputSystemList = std::vector<std::shared_ptr<OutputSystem>>;

    // A new show: a root group, the default input systems, the OSC, UDP and sACN output
    // systems and a default console.
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Loaded from the working copy on first use (once, whichever thread asks first).
    static Settings& current();

    std::shared_ptr<ConversionGroup> rootGroup() const;
    // Logs "RootGroup" ("[General] ") before it stores.
    void setRootGroup(std::shared_ptr<ConversionGroup> group);
    bool autoStart() const;
    void setAutoStart(bool autoStart);
    ConversionList conversions() const;
    // The stored list itself: never changed in place, so a reader keeps a consistent list
    // for as long as it holds it, at the cost of one shared pointer.
    std::shared_ptr<const ConversionList> conversionsSnapshot() const;
    // Stored primary conversions first, shadow conversions after, each run in the given order.
    void setConversions(ConversionList conversions);
    ConversionGroupList conversionGroups() const;
    void setConversionGroups(ConversionGroupList groups);
    InputSystemList inputSystems() const;
    void setInputSystems(InputSystemList systems);
    UserInputSystemList userInputSystems() const;
    void setUserInputSystems(UserInputSystemList systems);
    CoordinateList coordinates() const;
    void setCoordinates(CoordinateList coordinates);
    LogicActionList logicActions() const;
    void setLogicActions(LogicActionList actions);
    OutputSystemList outputSystems() const;
    void setOutputSystems(OutputSystemList systems);
    std::shared_ptr<Console> console() const;
    bool needsSave() const;
    void setNeedsSave(bool needsSave);
    // The show file a primary's show came from; guarded like the other fields, as the backup
    // link and the archiver reach them from other threads.
    std::optional<std::string> showFileDirectory() const;
    void setShowFileDirectory(std::optional<std::string> directory);
    std::optional<std::string> showFileName() const;
    void setShowFileName(std::optional<std::string> name);

    // Console channels the conversions drive, all and enabled ones: 2 per pan/tilt conversion
    // (its shadow drives tilt), 1 per other conversion; shadows are not counted.
    struct ChannelCounts {
        std::int64_t all = 0;
        std::int64_t enabled = 0;
    };
    ChannelCounts conversionChannelCounts() const;
    // The shadow partner named by a pan/tilt conversion's 3D settings.
    std::shared_ptr<Conversion> conversion(const Conversion& shadowedBy) const;

    // Run by the network runtime once networking has stopped. Neither touches the show-file
    // fields; a new show keeps needsSave, an opened one takes the opened show's (false for a
    // show read from its file).
    void resetToNewShow();
    void applyOpenedShow(const Settings& other);

    // Rewrites the working copy; with `changed` it also marks the show changed and tells the
    // main window.
    void saveToPersistentStorage(bool changed);
    // The working copy (made with a default show when missing), and its removal for the
    // factory reset; the show in memory stays as it is.
    static std::optional<std::filesystem::path> storageURL();
    static void deleteStorageFile();

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // The keys "conversions", "userInputSystems", "coordinates", "inputSystems" and
    // "outputSystems" are required; the others fall back as older files need.
    static std::shared_ptr<Settings> decode(archive::KeyedUnarchiver& coder);

    // The order rule of the conversion list: a stable partition, primaries first.
    static ConversionList sortedConversions(ConversionList conversions);

private:
    mutable PThreadMutex mutex;
    bool _needsSave = false;
    std::shared_ptr<ConversionGroup> _rootGroup;
    bool _autoStart = false;
    std::shared_ptr<const ConversionList> _conversions;
    ConversionGroupList _conversionGroups;
    InputSystemList _inputSystems;
    UserInputSystemList _userInputSystems;
    CoordinateList _coordinates;
    LogicActionList _logicActions;
    OutputSystemList _outputSystems;
    std::shared_ptr<Console> _console;
    std::optional<std::string> _showFileDirectory;
    std::optional<std::string> _showFileName;
};

}  // namespace pelomar
