/*
 * Encodes and decodes the one-line JSON messages exchanged with the update helper: answers,
 * failures with an optional reason, progress steps and offers. Encoding builds an ordered JSON
 * object and ends it with a single line break. Decoding parses without exceptions and checks each
 * member's type. Any mismatch comes back as a DecodeError naming the member. ErrorCode and reason
 * text are mapped only through reasonOf, so both directions stay in step.
 */
#include "update/helper/helper_protocol.h"

#include <utility>

namespace tuffle::update::protocol {
namespace {

// Member names, each spelled once.
constexpr const char* kValue = "value";
constexpr const char* kFound = "found";
constexpr const char* kRestart = "restart";
constexpr const char* kError = "error";
constexpr const char* kReason = "reason";
// The kinds of failure that travel with a reason.
constexpr ErrorCode kReasonedCodes[] = {
    ErrorCode::NeedsAdministrator, ErrorCode::NoAuthenticationAgent, ErrorCode::PetPackRefused};
constexpr const char* kProgress = "progress";
constexpr const char* kDownloadUrl = "downloadUrl";
constexpr const char* kSignature = "signature";
constexpr const char* kVersion = "version";
constexpr const char* kCurrentVersion = "currentVersion";

// The compact dump (-1) escapes any line break inside a text, so the appended "\n" is the only one
// and each message stays exactly one line. Non-ASCII text is written as UTF-8, not escaped.
std::string line(const Json& object) {
    // Texts that are not UTF-8 (a path) are replaced, never a throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

Json offerObject(const Offer& offer) {
    return Json{{kDownloadUrl, offer.downloadUrl},
                {kSignature, offer.signature},
                {kVersion, offer.version},
                {kCurrentVersion, offer.currentVersion}};
}

// All four members must be present and be texts. The first one that is not is named in the error.
// Members beyond these four are ignored.
std::variant<Offer, DecodeError> offerFrom(const Json& object) {
    if (!object.is_object()) {
        return DecodeError{"an offer is not an object"};
    }
    Offer offer;
    for (auto [field, key] :
         {std::pair{&offer.downloadUrl, kDownloadUrl}, std::pair{&offer.signature, kSignature},
          std::pair{&offer.version, kVersion}, std::pair{&offer.currentVersion, kCurrentVersion}}) {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) {
            return DecodeError{std::string("an offer's \"") + key + "\" is not a text"};
        }
        *field = it->get<std::string>();
    }
    return offer;
}

// A member that may be absent, or must be a text.
std::variant<std::optional<std::string>, DecodeError> optionalText(const Json& object,
                                                                   const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::optional<std::string>{};
    }
    if (!it->is_string()) {
        return DecodeError{std::string("\"") + key + "\" is not a text"};
    }
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

// Each Value, Failure or Progress becomes one object. Optional members ("found", "restart",
// "reason") are written only when they have something to say.
std::string encode(const Message& message) {
    Json object = Json::object();
    if (const auto* value = std::get_if<Value>(&message)) {
        object[kValue] = value->value;
        if (value->found) {
            object[kFound] = offerObject(*value->found);
        }
        if (value->restart) {
            object[kRestart] = *value->restart;
        }
    } else if (const auto* failure = std::get_if<Failure>(&message)) {
        object[kError] = failure->message;
        // ErrorCode::Failed has an empty reason, so a plain failure carries only "error".
        if (const std::string_view reason = reasonOf(failure->code); !reason.empty()) {
            object[kReason] = reason;
        }
    } else {
        object[kProgress] = std::get<Progress>(message).message;
    }
    return line(object);
}

// The switch lists every ErrorCode. Only the kinds the user can act on map to a reason text.
std::string_view reasonOf(ErrorCode code) {
    switch (code) {
        case ErrorCode::NeedsAdministrator:
            return kReasonNeedsAdministrator;
        case ErrorCode::NoAuthenticationAgent:
            return kReasonNoAuthenticationAgent;
        case ErrorCode::PetPackRefused:
            return kReasonPetPackRefused;
        case ErrorCode::Failed:
            break;
    }
    return {};
}

std::string encode(const Offer& offer) {
    return line(offerObject(offer));
}

std::variant<Message, DecodeError> decodeMessage(std::string_view text) {
    // With exceptions off, text that is not JSON parses to a discarded value. That value is not an
    // object, so bad input and non-objects share one error.
    const Json object = Json::parse(text, nullptr, false);
    if (!object.is_object()) {
        return DecodeError{"not a JSON object"};
    }
    // Members are tried in a fixed order: "progress", then "error", then "value". A line holding
    // several is read as the first found. A progress message may be any JSON and is not
    // type-checked.
    if (const auto progress = object.find(kProgress); progress != object.end()) {
        return Message{Progress{*progress}};
    }
    if (const auto error = object.find(kError); error != object.end()) {
        if (!error->is_string()) {
            return DecodeError{"\"error\" is not a text"};
        }
        auto reason = optionalText(object, kReason);
        if (const auto* bad = std::get_if<DecodeError>(&reason)) {
            return *bad;
        }
        const auto& reasonText = std::get<std::optional<std::string>>(reason);
        // A missing reason, or a reason text no known code produces, leaves the failure as
        // ErrorCode::Failed. A reason that is present but not a text is a decode error instead.
        ErrorCode code = ErrorCode::Failed;
        for (const ErrorCode known : kReasonedCodes) {
            if (reasonText && *reasonText == reasonOf(known)) {
                code = known;
            }
        }
        return Message{Failure{code, error->get<std::string>()}};
    }
    const auto value = object.find(kValue);
    if (value == object.end()) {
        return DecodeError{"neither \"value\", \"error\" nor \"progress\""};
    }
    // "value" may hold any JSON, including null. "found" must be a complete offer, and "restart",
    // if present, must be a text.
    Value answer{*value, std::nullopt, std::nullopt};
    if (const auto found = object.find(kFound); found != object.end()) {
        auto offer = offerFrom(*found);
        if (const auto* bad = std::get_if<DecodeError>(&offer)) {
            return *bad;
        }
        answer.found = std::get<Offer>(std::move(offer));
    }
    auto restart = optionalText(object, kRestart);
    if (const auto* bad = std::get_if<DecodeError>(&restart)) {
        return *bad;
    }
    answer.restart = std::get<std::optional<std::string>>(std::move(restart));
    return Message{std::move(answer)};
}

std::variant<Offer, DecodeError> decodeOffer(std::string_view text) {
    // Unparsable text becomes a discarded value and is refused by offerFrom as not an object.
    return offerFrom(Json::parse(text, nullptr, false));
}

}  // namespace tuffle::update::protocol
