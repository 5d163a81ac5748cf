/*
 * Answers the monitoring windows by passing each request on to the network object it was given, so
 * it keeps no copy of the runtime's state. Two of the calls first check that their target exists
 * and do without it otherwise.
 */
#include "shell/monitoring/NetworkMonitoringEngine.h"

#include "engine/Network.h"
#include "inputs/otp/OTPModel.h"
#include "protocols/otp/OTPConsumer.h"

namespace pelomar {

std::shared_ptr<InputCaches> NetworkMonitoringEngine::inputCaches() { return network_.inputCaches(); }
std::shared_ptr<CoordinateCache> NetworkMonitoringEngine::coordinateCache() { return network_.coordinateCache(); }
std::shared_ptr<OutputCaches> NetworkMonitoringEngine::outputCaches() { return network_.outputCaches(); }
SACNEngine& NetworkMonitoringEngine::sacnEngine() { return network_.sacnEngine(); }
bool NetworkMonitoringEngine::converting() { return network_.converting(); }

bool NetworkMonitoringEngine::requestOTPNames(std::size_t model) {
    const auto& models = network_.otpModels();
    // An index past the last model, like a model without a consumer, gives null and so the answer
    // false.
    const auto consumer = model < models.size() ? models[model]->consumer() : nullptr;
    if (consumer) consumer->consumerRequestNames();
    return consumer != nullptr;
}

void NetworkMonitoringEngine::reloadZoneOutline() {
    if (auto editor = network_.coordinateDelegate()) editor->reloadZoneOutline();
}

}  // namespace pelomar
