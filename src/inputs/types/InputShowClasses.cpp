/*
 * Connects the input classes to show files: it registers their decoders under their archived
 * names, and converts the lists held by Settings to the input types and back. addInputShowClasses
 * only hands over two function pointers, so registering and completing happen when the show code
 * calls them.
 */
#include "inputs/types/InputShowClasses.h"

#include "app/archive/ClassRegistry.h"
#include "inputs/parsers/RotationFormat.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Point3D.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"

namespace pelomar {

namespace {

// Narrows the show's list to InputSystem, lets addMissingSystems append the absent types, and
// widens the result back to the show's element type.
ShowInputSystemList completeShowInputSystems(ShowInputSystemList systems) {
    std::vector<std::shared_ptr<InputSystem>> completed =
        InputSystem::addMissingSystems(elementsOfClass<InputSystem>(systems));
    return ShowInputSystemList(completed.begin(), completed.end());
}

}  // namespace

void registerInputArchiveClasses(archive::ClassRegistry& registry) {
    // The InputSystem names repeat the strings that archivedClassName returns. If one side changes
    // alone, a show is written under a name that has no decoder here.
    registerShowDecoder<InputSystem>(registry, "Pelomar.InputSystem");
    registerShowDecoder<InputSystem_Foy>(registry, "Pelomar.InputSystem_Foy");
    registerShowDecoder<InputSystem_SACN>(registry, "Pelomar.InputSystem_SACN");
    registerShowDecoder<InputSystem_PSN>(registry, "Pelomar.InputSystem_PSN");
    registerShowDecoder<InputSystem_Mardeck>(registry, "Pelomar.InputSystem_Mardeck");
    registerShowDecoder<InputSystem_PRG>(registry, "Pelomar.InputSystem_PRG");
    registerShowDecoder<InputSystem_OTP>(registry, "Pelomar.InputSystem_OTP");
    registerShowDecoder<InputSystemVariable>(registry, "Pelomar.InputSystemVariable");
    registerShowDecoder<InputSystemVariable_SACN>(registry, "Pelomar.InputSystemVariable_SACN");
    registerShowDecoder<UserInputSystem_Revolve>(registry, std::string(UserInputSystem_Revolve::kArchivedClassName));
    registerShowDecoder<UserInputSystem_FoyTrilaterate>(registry, std::string(UserInputSystem_FoyTrilaterate::kArchivedClassName));
    registerShowDecoder<UserInputSystem_DualPoint>(registry, std::string(UserInputSystem_DualPoint::kArchivedClassName));
    registerShowDecoder<UserInputSystem_Maths>(registry, std::string(UserInputSystem_Maths::kArchivedClassName));
    registerPoint3DArchiveClass(registry);
    // This constant is also the one archiveClassChain writes, so both directions use a single
    // name.
    registerShowDecoder<Position::HelperClass>(registry, std::string(Position::HelperClass::kArchivedClassName));
}

void addInputShowClasses() {
    addShowClassRegistrar(&registerInputArchiveClasses);
    setInputSystemCompletion(&completeShowInputSystems);
}

std::vector<std::shared_ptr<InputSystem>> showInputSystems(const Settings& show) {
    return elementsOfClass<InputSystem>(show.inputSystems());
}

// Takes the complete list, not an addition: to add one system, read the list with
// showInputSystems, append to it and pass it back. The copied pointers share the caller's objects.
void setShowInputSystems(Settings& show, const std::vector<std::shared_ptr<InputSystem>>& systems) {
    show.setInputSystems(Settings::InputSystemList(systems.begin(), systems.end()));
}

std::vector<std::shared_ptr<UserInputSystem>> showUserInputSystems(const Settings& show) {
    return elementsOfClass<UserInputSystem>(show.userInputSystems());
}

void setShowUserInputSystems(Settings& show, const std::vector<std::shared_ptr<UserInputSystem>>& systems) {
    show.setUserInputSystems(Settings::UserInputSystemList(systems.begin(), systems.end()));
}

}  // namespace pelomar
