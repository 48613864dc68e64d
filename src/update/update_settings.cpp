/*
 * Fills the shipped settings from compiled-in constants with a single endpoint.
 * allowInsecureEndpoints stays at its false default, so the start-up check rejects an endpoint
 * that is not https.
 */
#include "update/update_settings.h"

#include "config/app_config.h"
#include "update/endpoint_url.h"

namespace tuffle::update {

UpdateSettings configuredSettings() {
    UpdateSettings settings;
    settings.endpoints = {std::string(config::kUpdateEndpoint)};
    settings.publicKey = std::string(config::kUpdatePublicKey);
    settings.currentVersion = std::string(config::kVersion);
    settings.caFile = std::string(config::kUpdateTestCaFile);
    return settings;
}

VoidResult checkConfiguration(const UpdateSettings& settings) {
    return checkEndpoints(settings.endpoints, settings.allowInsecureEndpoints);
}

}  // namespace tuffle::update
