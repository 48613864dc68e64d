/*
 * Reads query parameters from window addresses. The view parameter is matched against the
 * companion windows' configured addresses to pick a view kind.
 */
#include "view_router.h"

#include "base/content_server.h"
#include "config/app_config.h"

namespace tuffle {

std::optional<std::string> queryParameter(std::string_view address, std::string_view name) {
    // Cuts off the fragment first, so text after '#' is never read as query.
    const auto hash = address.find('#');
    if (hash != std::string_view::npos) {
        address = address.substr(0, hash);
    }
    const auto question = address.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view query = address.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = pair.find('=');
        std::string key(pair.substr(0, eq));
        std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        // '+' becomes a space before percent-decoding, so an encoded '%2B' stays a literal plus:
        // 'a+b%2B' decodes to 'a b+'.
        for (std::string* part : {&key, &value}) {
            for (char& c : *part) {
                if (c == '+')
                    c = ' ';
            }
            *part = percentDecodeLossy(*part);
        }
        // The first matching key wins: '?view=a&view=b' gives 'a'.
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

ViewKind chooseView(std::string_view address) {
    const auto view = queryParameter(address, "view");
    if (!view) {
        return ViewKind::Pet;
    }
    // Each companion window's own address names its view.
    if (view == queryParameter(config::kSettingsWindow.address, "view")) {
        return ViewKind::Settings;
    }
    if (view == queryParameter(config::kUpdateWindow.address, "view")) {
        return ViewKind::Update;
    }
    // Any value that matches neither companion window falls back to the pet view.
    return ViewKind::Pet;
}

}  // namespace tuffle
