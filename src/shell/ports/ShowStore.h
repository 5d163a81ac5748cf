#pragma once

#include <functional>

namespace pelomar {

class Settings;
class SettingsStorage;

// Saving the current show to its working copy.
class ShowStore {
public:
    virtual ~ShowStore() = default;
    // With `changed` the show is also marked as changed. A failed write is not reported.
    virtual void save(bool changed) = 0;
};

class SettingsShowStore final : public ShowStore {
public:
    SettingsShowStore(std::function<Settings&()> show, SettingsStorage& storage)
        : show_(std::move(show)), storage_(storage) {}
    void save(bool changed) override;

private:
    std::function<Settings&()> show_;
    SettingsStorage& storage_;
};

}  // namespace pelomar
