/*
 * Gives the fuzz targets a byte-to-text view, a splitter that cuts one input into a fixed number
 * of fields, a padded base64 encoder to compare decoders against, and FUZZ_CHECK. A failed
 * FUZZ_CHECK prints the condition's text with its file and line to stderr, then aborts.
 */
#pragma once

// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuffle::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    // The view borrows the fuzzer's buffer: it is not null-terminated and lives only as long as
    // that buffer.
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at the first `count - 1` occurrences of `separator`;
// missing parts are empty.
inline std::vector<std::string_view> splitInput(std::string_view text, char separator,
                                                std::size_t count) {
    std::vector<std::string_view> parts;
    // Stopping one part short leaves the whole remainder, later separators included, in the last
    // part: "a,b,c,d" with count 3 gives "a", "b", "c,d".
    while (parts.size() + 1 < count) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            break;
        }
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    // Pads with empty views when separators run out: "a" with count 3 gives "a", "", "".
    parts.resize(count);
    return parts;
}

// A broken property: says which and stops, so libFuzzer keeps the input.
[[noreturn]] inline void propertyFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

}  // namespace tuffle::fuzz

// The do/while(false) wrapper makes the macro one statement, so it nests safely under an unbraced
// if/else.
#define FUZZ_CHECK(condition)                                               \
    do {                                                                    \
        if (!(condition)) {                                                 \
            ::tuffle::fuzz::propertyFailed(#condition, __FILE__, __LINE__); \
        }                                                                   \
    } while (false)

namespace tuffle::fuzz {

// Standard base64 with padding.
inline std::string base64Encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes yields four characters: 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) {
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        }
        if (n > 2) {
            group |= bytes[i + 2];
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        // A final group of one byte ends in "==", one of two bytes in a single "=".
        out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

inline std::string base64Encode(std::string_view text) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tuffle::fuzz
