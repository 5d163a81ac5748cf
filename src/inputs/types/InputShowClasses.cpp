#include "inputs/types/InputShowClasses.h"

#include "app/Point3D.h"
#include "app/archive/ClassRegistry.h"
#include "inputs/parsers/RotationFormat.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"

namespace pelomar {

namespace {

template <typename T>
void registerDecoder(archive::ClassRegistry& registry, std::string name) {
    registry.registerClass(
        std::move(name),
        [](archive::KeyedUnarchiver& coder) -> std::shared_ptr<archive::Archivable> { return T::decode(coder); });
}

// The show's lists hold only these classes; anything else is left out rather than misread.
template <typename T, typename Base>
std::vector<std::shared_ptr<T>> typed(const std::vector<std::shared_ptr<Base>>& list) {
    std::vector<std::shared_ptr<T>> result;
    result.reserve(list.size());
    for (const std::shared_ptr<Base>& element : list)
        if (auto item = std::dynamic_pointer_cast<T>(element)) result.push_back(std::move(item));
    return result;
}

ShowInputSystemList completeShowInputSystems(ShowInputSystemList systems) {
    std::vector<std::shared_ptr<InputSystem>> completed = InputSystem::addMissingSystems(typed<InputSystem>(systems));
    return ShowInputSystemList(completed.begin(), completed.end());
}

}  // namespace

void registerInputArchiveClasses(archive::ClassRegistry& registry) {
    registerDecoder<InputSystem>(registry, "Pelomar.InputSystem");
    registerDecoder<InputSystem_Foy>(registry, "Pelomar.InputSystem_Foy");
    registerDecoder<InputSystem_SACN>(registry, "Pelomar.InputSystem_SACN");
    registerDecoder<InputSystem_PSN>(registry, "Pelomar.InputSystem_PSN");
    registerDecoder<InputSystem_Mardeck>(registry, "Pelomar.InputSystem_Mardeck");
    registerDecoder<InputSystem_PRG>(registry, "Pelomar.InputSystem_PRG");
    registerDecoder<InputSystem_OTP>(registry, "Pelomar.InputSystem_OTP");
    registerDecoder<InputSystemVariable>(registry, "Pelomar.InputSystemVariable");
    registerDecoder<InputSystemVariable_SACN>(registry, "Pelomar.InputSystemVariable_SACN");
    registerDecoder<UserInputSystem_Revolve>(registry, "Pelomar.UserInputSystem_Revolve");
    registerDecoder<UserInputSystem_FoyTrilaterate>(registry, "Pelomar.UserInputSystem_FoyTrilaterate");
    registerDecoder<UserInputSystem_DualPoint>(registry, "Pelomar.UserInputSystem_DualPoint");
    registerDecoder<UserInputSystem_Maths>(registry, "Pelomar.UserInputSystem_Maths");
    registerPoint3DArchiveClass(registry);
    registry.registerClass(std::string(Position::HelperClass::kArchivedClassName),
                           [](archive::KeyedUnarchiver& coder) -> std::shared_ptr<archive::Archivable> {
                               return Position::HelperClass::decode(coder);
                           });
}

void addInputShowClasses() {
    addShowClassRegistrar(&registerInputArchiveClasses);
    setInputSystemCompletion(&completeShowInputSystems);
}

std::vector<std::shared_ptr<InputSystem>> showInputSystems(const Settings& show) {
    return typed<InputSystem>(show.inputSystems());
}

void setShowInputSystems(Settings& show, const std::vector<std::shared_ptr<InputSystem>>& systems) {
    show.setInputSystems(Settings::InputSystemList(systems.begin(), systems.end()));
}

std::vector<std::shared_ptr<UserInputSystem>> showUserInputSystems(const Settings& show) {
    return typed<UserInputSystem>(show.userInputSystems());
}

void setShowUserInputSystems(Settings& show, const std::vector<std::shared_ptr<UserInputSystem>>& systems) {
    show.setUserInputSystems(Settings::UserInputSystemList(systems.begin(), systems.end()));
}

}  // namespace pelomar
