#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tuffle::update {

struct HttpHeader {
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

struct HttpRequest {
    std::string url;
    HttpHeaders headers;
    std::string userAgent;
    // The whole request, body included, must end within this time.
    std::optional<std::uint64_t> timeoutMs;
    // A caller's proxy; without one the usual environment variables apply
    // (https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY, no_proxy/NO_PROXY).
    std::optional<std::string> proxy;
    // A PEM file of trusted certificate authorities in place of the system
    // trust store. Only tests set it.
    std::string caFile;
    bool allowPlainHttp = false;
    bool acceptInvalidCertificates = false;
    bool acceptInvalidHostnames = false;
};

struct HttpResponseHead {
    long status = 0;
    std::optional<std::uint64_t> contentLength;
};

// GET requests over libcurl: TLS with certificate and host-name checks,
// redirects followed (at most 10 in a row), https only unless the request
// allows plain http.
class HttpClient {
public:
    static constexpr long kMaxRedirects = 10;

    // Receives each part of the final response's body, in order, as the
    // network delivers it, when that response's status is 2xx. A failure
    // aborts the transfer with its message.
    using BodySink =
        std::function<VoidResult(const HttpResponseHead&, std::span<const std::uint8_t>)>;

    // Sends the request and returns the final response's head once the body
    // has ended. A final response whose status is not 2xx ends the transfer
    // after its head: its body is not read (an endless or cut-short one
    // included) and its head is returned at once. So does a redirect whose
    // body goes on past 1 MiB (libcurl reads a followed redirect's body
    // before it moves on). Throws UpdateError with the client's message when
    // the request fails (connection, TLS, time limit, too many redirects, an unusable proxy, a
    // header name that is not a token or a value with a line break), with the sink's message when
    // the sink aborts, and with a shutdown message when `cancel` becomes true.
    static HttpResponseHead get(const HttpRequest& request, const BodySink& sink,
                                const std::atomic<bool>* cancel = nullptr);
};

// Reads a Content-Length value: visible ASCII, an optional leading "+", and
// a decimal number that fits in 64 bits; anything else is unknown.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

// The standard reason phrase of an HTTP status code, if it has one.
std::optional<std::string_view> httpReasonPhrase(long status);

// Whether a header of this name (compared without case) is in the list.
bool hasHeader(const HttpHeaders& headers, std::string_view name);

}  // namespace tuffle::update
