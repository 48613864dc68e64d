#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/content_table.h"

namespace tuffle {

struct ContentResponse {
    int status = 200;
    std::string contentType;
    std::vector<std::uint8_t> body;
};

// Answers a content request for an address path with optional query and
// fragment ("/", "/?view=settings", "/pets/tuffle/frames/idle/....png").
// A path that matches nothing yields the page shell, so every request
// succeeds while "/index.html" is in the table; if no file at all can be
// produced the answer is status 500 with a plain-text reason.
ContentResponse serveContent(const ContentTable& table, std::string_view address);

// Decodes percent-escapes; byte sequences that are not valid UTF-8 become
// U+FFFD.
std::string percentDecodeLossy(std::string_view text);

// Content type from the bytes' file signature, or empty when none is known.
std::string_view contentTypeFromSignature(std::span<const std::uint8_t> bytes);
// Content type from the extension of a path (text after its last dot).
std::string_view contentTypeFromExtension(std::string_view path);

}  // namespace tuffle
