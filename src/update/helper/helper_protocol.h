#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

// The pipe protocol between the pet and its update helper (tuffle-update),
// written out once for both sides. The pet starts the helper with one
// request as its argument; the helper answers with one JSON object per line
// on its standard output:
//
//   check     a value line: {"value": <update info>, "found": <offer>} when
//             a newer release exists, {"value": null} when none does.
//   install   reads an offer from standard input (one line); answers
//             progress lines {"progress": <message>}, in order, then
//             {"value": null, "restart": "<program>"}.
//   any       a failure: {"error": "<message>"}, with "reason" when the
//             user can act on it ("needs-administrator", ...).
//
// An offer is {"downloadUrl", "signature", "version", "currentVersion"},
// every member a text. Decoding never throws: a line that is not one of
// these messages is a DecodeError saying what is wrong.
namespace tuffle::update::protocol {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kCheck = "check";
inline constexpr std::string_view kInstall = "install";

// Why an install cannot go on, for the update window to explain: a
// failure's "reason", or a check's "cannotInstall" in its value.
inline constexpr std::string_view kReasonPackageManager = "package-manager";
inline constexpr std::string_view kReasonNeedsAdministrator = "needs-administrator";
inline constexpr std::string_view kReasonNoAuthenticationAgent = "no-authentication-agent";
// unpack-pet: the archive was refused; the message is the Chinese line the
// settings window shows.
inline constexpr std::string_view kReasonPetPackRefused = "pet-pack-refused";
inline constexpr std::string_view kUnpackPet = "unpack-pet";

// What the pet keeps of a found update and hands back for its install.
struct Offer {
    std::string downloadUrl;
    std::string signature;
    std::string version;
    std::string currentVersion;
    bool operator==(const Offer&) const = default;
};

// A request's answer.
struct Value {
    Json value;
    std::optional<Offer> found;          // a check's newer release
    std::optional<std::string> restart;  // an install's program to start
    bool operator==(const Value&) const = default;
};
// A failure: the message, and as "reason" the kinds of failure the user
// can act on (ErrorCode::NeedsAdministrator: "needs-administrator",
// ErrorCode::NoAuthenticationAgent: "no-authentication-agent").
using Failure = Error;
// A step of an install under way.
struct Progress {
    Json message;
    bool operator==(const Progress&) const = default;
};
using Message = std::variant<Value, Failure, Progress>;

struct DecodeError {
    std::string what;
};

// One line, its line end included.
std::string encode(const Message& message);
std::string encode(const Offer& offer);

// One line, without its line end.
std::variant<Message, DecodeError> decodeMessage(std::string_view line);
std::variant<Offer, DecodeError> decodeOffer(std::string_view line);

// The "reason" a failure of this kind carries; empty for ErrorCode::Failed.
// A reason the pet does not know is read as ErrorCode::Failed.
std::string_view reasonOf(ErrorCode code);

}  // namespace tuffle::update::protocol
