/*
 * Parses, prints and orders semantic versions of the form major.minor.patch with optional
 * pre-release and build parts. Parser reads the text once with a cursor and throws UpdateError
 * with a message naming the part on the first fault. parseReleaseVersion first strips leading 'v'
 * characters. compareVersions orders by the three numbers, then pre-release, then build metadata,
 * so versions differing only in build do not compare equal.
 */
#include "update/semantic_version.h"

#include <algorithm>
#include <vector>

#include "update/update_error.h"

namespace tuffle::update {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Needs at least one digit and nothing else, so "" and "0a" are not numeric.
bool isNumeric(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), isDigit);
}

// Always returns at least one part and keeps empty ones: "" gives {""} and "a..b" gives {"a", "",
// "b"}, which lets the parser reject empty segments.
std::vector<std::string_view> splitDots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

int compareInts(std::size_t a, std::size_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareBytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares two digit strings by value, without any limit on their size.
int compareNumericValue(std::string_view a, std::string_view b) {
    // An all-zero string strips to empty, so "000" equals "0". After stripping, the longer digit
    // string is larger and equal lengths compare bytewise: "10" > "9", "007" = "7".
    auto strip = [](std::string_view s) {
        std::size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    std::string_view sa = strip(a);
    std::string_view sb = strip(b);
    if (sa.size() != sb.size()) {
        return compareInts(sa.size(), sb.size());
    }
    return compareBytes(sa, sb);
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    SemanticVersion parse() {
        if (m_text.empty()) {
            fail("empty string, expected a semver version");
        }
        SemanticVersion v;
        v.major = number("major");
        expect('.', "major");
        v.minor = number("minor");
        expect('.', "minor");
        v.patch = number("patch");
        if (peek() == '-') {
            ++m_pos;
            v.preRelease = identifiers("pre-release", true);
        }
        if (peek() == '+') {
            ++m_pos;
            v.build = identifiers("build metadata", false);
        }
        if (m_pos != m_text.size()) {
            unexpected("after the version");
        }
        return v;
    }

private:
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    [[noreturn]] void fail(const std::string& message) const { throw UpdateError(message); }

    [[noreturn]] void unexpected(const std::string& where) const {
        if (m_pos >= m_text.size()) {
            fail("unexpected end of input " + where);
        }
        fail(std::string("unexpected character '") + m_text[m_pos] + "' " + where);
    }

    std::uint64_t number(const std::string& part) {
        std::size_t start = m_pos;
        while (isDigit(peek())) {
            ++m_pos;
        }
        if (start == m_pos) {
            unexpected("while parsing " + part + " version number");
        }
        std::string_view digits = m_text.substr(start, m_pos - start);
        // "0" is allowed, "01" is not.
        if (digits.size() > 1 && digits[0] == '0') {
            fail("invalid leading zero in " + part + " version number");
        }
        std::uint64_t value = 0;
        for (char c : digits) {
            std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // value * 10 + digit fits exactly when value <= (UINT64_MAX - digit) / 10.
            // "18446744073709551615" passes at its last digit, where value 1844674407370955161
            // equals the bound for 5. A final 6 lowers the bound to 1844674407370955160 and fails.
            if (value > (UINT64_MAX - digit) / 10) {
                fail("value of " + part + " version number exceeds u64::MAX");
            }
            value = value * 10 + digit;
        }
        return value;
    }

    void expect(char c, const std::string& part) {
        if (peek() != c) {
            unexpected("after " + part + " version number");
        }
        ++m_pos;
    }

    // Pre-release text runs to the first '+'. Build text is forced to run to the end, so a second
    // '+' lands inside it and fails the character check: "1.0.0+a+b" is refused. Empty text, as in
    // "1.0.0-", yields one empty segment and fails. Only pre-release refuses leading zeros, and
    // only on numeric identifiers; "0a" passes.
    std::string identifiers(const std::string& part, bool noLeadingZeros) {
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '+') {
            ++m_pos;
        }
        if (!noLeadingZeros) {
            m_pos = m_text.size();
        }
        std::string_view text = m_text.substr(start, m_pos - start);
        for (std::string_view id : splitDots(text)) {
            if (id.empty()) {
                fail("empty identifier segment in " + part);
            }
            for (char c : id) {
                if (!isIdentifierChar(c)) {
                    fail(std::string("unexpected character '") + c + "' in " + part);
                }
            }
            if (noLeadingZeros && isNumeric(id) && id.size() > 1 && id[0] == '0') {
                fail("invalid leading zero in " + part + " identifier");
            }
        }
        return std::string(text);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Compares dot-separated identifiers: numbers by value and below words,
// words by bytes, then the shorter list first. For build metadata, equal
// numbers written with more leading zeros rank higher (+01 over +1).
int compareIdentifiers(std::string_view a, std::string_view b, bool zerosBreakTies) {
    const std::vector<std::string_view> ia = splitDots(a);
    const std::vector<std::string_view> ib = splitDots(b);
    for (std::size_t i = 0; i < std::min(ia.size(), ib.size()); ++i) {
        const bool na = isNumeric(ia[i]);
        const bool nb = isNumeric(ib[i]);
        int c = 0;
        if (na && nb) {
            c = compareNumericValue(ia[i], ib[i]);
            if (c == 0 && zerosBreakTies) {
                c = compareInts(ia[i].size(), ib[i].size());
            }
        } else if (na != nb) {
            c = na ? -1 : 1;
        } else {
            c = compareBytes(ia[i], ib[i]);
        }
        if (c != 0) {
            return c;
        }
    }
    // All shared positions tie here, so "rc" < "rc.1".
    return compareInts(ia.size(), ib.size());
}

int comparePreRelease(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        // A version without pre-release ranks above one with it.
        return a.empty() && b.empty() ? 0 : (a.empty() ? 1 : -1);
    }
    return compareIdentifiers(a, b, false);
}

int compareBuild(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        // No build metadata is smaller than any.
        return a.empty() && b.empty() ? 0 : (a.empty() ? -1 : 1);
    }
    return compareIdentifiers(a, b, true);
}

int compareNumbers(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// No 'v' is written. For a parsed version this gives back the text after any stripped 'v', since
// pre-release and build are kept verbatim and numbers cannot carry leading zeros.
std::string SemanticVersion::toString() const {
    std::string text =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!preRelease.empty()) {
        text += "-" + preRelease;
    }
    if (!build.empty()) {
        text += "+" + build;
    }
    return text;
}

SemanticVersion parseSemanticVersion(std::string_view text) {
    return Parser(text).parse();
}

// Every leading 'v' is removed, so "vv1.0.0" parses as "1.0.0" and "v" alone fails as an empty
// string.
SemanticVersion parseReleaseVersion(std::string_view text) {
    std::size_t first = text.find_first_not_of('v');
    return parseSemanticVersion(first == std::string_view::npos ? std::string_view{}
                                                                : text.substr(first));
}

// Returns -1, 0 or 1: 1.0.0-rc.1 < 1.0.0 < 1.0.0+b1. A result of 0 also needs build metadata that
// compares equal.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
    if (int c = compareNumbers(a.major, b.major); c != 0) {
        return c;
    }
    if (int c = compareNumbers(a.minor, b.minor); c != 0) {
        return c;
    }
    if (int c = compareNumbers(a.patch, b.patch); c != 0) {
        return c;
    }
    if (int c = comparePreRelease(a.preRelease, b.preRelease); c != 0) {
        return c;
    }
    return compareBuild(a.build, b.build);
}

}  // namespace tuffle::update
