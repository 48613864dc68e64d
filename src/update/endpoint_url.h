#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/build_identity.h"

#include "base/result.h"

namespace tuffle::update {

// Percent-encodes a version for a URL: control bytes, 0x7F, "+" and every
// byte above 0x7F become "%XX" (upper-case hex); all else stays.
std::string percentEncodeVersion(std::string_view version);

// Replaces the placeholders of an endpoint URL, each everywhere it occurs:
// first the percent-encoded forms ("%7B%7Bcurrent_version%7D%7D", target,
// arch, bundle_type), then the plain forms ("{{current_version}}", ...).
// `target` is the caller's platform key, or the operating system name.
std::string fillEndpointPlaceholders(std::string_view endpoint, std::string_view currentVersion,
                                     const BuildIdentity& identity,
                                     const std::optional<std::string>& target);

// Parses an absolute URL and returns it in normalised form. Throws
// UpdateError with the URL parser's message.
std::string parseAbsoluteUrl(std::string_view text);

// The scheme of an absolute URL in lower case; throws like parseAbsoluteUrl.
std::string urlScheme(std::string_view text);

// Checks a proxy URL given by a caller; throws UpdateError when it cannot
// be used.
void checkProxyUrl(std::string_view proxy);

// The start-up check of the configured endpoints: fine when every endpoint
// is an https URL (or insecure endpoints are allowed), else the message to
// fail with.
VoidResult checkEndpoints(const std::vector<std::string>& endpoints,
                          bool allowInsecureEndpoints = false);

}  // namespace tuffle::update
