// Serving the embedded content for any address a view's page could ask
// for. Every answer is a success while the page shell is in the table, and
// the decoded path is always valid UTF-8.

#include "base/content_server.h"
#include "base/content_table.h"
#include "fuzz_support.h"

using namespace tuffle;

namespace {

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > s.size()) {
            return false;
        }
        std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address = fuzz::textOf(data, size);
    const std::string decoded = percentDecodeLossy(address);
    FUZZ_CHECK(isValidUtf8(decoded));
    if (address.find('%') == std::string_view::npos && isValidUtf8(address)) {
        FUZZ_CHECK(decoded == address);
    }

    const ContentResponse response = serveContent(embeddedContent(), address);
    FUZZ_CHECK(response.status == 200);
    FUZZ_CHECK(!response.body.empty());
    FUZZ_CHECK(!response.contentType.empty());
    return 0;
}
