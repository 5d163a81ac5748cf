#include "shell/ports/ShowStore.h"

#include "model/SettingsStorage.h"

namespace pelomar {

void SettingsShowStore::save(bool changed) { storage_.save(show_(), changed); }

}  // namespace pelomar
