#pragma once

#include <optional>
#include <string_view>

namespace tuffle {

// What a start of the program asks of the pet: a plain start shows it,
// `--settings` opens its settings window, `--quit` ends it. A start that
// finds a pet running passes its request on to that pet.
enum class StartRequest { Show, Settings, Quit };

// The request's word on the one-pet channel.
constexpr std::string_view startRequestWord(StartRequest request) {
    switch (request) {
        case StartRequest::Settings:
            return "settings";
        case StartRequest::Quit:
            return "quit";
        case StartRequest::Show:
            break;
    }
    return "show";
}

constexpr std::optional<StartRequest> startRequestFromWord(std::string_view word) {
    for (const StartRequest request :
         {StartRequest::Show, StartRequest::Settings, StartRequest::Quit}) {
        if (word == startRequestWord(request)) {
            return request;
        }
    }
    return std::nullopt;
}

}  // namespace tuffle
