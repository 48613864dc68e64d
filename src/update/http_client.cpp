#include "update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "update/update_error.h"

namespace tuffle::update {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// A header name is a token; a value holds no line breaks or NUL bytes, so
// that no caller's header can smuggle in another line.
bool isValidHeader(const HttpHeader& header) {
    static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
    auto tokenChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kTokenSymbols.find(c) != std::string_view::npos;
    };
    auto valueChar = [](char c) { return c != '\r' && c != '\n' && c != '\0'; };
    return !header.name.empty() && std::all_of(header.name.begin(), header.name.end(), tokenChar) &&
           std::all_of(header.value.begin(), header.value.end(), valueChar);
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

struct Transfer {
    const HttpClient::BodySink* sink = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    CURL* curl = nullptr;
    HttpResponseHead head;
    std::optional<std::string> sinkError;
    // The current response names a Location (a redirect libcurl follows).
    bool hasLocation = false;
    // The body of a redirect being followed is arriving (libcurl reads and
    // drops it); the download counter when that was first seen.
    bool inRedirectBody = false;
    std::optional<curl_off_t> redirectBodyStart;
    // The transfer was ended at a response whose status is not 2xx; get()
    // reports that status, not a transfer error.
    bool stoppedOnStatus = false;
};

// The most of a followed redirect's body that is read (and dropped) before
// the redirect counts as a failed answer: such bodies are a line or two.
constexpr curl_off_t kMaxRedirectBodyBytes = 1 << 20;

long responseCode(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim answer).
        transfer->head.contentLength.reset();
        transfer->hasLocation = false;
        transfer->inRedirectBody = false;
        transfer->redirectBodyStart.reset();
    } else if (trim(line).empty()) {
        // The end of a response's head. An error answer ends here: its body
        // is never read, however long it is (or never ends), and a body cut
        // short does not turn the status into a transfer error. Interim
        // answers (1xx) and redirects that libcurl follows go on.
        const long status = responseCode(transfer->curl);
        const bool interim = status >= 100 && status <= 199;
        const bool followed = status >= 300 && status <= 399 && transfer->hasLocation;
        if (!interim && !followed && !isSuccess(status)) {
            transfer->head.status = status;
            transfer->stoppedOnStatus = true;
            return 0;
        }
        transfer->inRedirectBody = followed;
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        const std::string_view name = trim(line.substr(0, colon));
        if (equalsIgnoreCase(name, "content-length")) {
            transfer->head.contentLength = parseContentLength(trim(line.substr(colon + 1)));
        } else if (equalsIgnoreCase(name, "location")) {
            transfer->hasLocation = true;
        }
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const long status = responseCode(transfer->curl);
    transfer->head.status = status;
    if (!isSuccess(status)) {
        // A redirect libcurl chose not to follow after all: same as above.
        transfer->stoppedOnStatus = true;
        return 0;
    }
    std::span<const std::uint8_t> part(reinterpret_cast<const std::uint8_t*>(data), size * count);
    if (const VoidResult taken = (*transfer->sink)(transfer->head, part); !taken.ok()) {
        transfer->sinkError = taken.error();
        return 0;
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancel != nullptr && transfer->cancel->load()) {
        return 1;
    }
    if (transfer->inRedirectBody) {
        // libcurl reads a followed redirect's body to its end before it
        // moves on, and one that never ends would hold the request for
        // ever: past the bound, the redirect is the answer, with its status.
        if (!transfer->redirectBodyStart) {
            transfer->redirectBodyStart = downloaded;
        } else if (downloaded - *transfer->redirectBodyStart > kMaxRedirectBodyBytes) {
            transfer->head.status = responseCode(transfer->curl);
            transfer->stoppedOnStatus = true;
            return 1;
        }
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpResponseHead HttpClient::get(const HttpRequest& request, const BodySink& sink,
                                 const std::atomic<bool>* cancel) {
    initialiseCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        throw UpdateError("failed to create the HTTP client");
    }
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const HttpHeader& header : request.headers) {
        if (!isValidHeader(header)) {
            throw UpdateError("invalid HTTP header `" + header.name + "`");
        }
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line =
            header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr) {
            throw UpdateError("failed to build the request headers");
        }
        headers.release();
        headers.reset(appended);
    }

    Transfer transfer;
    transfer.sink = &sink;
    transfer.cancel = cancel;
    transfer.curl = c;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const char* protocols = request.allowPlainHttp ? "https,http" : "https";

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // A proxy's answer to CONNECT stays out of the header callback: a
    // refusal there is the proxy's failure, not the server's status.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Without a caller's limit, a server that accepts the connection and
    // then goes silent would hold the request (and its thread) forever:
    // give up on connecting after 30 s and on a transfer that moves less
    // than one byte per second for a minute. A slow but moving download
    // still completes.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    if (request.timeoutMs) {
        curl_easy_setopt(
            c, CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::min<std::uint64_t>(*request.timeoutMs, 0x7FFFFFFF)));
    }
    if (request.proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, request.proxy->c_str());
    }
    if (!request.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    }
    if (request.acceptInvalidCertificates) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    if (request.acceptInvalidHostnames) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    CURLcode rc = curl_easy_perform(c);
    if (transfer.sinkError) {
        throw UpdateError(*transfer.sinkError);
    }
    if (transfer.stoppedOnStatus) {
        return transfer.head;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        throw UpdateError("the request was cancelled because the update service is stopping");
    }
    if (rc != CURLE_OK) {
        std::string message =
            "error sending request for url (" + request.url + "): " + curl_easy_strerror(rc);
        if (errorBuffer[0] != '\0') {
            message += ": ";
            message += errorBuffer;
        }
        throw UpdateError(message);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    transfer.head.status = status;
    return transfer.head;
}

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) {
        return std::nullopt;
    }
    if (value.front() == '+') {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (number > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    return number;
}

std::optional<std::string_view> httpReasonPhrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return std::nullopt;
    }
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const HttpHeader& h) { return equalsIgnoreCase(h.name, name); });
}

}  // namespace tuffle::update
