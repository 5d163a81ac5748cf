#pragma once

#include <memory>
#include <vector>

namespace pelomar {

namespace archive {
class ClassRegistry;
}
class InputSystem;
class Settings;
class UserInputSystem;

// Every input-system, input-variable and user-input-system class a show file holds, under
// its "Pelomar." name.
void registerInputArchiveClasses(archive::ClassRegistry& registry);
// Adds them to the show file's class registry and lets a show complete its input systems
// with the default ones; safe to call again.
void addInputShowClasses();

// The show's lists as the input classes, in the show's order.
std::vector<std::shared_ptr<InputSystem>> showInputSystems(const Settings& show);
void setShowInputSystems(Settings& show, const std::vector<std::shared_ptr<InputSystem>>& systems);
std::vector<std::shared_ptr<UserInputSystem>> showUserInputSystems(const Settings& show);
void setShowUserInputSystems(Settings& show, const std::vector<std::shared_ptr<UserInputSystem>>& systems);

}  // namespace pelomar
