#include "window_state/window_state_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace tuffle {
namespace {

// The file is plain JSON; the views' messages (Json) keep their keys' order.
using FileJson = nlohmann::json;

constexpr std::array<std::string_view, 10> kKeys = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

enum Key { kWidth, kHeight, kX, kY, kPrevX, kPrevY, kMaximized, kVisible, kDecorated, kFullscreen };

int keyIndex(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Builds the map straight from the parser's events, so no document of
// arbitrary depth is ever held, and a repeated key, which a JSON object
// would silently collapse into its last value, is seen and refused.
class RecordReader final : public nlohmann::json_sax<FileJson> {
public:
    WindowStateMap states;

    bool null() override { return scalar(); }
    bool boolean(bool value) override {
        if (scalar()) {
            return true;
        }
        if (m_depth != 2 || m_key < kMaximized) {
            return false;
        }
        bool* fields[] = {&m_record.maximized, &m_record.visible, &m_record.decorated,
                          &m_record.fullscreen};
        *fields[m_key - kMaximized] = value;
        return true;
    }
    bool number_integer(number_integer_t value) override {
        return whole(static_cast<std::int64_t>(value), value < 0);
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return whole(std::numeric_limits<std::int64_t>::max(), false);
        }
        return whole(static_cast<std::int64_t>(value), false);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (m_skipDepth > 0 || (m_depth == 2 && m_key < 0)) {
            ++m_skipDepth;
            return true;
        }
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        if (m_depth == 1) {
            m_depth = 2;
            m_record = {};
            m_seen = 0;
            m_key = -1;
            return true;
        }
        return false;  // a value of one of the ten keys must not be an object
    }
    bool end_object() override {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_depth == 2) {
            if (m_seen != (1u << kKeys.size()) - 1) {
                return false;  // a key is missing
            }
            states.emplace(m_label, m_record);
            m_depth = 1;
            m_key = -1;
            return true;
        }
        m_depth = 0;
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_skipDepth > 0 || (m_depth == 2 && m_key < 0)) {
            ++m_skipDepth;
            return true;
        }
        return false;
    }
    bool end_array() override {
        --m_skipDepth;
        return true;
    }
    bool key(string_t& key) override {
        if (m_skipDepth > 0) {
            return true;
        }
        if (m_depth == 1) {
            if (states.count(key) != 0) {
                return false;  // the same label twice
            }
            m_label = key;
            return true;
        }
        m_key = keyIndex(key);
        if (m_key >= 0) {
            const std::uint32_t bit = 1u << m_key;
            if ((m_seen & bit) != 0) {
                return false;  // the same key twice in one record
            }
            m_seen |= bit;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A string, null or fraction: fine as the value of a key that is not
    // read, wrong anywhere else.
    bool scalar() const { return m_skipDepth > 0 || (m_depth == 2 && m_key < 0); }

    bool whole(std::int64_t value, bool negative) {
        if (scalar()) {
            return true;
        }
        if (m_depth != 2 || m_key >= kMaximized) {
            return false;
        }
        if (m_key == kWidth || m_key == kHeight) {
            if (negative || value > std::numeric_limits<std::uint32_t>::max()) {
                return false;
            }
            (m_key == kWidth ? m_record.width : m_record.height) =
                static_cast<std::uint32_t>(value);
            return true;
        }
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        std::int32_t* fields[] = {&m_record.x, &m_record.y, &m_record.prevX, &m_record.prevY};
        *fields[m_key - kX] = static_cast<std::int32_t>(value);
        return true;
    }

    int m_depth = 0;      // 1 inside the outer object, 2 inside a record
    int m_skipDepth = 0;  // nesting inside a value that is ignored
    int m_key = -1;       // the record key whose value comes next; -1 other keys
    std::uint32_t m_seen = 0;
    std::string m_label;
    WindowStateRecord m_record;
};

}  // namespace

std::optional<WindowStateMap> parseWindowStates(std::string_view text) {
    RecordReader reader;
    bool ok = false;
    try {
        ok = FileJson::sax_parse(text, &reader, FileJson::input_format_t::json, true);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        return std::nullopt;
    }
    return std::move(reader.states);
}

namespace {

// The file's text is "{\n", each record's block (two-space indented, see
// recordBlock) joined by ",\n", then "\n}"; "{}" without records. It is
// put together here rather than by one JSON object of every label, whose
// insertion searches the labels before it (quadratic in their number).
constexpr std::string_view kOpen = "{\n";
constexpr std::string_view kClose = "\n}";
constexpr std::string_view kSeparator = ",\n";

std::string recordBlock(const std::string& label, const WindowStateRecord& r) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record[kKeys[kWidth]] = r.width;
    record[kKeys[kHeight]] = r.height;
    record[kKeys[kX]] = r.x;
    record[kKeys[kY]] = r.y;
    record[kKeys[kPrevX]] = r.prevX;
    record[kKeys[kPrevY]] = r.prevY;
    record[kKeys[kMaximized]] = r.maximized;
    record[kKeys[kVisible]] = r.visible;
    record[kKeys[kDecorated]] = r.decorated;
    record[kKeys[kFullscreen]] = r.fullscreen;
    constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;
    std::string block = "  " + nlohmann::ordered_json(label).dump(-1, ' ', false, kReplace) + ": ";
    // The record's own text holds no strings with line breaks, only its
    // keys, so indenting every line of it by two is exact.
    for (char c : record.dump(2, ' ', false, kReplace)) {
        block += c;
        if (c == '\n') {
            block += "  ";
        }
    }
    return block;
}

}  // namespace

std::string serialiseWindowStates(const WindowStateMap& states) {
    if (states.empty()) {
        return "{}";
    }
    std::string text(kOpen);
    bool firstRecord = true;
    for (const auto& [label, record] : states) {
        if (!firstRecord) {
            text += kSeparator;
        }
        firstRecord = false;
        text += recordBlock(label, record);
    }
    text += kClose;
    return text;
}

std::optional<std::string> serialiseWindowStatesWithin(WindowStateMap& states,
                                                       const std::vector<std::string>& first,
                                                       std::size_t limit) {
    std::string text = serialiseWindowStates(states);
    if (text.size() <= limit) {
        return text;
    }
    // The size of the text of any selection follows from its blocks' sizes.
    WindowStateMap kept;
    std::size_t size = kOpen.size() + kClose.size();
    auto add = [&](const WindowStateMap::value_type& entry, bool onlyIfItFits) {
        const std::size_t grown = size + recordBlock(entry.first, entry.second).size() +
                                  (kept.empty() ? 0 : kSeparator.size());
        if (onlyIfItFits && grown > limit) {
            return;
        }
        size = grown;
        kept.insert(entry);
    };
    for (const auto& entry : states) {
        if (std::find(first.begin(), first.end(), entry.first) != first.end()) {
            add(entry, false);
        }
    }
    if (size > limit) {
        return std::nullopt;
    }
    for (const auto& entry : states) {
        if (kept.count(entry.first) == 0) {
            add(entry, true);
        }
    }
    text = serialiseWindowStates(kept);
    states = std::move(kept);
    return text;
}

}  // namespace tuffle
