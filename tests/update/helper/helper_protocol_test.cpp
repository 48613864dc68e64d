/*
 * Tests the update helper's line protocol. encode turns a Message (a Value, Failure or Progress)
 * or a bare Offer into one newline-ended JSON line. decodeMessage and decodeOffer read such a
 * line, without its newline, back into the same value. On bad input they return a DecodeError
 * whose text says which check failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "update/helper/helper_protocol.h"

namespace tuffle::update::protocol {
namespace {

// This one offer is reused inside the found Value and in the bare round trip at the end.
const Offer kOffer{"https://127.0.0.1/pet/a.tar.gz", "c2ln", "0.1.3", "0.1.2"};

TEST(HelperProtocol, EveryMessageComesBackAsItWasSent) {
    const std::vector<std::pair<const char*, Message>> cases{
        {"no update", Value{Json(nullptr), std::nullopt, std::nullopt}},
        {"an update found", Value{Json{{"rid", 1}, {"version", "0.1.3"}, {"body", "更快的散步"}},
                                  kOffer, std::nullopt}},
        {"installed", Value{Json(nullptr), std::nullopt, "/home/u/Apps/tuffle-desktop/x"}},
        {"a failure", Failure{ErrorCode::Failed, "network down"}},
        {"a failure the user can act on", Failure{ErrorCode::NeedsAdministrator, "needs root"}},
        {"progress", Progress{Json{{"event", "Progress"}, {"data", {{"chunkLength", 16384}}}}}},
    };
    for (const auto& [what, message] : cases) {
        SCOPED_TRACE(what);
        const std::string line = encode(message);
        ASSERT_TRUE(line.ends_with('\n'));
        // The first newline sitting at the last position shows that no text inside the message
        // split it across lines.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        // The decoders take the line without its newline, as a reader splitting on newlines would
        // pass it.
        const auto decoded = decodeMessage(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(std::holds_alternative<Message>(decoded));
        EXPECT_EQ(std::get<Message>(decoded), message);
    }
    const std::string offer = encode(kOffer);
    const auto decoded = decodeOffer(std::string_view(offer).substr(0, offer.size() - 1));
    ASSERT_TRUE(std::holds_alternative<Offer>(decoded));
    EXPECT_EQ(std::get<Offer>(decoded), kOffer);
}

TEST(HelperProtocol, WhatIsNotAMessageIsAClearError) {
    // The expected texts show the order of checks: a JSON object first, then one of the three
    // keys, then the type of each field, down into the offer's own fields.
    const std::vector<std::pair<const char*, const char*>> messages{
        {"", "not a JSON object"},
        {"garbage", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {"{\"value\":", "not a JSON object"},
        {"{}", "neither \"value\", \"error\" nor \"progress\""},
        {R"({"error":5})", "\"error\" is not a text"},
        {R"({"error":"x","reason":[]})", "\"reason\" is not a text"},
        {R"({"value":null,"restart":1})", "\"restart\" is not a text"},
        {R"({"value":{},"found":"x"})", "an offer is not an object"},
        {R"({"value":{},"found":{"downloadUrl":"u","signature":"s","version":"1"}})",
         "an offer's \"currentVersion\" is not a text"},
    };
    for (const auto& [line, what] : messages) {
        SCOPED_TRACE(line);
        const auto decoded = decodeMessage(line);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
        EXPECT_EQ(std::get<DecodeError>(decoded).what, what);
    }
    // decodeOffer refuses empty text, a non-object, a field that is not a text and an object
    // lacking fields. Only the kind of result is checked here.
    for (const char* line : {"", "null", R"({"downloadUrl":1})", "{\"version\":\"1\"}"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeOffer(line)));
    }
}

TEST(HelperProtocol, TextsThatAreNotUtf8AreReplacedNotThrown) {
    const std::string line = encode(Value{Json(nullptr), std::nullopt, "/tmp/\xff\xfe/x"});
    const auto decoded = decodeMessage(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(std::holds_alternative<Message>(decoded));
    // Each of the two bytes that are not UTF-8 becomes its own U+FFFD, so the path decodes instead
    // of throwing.
    EXPECT_EQ(std::get<Value>(std::get<Message>(decoded)).restart, "/tmp/\uFFFD\uFFFD/x");
}

}  // namespace
}  // namespace tuffle::update::protocol
