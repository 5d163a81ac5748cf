#pragma once

#include "app/System.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {

// The program's storage folder in a folder of the test's own while it lives, so that what the
// windows keep there (their frames) never comes from, nor goes to, the user's folder.
class OwnStorageFolder {
public:
    OwnStorageFolder() { System::setUserDataFolder(data_.path()); }
    ~OwnStorageFolder() { System::setUserDataFolder(std::nullopt); }
    OwnStorageFolder(const OwnStorageFolder&) = delete;
    OwnStorageFolder& operator=(const OwnStorageFolder&) = delete;

private:
    TemporaryFolder data_;
};

}  // namespace pelomar::test
