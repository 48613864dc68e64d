/*
 * Rewrites an RFC 3339 date-time in one canonical spelling without turning it into a point in
 * time. DateParser walks the text once with a cursor, reading fixed-width digit fields and literal
 * separators in order. It checks ranges only after the whole text is consumed, so a syntax fault
 * is reported before an out-of-range field. The output is rebuilt from the parsed numbers, which
 * fixes the case of 'T', the fraction and the zero-offset spelling.
 */
#include "update/rfc3339.h"

#include <algorithm>
#include <cstdio>

#include "update/update_error.h"

namespace tuffle::update {

namespace {

class DateParser {
public:
    explicit DateParser(std::string_view text) : m_text(text) {}

    std::string parse() {
        int year = digits(4, "year");
        literal('-');
        int month = digits(2, "month");
        literal('-');
        int day = digits(2, "day");
        if (m_pos < m_text.size() && (m_text[m_pos] == 'T' || m_text[m_pos] == 't')) {
            ++m_pos;
        } else {
            fail("expected the separator 'T'");
        }
        int hour = digits(2, "hour");
        literal(':');
        int minute = digits(2, "minute");
        literal(':');
        int second = digits(2, "second");
        // Holds at most nine digits without trailing zeros: ".250" leaves "25", ".000" leaves
        // nothing so no decimal point is written, and ".1234567891" keeps "123456789".
        std::string fraction;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            std::size_t start = m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) {
                ++m_pos;
            }
            if (m_pos == start) {
                fail("expected digits after the decimal point of the seconds");
            }
            // Digits beyond nanoseconds are dropped (truncated, not rounded).
            fraction = std::string(m_text.substr(start, std::min<std::size_t>(m_pos - start, 9)));
            while (!fraction.empty() && fraction.back() == '0') {
                fraction.pop_back();
            }
        }
        // assign(1, 'Z') rather than = "Z": GCC 12 at -O3 warns falsely
        // (-Wrestrict) about the literal's copy here.
        std::string offset;
        // Signed minutes east of UTC, used only for the leap-second check: "-08:00" gives -480,
        // "+05:30" gives 330, and "Z" leaves 0.
        int offsetMinutes = 0;
        if (m_pos < m_text.size() && (m_text[m_pos] == 'Z' || m_text[m_pos] == 'z')) {
            ++m_pos;
            offset.assign(1, 'Z');
        } else if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            char sign = m_text[m_pos++];
            int offsetHour = digits(2, "offset hour");
            literal(':');
            int offsetMinute = digits(2, "offset minute");
            if (offsetHour > 23 || offsetMinute > 59) {
                fail("the offset is out of range");
            }
            offsetMinutes = (sign == '-' ? -1 : 1) * (offsetHour * 60 + offsetMinute);
            // "-00:00" becomes "Z" as well, so the sign of a zero offset is not kept.
            if (offsetHour == 0 && offsetMinute == 0) {
                offset.assign(1, 'Z');
            } else {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", sign, offsetHour, offsetMinute);
                offset = buffer;
            }
        } else {
            fail("expected an offset ('Z', '+hh:mm' or '-hh:mm')");
        }
        if (m_pos != m_text.size()) {
            fail("unexpected trailing characters");
        }
        // Month is checked before day because daysInMonth indexes its table with month - 1.
        if (month < 1 || month > 12) {
            fail("the 'month' component could not be parsed");
        }
        if (day < 1 || day > daysInMonth(year, month)) {
            fail("the 'day' component could not be parsed");
        }
        if (hour > 23) {
            fail("the 'hour' component could not be parsed");
        }
        if (minute > 59) {
            fail("the 'minute' component could not be parsed");
        }
        // Second 60 is allowed on any date, as long as the local time falls in the last UTC minute
        // of a day.
        if (second > 60 || (second == 60 && !isLastMinuteOfUtcDay(hour, minute, offsetMinutes))) {
            fail("the 'second' component could not be parsed");
        }

        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day,
                      hour, minute, second);
        std::string result = buffer;
        if (!fraction.empty()) {
            result += "." + fraction;
        }
        return result + offset;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A leap second is inserted at 23:59:60 UTC; in another zone it falls
    // on the local minute that is 23:59 in UTC (15:59:60-08:00).
    static bool isLastMinuteOfUtcDay(int hour, int minute, int offsetMinutes) {
        constexpr int kMinutesPerDay = 24 * 60;
        // The double modulo keeps negative sums in 0..1439: 00:29:60+00:30 gives -1, which maps to
        // 1439 and is accepted; 15:59-08:00 gives 959 + 480 = 1439.
        const int utc = ((hour * 60 + minute - offsetMinutes) % kMinutesPerDay + kMinutesPerDay) %
                        kMinutesPerDay;
        return utc == kMinutesPerDay - 1;
    }

    static int daysInMonth(int year, int month) {
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : kDays[month - 1];
    }

    [[noreturn]] void fail(const std::string& message) const { throw UpdateError(message); }

    // Reads exactly `count` ASCII digits, with no sign or spaces; at most four digits are asked
    // for, so int cannot overflow, and year 0000 passes.
    int digits(std::size_t count, const char* component) {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (m_pos >= m_text.size() || !isDigit(m_text[m_pos])) {
                fail(std::string("the '") + component + "' component could not be parsed");
            }
            value = value * 10 + (m_text[m_pos++] - '0');
        }
        return value;
    }

    void literal(char c) {
        if (m_pos >= m_text.size() || m_text[m_pos] != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++m_pos;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::string normalizeRfc3339(std::string_view text) {
    return DateParser(text).parse();
}

}  // namespace tuffle::update
