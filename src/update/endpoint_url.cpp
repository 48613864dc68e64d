/*
 * Turns configured update endpoints and caller-given proxy URLs into checked text. It fills an
 * endpoint template with the build's values and the percent-encoded current version. Parsing goes
 * through libcurl's URL API: a file-local parser hands back an owned handle, and a part reader
 * copies one piece out of it. Every public check is built on that pair. A parse failure is thrown
 * as UpdateError, except in checkEndpoints, which turns it into a failure result.
 */
#include "update/endpoint_url.h"

#include <curl/curl.h>

#include <array>
#include <memory>

#include "update/update_error.h"

namespace tuffle::update {

namespace {

// Searching resumes just past the inserted text, so a replacement that itself contains `from` is
// not rescanned and cannot loop. For example, replacing "{{arch}}" in "a/{{arch}}/{{arch}}" with
// "x86_64" gives "a/x86_64/x86_64".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The handle's deleter calls curl_url_cleanup on every exit, including the throw. The text is
// copied because curl_url_set needs a null-terminated string, which a string_view does not
// promise.
CurlUrl parse(std::string_view text, unsigned int flags) {
    CurlUrl url(curl_url());
    if (!url) {
        throw UpdateError("out of memory while parsing a URL");
    }
    std::string copy(text);
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), flags);
    if (rc != CURLUE_OK) {
        throw UpdateError("invalid URL `" + copy + "`: " + curl_url_strerror(rc));
    }
    return url;
}

// libcurl allocates the returned part, so it is copied into a std::string and released with
// curl_free before returning. A missing part throws.
std::string part(const CurlUrl& url, CURLUPart which) {
    char* value = nullptr;
    CURLUcode rc = curl_url_get(url.get(), which, &value, 0);
    if (rc != CURLUE_OK || value == nullptr) {
        throw UpdateError(std::string("invalid URL: ") + curl_url_strerror(rc));
    }
    std::string result = value;
    curl_free(value);
    return result;
}

}  // namespace

std::string percentEncodeVersion(std::string_view version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x1F || byte >= 0x7F || byte == '+') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string fillEndpointPlaceholders(std::string_view endpoint, std::string_view currentVersion,
                                     const BuildIdentity& identity,
                                     const std::optional<std::string>& target) {
    // Only the version is percent-encoded. Target, arch and bundle kind go in as they are.
    const std::string version = percentEncodeVersion(currentVersion);
    const std::string& targetText = target ? *target : identity.os;
    const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", targetText},
        {"%7B%7Barch%7D%7D", identity.arch},
        {"%7B%7Bbundle_type%7D%7D", identity.bundleKind},
        {"{{current_version}}", version},
        {"{{target}}", targetText},
        {"{{arch}}", identity.arch},
        {"{{bundle_type}}", identity.bundleKind},
    }};
    std::string url(endpoint);
    for (const auto& [from, to] : replacements) {
        replaceAll(url, from, to);
    }
    return url;
}

std::string parseAbsoluteUrl(std::string_view text) {
    // CURLU_NON_SUPPORT_SCHEME lets libcurl parse a URL whose scheme it was not built for. The
    // callers then decide on the scheme by name.
    return part(parse(text, CURLU_NON_SUPPORT_SCHEME), CURLUPART_URL);
}

std::string urlScheme(std::string_view text) {
    return part(parse(text, CURLU_NON_SUPPORT_SCHEME), CURLUPART_SCHEME);
}

void checkProxyUrl(std::string_view proxy) {
    // A proxy given without a scheme is an HTTP proxy, as libcurl reads it.
    std::string text(proxy);
    if (text.find("://") == std::string::npos) {
        text = "http://" + text;
    }
    std::string scheme;
    try {
        scheme = urlScheme(text);
    } catch (const UpdateError& error) {
        throw UpdateError(std::string("invalid proxy URL: ") + error.what());
    }
    static constexpr std::array<std::string_view, 6> kSchemes{"http",    "https",  "socks4",
                                                              "socks4a", "socks5", "socks5h"};
    for (std::string_view known : kSchemes) {
        if (scheme == known) {
            return;
        }
    }
    throw UpdateError("invalid proxy URL: unsupported proxy scheme `" + scheme + "`");
}

VoidResult checkEndpoints(const std::vector<std::string>& endpoints, bool allowInsecureEndpoints) {
    // The first endpoint that fails to parse or is not https decides the result. An empty list
    // passes.
    for (const std::string& endpoint : endpoints) {
        std::string scheme;
        try {
            scheme = urlScheme(endpoint);
        } catch (const UpdateError& error) {
            return VoidResult::failure(error.what());
        }
        if (scheme != "https" && !allowInsecureEndpoints) {
            return VoidResult::failure(
                "The configured updater endpoint must use a secure protocol like `https`.");
        }
    }
    return Done{};
}

}  // namespace tuffle::update
