/*
 * Turns an address into a response from a ContentTable. The path is cut from its query and
 * fragment and percent-decoded into valid UTF-8. It is then tried as a file, a page and a
 * directory index, before falling back to the page shell. The content type comes from the file's
 * leading bytes when they match a known signature and the body holds a zero byte; otherwise it
 * comes from the key's extension.
 */
#include "base/content_server.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tuffle {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `s`, or 0 if it is not one.
std::size_t validUtf8Length(std::string_view s) {
    // The caller passes a non-empty view. Lead bytes C0, C1 and F5 to FF never start a sequence.
    // lo and hi narrow only the second byte, which rejects overlong forms after E0 and F0,
    // surrogates after ED, and code points past U+10FFFF after F4.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return 1;
    std::size_t len = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned min = i == 1 ? lo : 0x80;
        const unsigned max = i == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return 0;
    }
    return len;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool looksLikePlainText(std::span<const std::uint8_t> bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string percentDecodeLossy(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Escapes are decoded to raw bytes first and validated afterwards, so a character split
        // over several escapes ("%C3%A9") survives. A '%' without two hex digits after it is kept
        // as it is.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            raw.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            raw.push_back(text[i]);
        }
    }
    std::string out;
    out.reserve(raw.size());
    std::string_view rest = raw;
    while (!rest.empty()) {
        const std::size_t len = validUtf8Length(rest);
        // Only one byte is replaced per failure, so "\xE0\x80\x80" yields three U+FFFD. Its second
        // byte is below A0, so the lead fails, and then each lone continuation byte fails.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            rest.remove_prefix(1);
        } else {
            out += rest.substr(0, len);
            rest.remove_prefix(len);
        }
    }
    return out;
}

std::string_view contentTypeFromSignature(std::span<const std::uint8_t> bytes) {
    struct Signature {
        std::string_view magic;
        std::string_view type;
    };
    static constexpr std::array kSignatures{
        Signature{{"\x89PNG\r\n\x1a\n", 8}, "image/png"},
        Signature{{"\xFF\xD8\xFF", 3}, "image/jpeg"},
        Signature{{"GIF8", 4}, "image/gif"},
        Signature{{"\x00\x00\x01\x00", 4}, "image/vnd.microsoft.icon"},
        Signature{{"wOFF", 4}, "font/woff"},
        Signature{{"wOF2", 4}, "font/woff2"},
        Signature{{"%PDF", 4}, "application/pdf"},
        Signature{{"\x1F\x8B", 2}, "application/gzip"},
        Signature{{"PK\x03\x04", 4}, "application/zip"},
    };
    // Only the first 16 bytes are compared, and the magic strings carry explicit lengths so that
    // embedded zero bytes count.
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                std::min<std::size_t>(bytes.size(), 16));
    for (const Signature& sig : kSignatures) {
        if (head.starts_with(sig.magic)) {
            return sig.type;
        }
    }
    // A WebP file starts with "RIFF", four size bytes and then "WEBP", so it cannot be matched as
    // a fixed prefix.
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    return {};
}

std::string_view contentTypeFromExtension(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    struct Mapping {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array kTypes{
        Mapping{"html", "text/html"},
        Mapping{"js", "text/javascript"},
        Mapping{"mjs", "text/javascript"},
        Mapping{"css", "text/css"},
        Mapping{"less", "text/css"},
        Mapping{"sass", "text/css"},
        Mapping{"styl", "text/css"},
        Mapping{"json", "application/json"},
        Mapping{"svg", "image/svg+xml"},
        Mapping{"txt", "text/plain"},
        Mapping{"ico", "image/vnd.microsoft.icon"},
        Mapping{"csv", "text/csv"},
        Mapping{"bin", "application/octet-stream"},
    };
    for (const Mapping& m : kTypes) {
        if (m.ext == ext) {
            return m.type;
        }
    }
    // An unknown extension, or a path with no dot, gets text/html.
    return "text/html";
}

ContentResponse serveContent(const ContentTable& table, std::string_view address) {
    // Example: "/settings/?view=x" becomes "/settings/" and then "/settings"; "/" becomes empty,
    // which names index.html.
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::string decoded = percentDecodeLossy(path);
    std::string name = decoded.empty() ? "index.html" : decoded.substr(1);
    if (!decoded.empty() && decoded[0] != '/') {
        name = decoded;  // a relative path names the same file
    }

    // For "/pets" the keys tried are "/pets", "/pets.html", "/pets/index.html" and finally
    // "/index.html". A key whose bytes fail to decompress is skipped like a missing one.
    const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                      "/index.html"};
    for (const std::string& key : candidates) {
        auto body = table.read(key);
        if (!body) {
            continue;
        }
        ContentResponse response;
        // SVG is text with no signature, so its type always comes from the extension.
        if (endsWith(key, ".svg")) {
            response.contentType = contentTypeFromExtension(key);
        } else {
            std::string_view type = contentTypeFromSignature(*body);
            // A body with no zero byte is treated as text and typed by its extension, so a
            // signature only decides the type for binary-looking files.
            if (type.empty() || looksLikePlainText(*body)) {
                type = contentTypeFromExtension(key);
            }
            response.contentType = type;
        }
        response.body = std::move(*body);
        return response;
    }
    const std::string_view reason = "no content could be produced for this address";
    return {500, "text/plain", {reason.begin(), reason.end()}};
}

}  // namespace tuffle
