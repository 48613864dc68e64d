/*
 * Turns pet.json's text into a checked PetManifest, or into a refusal: one Chinese line naming the
 * member at fault. parseManifest caps size and nesting before the JSON library parses anything.
 * readManifest then walks the members in a fixed order and hands frame edges, the heart and each
 * mode to helpers that fill the manifest being built; the first refusal ends the walk. frameSize
 * is read before heart because heart's bounds depend on it, and sheet before modes because it
 * decides what a frame is. The name and id rules and quotedName are public, declared in
 * pet_pack.h.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pets/pet_pack.h"

namespace tuffle::pets {
namespace {

using Json = nlohmann::ordered_json;

// Deeper nesting is never a pet: refused before parsing, so that nothing
// recursive meets a hostile file.
constexpr int kMaxNesting = 16;

Error fail(std::string text) {
    return refusal(std::move(text));
}

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx): "小猫"
// is 6 bytes and 2 characters. Malformed UTF-8 is counted, not refused.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Only ASCII controls and DEL count; every byte from 0x80 up passes, so UTF-8 text is untouched.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Counts brackets on the raw text, skipping string contents and the character after each
// backslash, so "[[[" inside a name adds no depth. Stray closing brackets can push depth below
// zero; the parser then refuses such text anyway.
bool tooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Sixteen levels pass; the seventeenth opening bracket refuses.
            if (++depth > kMaxNesting) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The loop scans only the bytes before the 1-based `byte`, so it lands on the failing character.
// For "{\n  x" failing at byte 5, it reads "第 2 行第 3 列". Continuation bytes add no column, so
// columns count characters.
std::string position(std::string_view text, std::size_t byte) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列";
}

// What wholeNumber answers for anything but a whole number within a million
// of zero: below every lower limit of the format.
constexpr int kNotWhole = std::numeric_limits<int>::min();

// Takes integers and floats with no fraction, so 64.0 reads as 64. 64.5, 2000000, strings and
// missing values all give kNotWhole. The million bound keeps the cast to int in range.
int wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= -1000000 && n <= 1000000 ? static_cast<int>(n) : kNotWhole;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) <= 1000000) {
            return static_cast<int>(d);
        }
    }
    return kNotWhole;
}

// A missing member also gives kNotWhole, so the callers' range checks refuse absence as well.
int wholeMember(const Json& object, const char* member) {
    const auto found = object.find(member);
    return found == object.end() ? kNotWhole : wholeNumber(*found);
}

// `out` is written before the length and control checks, so it can hold refused text; a refusal
// discards the whole manifest.
std::optional<Error> readText(const Json& object, const char* member, std::size_t maxLength,
                              std::string& out) {
    const auto found = object.find(member);
    if (found == object.end()) {
        return fail(std::string("pet.json 缺少 ") + member);
    }
    if (!found->is_string()) {
        return fail(std::string(member) + " 必须是文字");
    }
    out = found->get<std::string>();
    const std::size_t length = characters(out);
    // The limit is in characters, not bytes: a 40-character name may be 120 bytes of Chinese.
    if (length < 1 || length > maxLength) {
        return fail(std::string(member) + " 必须有 1 到 " + std::to_string(maxLength) + " 个字符");
    }
    if (hasControl(out)) {
        return fail(std::string(member) + " 不能含控制字符");
    }
    return std::nullopt;
}

// A missing, fractional or non-numeric edge is refused with the same message as one out of range.
std::optional<Error> readEdge(const Json& frameSize, const char* member, int& out) {
    const int edge = wholeMember(frameSize, member);
    if (edge < limits::kMinFrameEdge || edge > limits::kMaxFrameEdge) {
        return fail(std::string("frameSize.") + member + " 必须是 " +
                    std::to_string(limits::kMinFrameEdge) + " 到 " +
                    std::to_string(limits::kMaxFrameEdge) + " 之间的整数（像素）");
    }
    out = edge;
    return std::nullopt;
}

// x must lie within the frame's width. y may rise above the frame by half its height (integer
// division): for a 64×48 frame, y runs from -24 to 48.
std::optional<Error> readHeart(const Json& heart, const PetManifest& manifest, FramePoint& out) {
    if (!heart.is_object()) {
        return fail("heart 必须是含 x 和 y 的对象");
    }
    const auto x = heart.find("x");
    const auto y = heart.find("y");
    if (x == heart.end() || !x->is_number() || !std::isfinite(x->get<double>())) {
        return fail("heart.x 必须是数");
    }
    if (y == heart.end() || !y->is_number() || !std::isfinite(y->get<double>())) {
        return fail("heart.y 必须是数");
    }
    out = {x->get<double>(), y->get<double>()};
    if (out.x < 0 || out.x > manifest.frameWidth) {
        return fail("heart.x 必须在 0 到 " + std::to_string(manifest.frameWidth) + " 之间");
    }
    const int above = manifest.frameHeight / 2;
    if (out.y < -above || out.y > manifest.frameHeight) {
        return fail("heart.y 必须在 -" + std::to_string(above) + " 到 " +
                    std::to_string(manifest.frameHeight) + " 之间");
    }
    return std::nullopt;
}

// `where` prefixes every refusal, e.g. "modes.walk".
std::optional<Error> readMode(const Json& mode, const std::string& where, bool sheet,
                              ModeAnimation& out) {
    if (!mode.is_object()) {
        return fail(where + " 必须是含 fps 和 frames 的对象");
    }
    const auto fps = mode.find("fps");
    // The tests are negated, so a value failing either comparison is refused.
    if (fps == mode.end() || !fps->is_number() || !(fps->get<double>() >= limits::kMinFps) ||
        !(fps->get<double>() <= limits::kMaxFps)) {
        return fail(where + ".fps 必须是 1 到 30 之间的数（每秒帧数）");
    }
    out.fps = fps->get<double>();
    const auto frames = mode.find("frames");
    if (frames == mode.end() || !frames->is_array() || frames->empty() ||
        frames->size() > static_cast<std::size_t>(limits::kMaxFramesPerMode)) {
        return fail(where + ".frames 必须是 1 到 " + std::to_string(limits::kMaxFramesPerMode) +
                    " 帧的列表");
    }
    // Only a sheet pack needs `row`; a missing row is kNotWhole, below zero, and refused. Here,
    // rows and cells are checked only for being non-negative, not against the sheet's size.
    if (sheet) {
        const int row = wholeMember(mode, "row");
        if (row < 0) {
            return fail(where + ".row 必须是精灵图中的行号（从 0 起的整数）");
        }
        out.row = row;
    }
    for (std::size_t i = 0; i < frames->size(); ++i) {
        const std::string at = where + ".frames[" + std::to_string(i) + "]";
        const Json& frame = (*frames)[i];
        if (sheet) {
            const int cell = wholeNumber(frame);
            if (cell < 0) {
                return fail(at + " 必须是格子的列号（从 0 起的整数）");
            }
            out.cells.push_back(cell);
        } else {
            if (!frame.is_string()) {
                return fail(at + " 必须是图片的文件名");
            }
            const std::string name = frame.get<std::string>();
            if (const auto problem = pictureNameProblem(name)) {
                return fail(at + "：" + quotedName(name) + " " + *problem);
            }
            out.files.push_back(name);
        }
    }
    return std::nullopt;
}

Result<PetManifest> readManifest(const Json& root) {
    if (!root.is_object()) {
        return fail("pet.json 不是 JSON 对象");
    }
    const auto format = root.find("format");
    if (format == root.end()) {
        return fail("pet.json 缺少 format");
    }
    // Compared after wholeNumber, so 1.0 is accepted as format 1.
    if (wholeNumber(*format) != kFormat) {
        // A long value is cut, in quotation marks.
        const std::string shown = format->dump();
        return fail("pet.json 的 format 是 " + (shown.size() <= 64 ? shown : quotedName(shown)) +
                    "，本程序只认得 " + std::to_string(kFormat));
    }
    PetManifest manifest;
    const auto id = root.find("id");
    if (id == root.end()) {
        return fail("pet.json 缺少 id");
    }
    // The && stops at a non-string id, so get<std::string> only runs on a string.
    if (!id->is_string() || !validPackId(id->get<std::string>())) {
        return fail("id 只能由 a–z、0–9、- 和 _ 组成，以字母或数字开头，最多 " +
                    std::to_string(limits::kMaxIdLength) + " 个字符");
    }
    manifest.id = id->get<std::string>();
    if (auto e = readText(root, "name", limits::kMaxNameLength, manifest.name)) {
        return *e;
    }
    if (auto e = readText(root, "author", limits::kMaxCreditLength, manifest.author)) {
        return *e;
    }
    if (auto e = readText(root, "license", limits::kMaxCreditLength, manifest.license)) {
        return *e;
    }

    const auto frameSize = root.find("frameSize");
    if (frameSize == root.end()) {
        return fail("pet.json 缺少 frameSize");
    }
    if (!frameSize->is_object()) {
        return fail("frameSize 必须是含 width 和 height 的对象");
    }
    if (auto e = readEdge(*frameSize, "width", manifest.frameWidth)) {
        return *e;
    }
    if (auto e = readEdge(*frameSize, "height", manifest.frameHeight)) {
        return *e;
    }

    // facing is optional and defaults to right. Any value that is not the string "left" or "right"
    // is refused, including non-strings.
    if (const auto facing = root.find("facing"); facing != root.end()) {
        if (*facing == "left") {
            manifest.drawnFacingLeft = true;
        } else if (*facing != "right") {
            return fail("facing 只能是 \"right\" 或 \"left\"");
        }
    }
    if (const auto heart = root.find("heart"); heart != root.end()) {
        FramePoint point;
        if (auto e = readHeart(*heart, manifest, point)) {
            return *e;
        }
        manifest.heart = point;
    }
    // Once a sheet is named, every mode's frames are read as cell numbers, not file names.
    if (const auto sheet = root.find("sheet"); sheet != root.end()) {
        if (!sheet->is_string()) {
            return fail("sheet 必须是精灵图的文件名");
        }
        const std::string name = sheet->get<std::string>();
        if (const auto problem = pictureNameProblem(name)) {
            return fail("sheet：" + quotedName(name) + " " + *problem);
        }
        manifest.sheet = name;
    }

    const auto modes = root.find("modes");
    if (modes == root.end()) {
        return fail("pet.json 缺少 modes");
    }
    if (!modes->is_object()) {
        return fail("modes 必须是对象，每个动作一项");
    }
    // Unknown keys are refused before missing ones are looked for, so a misspelt "walks" is
    // reported as unknown, not as walk missing.
    for (const auto& [name, value] : modes->items()) {
        if (std::find(kModeNames.begin(), kModeNames.end(), name) == kModeNames.end()) {
            return fail("modes 中有未知的动作 " + quotedName(name) +
                        "（应为 idle、walk、happy、sleep、pickup、dragged）");
        }
    }
    // Modes are stored at their index in kModeNames, whatever order pet.json lists them in.
    for (std::size_t i = 0; i < kModeNames.size(); ++i) {
        const std::string name(kModeNames[i]);
        const auto mode = modes->find(name);
        if (mode == modes->end()) {
            return fail("pet.json 缺少动作 " + quotedName(name));
        }
        if (auto e =
                readMode(*mode, "modes." + name, manifest.sheet.has_value(), manifest.modes[i])) {
            return *e;
        }
    }
    return manifest;
}

}  // namespace

// The sheet comes first, then each mode's files in order. A linear search drops repeats: idle [a,
// b] and walk [b, c] give a, b, c. A sheet pack has no files, so it answers only the sheet.
std::vector<std::string> PetManifest::pictureFiles() const {
    std::vector<std::string> files;
    if (sheet) {
        files.push_back(*sheet);
    }
    for (const ModeAnimation& mode : modes) {
        for (const std::string& file : mode.files) {
            if (std::find(files.begin(), files.end(), file) == files.end()) {
                files.push_back(file);
            }
        }
    }
    return files;
}

bool validPackId(std::string_view id) {
    if (id.empty() || id.size() > limits::kMaxIdLength) {
        return false;
    }
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return alnum(id.front()) && std::all_of(id.begin(), id.end(), [&](char c) {
               return alnum(c) || c == '-' || c == '_';
           });
}

// Checks run in order: empty, length, escape from the folder, forbidden characters, empty or "."
// segments, extension. The first problem found is the one reported.
std::optional<std::string> pictureNameProblem(std::string_view name) {
    if (name.empty()) {
        return "是空的文件名";
    }
    if (name.size() > limits::kMaxFileNameBytes) {
        return "的文件名太长（最多 " + std::to_string(limits::kMaxFileNameBytes) + " 字节）";
    }
    // "a..b.png" contains ".." but has no ".." segment, so it passes this block.
    if (name.front() == '/' || name.find("..") != std::string_view::npos) {
        // `start <= size` lets a trailing "/" produce a final empty segment; `min` turns npos into
        // the end of the name.
        for (std::size_t start = 0; start <= name.size();) {
            const std::size_t slash = std::min(name.find('/', start), name.size());
            if (name.substr(start, slash - start) == "..") {
                return "指向宠物文件夹之外";
            }
            start = slash + 1;
        }
        if (name.front() == '/') {
            return "指向宠物文件夹之外";
        }
    }
    if (name.find('\\') != std::string_view::npos || hasControl(name)) {
        return "含不允许的字符（\\ 或控制字符）";
    }
    // An empty segment catches "a//b.png" and a trailing "/".
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == ".") {
            return "含空的或 “.” 路径段";
        }
        start = slash + 1;
    }
    // Only ASCII letters are lowered, so "walk/01.PNG" passes.
    std::string lower(name.size() < 4 ? name : name.substr(name.size() - 4));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower != ".png") {
        return "不是 .png 文件";
    }
    return std::nullopt;
}

// Cuts at 64 bytes and backs up past continuation bytes so no character is split. 22 three-byte
// characters (66 bytes) show as 21 characters and "…".
std::string quotedName(std::string_view name) {
    constexpr std::size_t kShown = 64;
    std::size_t end = std::min(name.size(), kShown);
    while (end < name.size() && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;  // not inside a character
    }
    std::string text = "“";
    for (const char c : name.substr(0, end)) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return text + (end < name.size() ? "…”" : "”");
}

Result<PetManifest> parseManifest(std::string_view text) {
    // The size cap comes first, so neither tooDeep nor the parser ever sees more than 64 KiB.
    if (text.size() > limits::kManifestBytes) {
        return fail("pet.json 超过 64 KiB");
    }
    if (tooDeep(text)) {
        return fail("pet.json 嵌套过深");
    }
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& error) {
        return fail("pet.json 不是有效的 JSON（" + position(text, error.byte) + "）");
    } catch (const Json::exception&) {
        // A number too large for a double ("1e999") is out of range, not a
        // syntax error.
        return fail("pet.json 中的数字超出范围");
    }
    return readManifest(root);
}

}  // namespace tuffle::pets
