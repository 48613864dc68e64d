/*
 * Checks that writeJsJson produces the text JavaScript's JSON.stringify would: numbers in the
 * shortest form that reads back the same, object members in insertion order with no whitespace,
 * and invalid UTF-8 replaced rather than thrown on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/js_json.h"

namespace tuffle {
namespace {

TEST(JsJson, WritesNumbersAsJavaScriptDoes) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain digits are used from 1e-6 up to below 1e21. Outside that range the exponent form with
    // an explicit sign is used. -0 prints as 0, and NaN and infinity become null.
    const Case cases[] = {
        {1, "1"},
        {100, "100"},
        {-2.5, "-2.5"},
        {75.985, "75.985"},
        {0.1 + 0.2, "0.30000000000000004"},
        {76 - 0.005 * 120, "75.4"},
        {1.3, "1.3"},
        {1000000, "1000000"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {1e-7, "1e-7"},
        {-1.25e-7, "-1.25e-7"},
        {1700000000000, "1700000000000"},
        {-0.0, "0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatJsNumber(c.value), c.text) << c.text;
    }
}

TEST(JsJson, KeepsMemberOrderWithoutSpaces) {
    Json record = Json::object();
    record["scale"] = 3.0;
    record["speed"] = 1.0;
    record["soundEnabled"] = true;
    record["alwaysOnTop"] = true;
    EXPECT_EQ(writeJsJson(record),
              R"({"scale":3,"speed":1,"soundEnabled":true,"alwaysOnTop":true})");

    // Doubles with whole values lose their .0, and escapes are written back as they came in.
    const Json nested = Json::parse(R"({"b":[1.0,2.5,null,"x\"y\n"],"a":{"z":-7,"é":0.5}})");
    EXPECT_EQ(writeJsJson(nested), R"({"b":[1,2.5,null,"x\"y\n"],"a":{"z":-7,"é":0.5}})");
}

TEST(JsJson, WritesBrokenTextWithoutThrowing) {
    const Json text = std::string("a\xff") + "b";
    EXPECT_EQ(writeJsJson(text),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

}  // namespace
}  // namespace tuffle
