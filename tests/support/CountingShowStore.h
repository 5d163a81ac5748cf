#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "shell/ports/ShowStore.h"

namespace pelomar::test {

// Records every save with its changed flag, in order.
class CountingShowStore final : public ShowStore {
public:
    void save(bool changed) override { saves.push_back(changed); }
    // How many saves were made since the last call.
    std::size_t taken() { return std::exchange(saves, {}).size(); }

    std::vector<bool> saves;
};

}  // namespace pelomar::test
