#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "shell/monitoring/MonitoringEngine.h"

namespace pelomar::test {

// The engine as the monitoring windows see it: the caches a test hands in, and a record of
// what the windows read and asked for.
class RecordingMonitoringEngine final : public MonitoringEngine {
public:
    explicit RecordingMonitoringEngine(SACNEngine& sacn) : sacn_(sacn) {}

    std::shared_ptr<InputCaches> inputCaches() override {
        ++inputCacheReads;
        return input;
    }
    std::shared_ptr<CoordinateCache> coordinateCache() override {
        ++coordinateCacheReads;
        return coordinates;
    }
    std::shared_ptr<OutputCaches> outputCaches() override {
        ++outputCacheReads;
        return output;
    }
    SACNEngine& sacnEngine() override { return sacn_; }
    bool converting() override { return convertingFlag; }
    bool requestOTPNames(std::size_t model) override {
        nameRequests.push_back(model);
        return model < otpConsumers;
    }
    void reloadZoneOutline() override { ++zoneOutlineReloads; }

    std::shared_ptr<InputCaches> input;
    std::shared_ptr<CoordinateCache> coordinates;
    std::shared_ptr<OutputCaches> output;
    bool convertingFlag = false;
    std::size_t otpConsumers = 0;  // the models below this number run a consumer
    int inputCacheReads = 0;
    int coordinateCacheReads = 0;
    int outputCacheReads = 0;
    std::vector<std::size_t> nameRequests;
    int zoneOutlineReloads = 0;

private:
    SACNEngine& sacn_;
};

}  // namespace pelomar::test
