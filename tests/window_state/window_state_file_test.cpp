/*
 * Covers the window state file layer. parseWindowStates turns JSON text into a WindowStateMap, or
 * gives nothing at all. serialiseWindowStates and serialiseWindowStatesWithin produce the exact
 * text form. readWindowStateFile, writeWindowStateFile and setAsideWindowStateFile handle the file
 * on disk. The parse cases fix what is accepted: whole numbers within 32 bits, booleans only as
 * true or false, any key order, and other keys skipped. The file cases use a fresh temporary
 * folder and check the read statuses, replacement that leaves no temporaries behind, kept
 * permissions, and the names given to set-aside copies.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "window_state/window_state_file.h"

namespace tuffle {
namespace {

namespace fs = std::filesystem;

// The exact text the serialiser writes: two-space indents and a fixed member order. main comes
// before settings even though the serialise test inserts settings first.
const char* const kExample = R"({
  "main": {
    "width": 220,
    "height": 220,
    "x": 700,
    "y": 656,
    "prev_x": 699,
    "prev_y": 656,
    "maximized": false,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  },
  "settings": {
    "width": 360,
    "height": 620,
    "x": 540,
    "y": 124,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// A `main` record whose last member is `fullscreenMember`.
std::string recordWith(const std::string& fullscreenMember) {
    // The nine other members are fixed, so each case changes only the tail. Passing
    // "fullscreen":false gives a well-formed record.
    return R"({"main":{"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,)"
           R"("maximized":false,"visible":true,"decorated":true,)" +
           fullscreenMember + "}}";
}

// A file that cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates any existing file before writing.
void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place and creates the folder, so each test starts from an
        // empty one.
        char pattern[] = "/tmp/window-state-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST(WindowStateParse, ReadsTheWrittenExample) {
    const auto states = parseWindowStates(kExample);
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 2u);
    const WindowStateRecord& main = states->at("main");
    EXPECT_EQ(main.width, 220u);
    EXPECT_EQ(main.height, 220u);
    EXPECT_EQ(main.x, 700);
    EXPECT_EQ(main.y, 656);
    EXPECT_EQ(main.prevX, 699);
    EXPECT_EQ(main.prevY, 656);
    EXPECT_FALSE(main.maximized);
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.decorated);
    EXPECT_FALSE(main.fullscreen);
    EXPECT_EQ(states->at("settings").height, 620u);
    EXPECT_TRUE(states->at("settings").decorated);
}

// Sets the bounds: sizes up to 4294967295, positions from -2147483648 to 2147483647. Unknown
// values are skipped whether they are objects, arrays, null, strings or fractions.
TEST(WindowStateParse, AcceptsAnySpacingAndKeyOrderAndIgnoresOtherKeys) {
    const auto states = parseWindowStates(
        "\n\t{ \"w\" : { \"fullscreen\":true ,\"decorated\":false,\"visible\":false,"
        "\"maximized\":true,\"prev_y\":-6,\"prev_x\":-5,\"y\":-2147483648,\"x\":2147483647,"
        "\"height\":4294967295,\"width\":0, \"extra\": {\"deep\": [1, {\"x\": \"?\"}, null]},"
        "\"note\": \"kept out\", \"ratio\": 1.5, \"list\": [] } }  \n");
    ASSERT_TRUE(states);
    const WindowStateRecord& r = states->at("w");
    EXPECT_EQ(r.width, 0u);
    EXPECT_EQ(r.height, 4294967295u);
    EXPECT_EQ(r.x, 2147483647);
    EXPECT_EQ(r.y, -2147483648);
    EXPECT_EQ(r.prevX, -5);
    EXPECT_EQ(r.prevY, -6);
    EXPECT_TRUE(r.maximized);
    EXPECT_FALSE(r.visible);
    EXPECT_FALSE(r.decorated);
    EXPECT_TRUE(r.fullscreen);
}

TEST(WindowStateParse, AnEmptyObjectIsAnEmptyMap) {
    const auto states = parseWindowStates("{}");
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->empty());
}

// Every case must give nothing, never a partial map. The truncated case cuts kExample off part way
// through its main record. The two deep nesting cases must be refused, even when the nesting sits
// under a key the parser otherwise ignores.
TEST(WindowStateParse, RefusesEveryMalformedText) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "window state"},
        {"truncated", std::string(kExample).substr(0, 200)},
        {"text after the object", std::string(kExample) + " {}"},
        {"a second object", "{} {}"},
        {"an array", "[]"},
        {"a number", "5"},
        {"a record that is not an object", R"({"main": 5})"},
        {"a record that is an array", R"({"main": []})"},
        {"a record missing fullscreen", recordWith(R"("other":false)")},
        {"fullscreen twice", recordWith(R"("fullscreen":false,"fullscreen":true)")},
        {"a boolean as a string", recordWith(R"("fullscreen":"false")")},
        {"a boolean as a number", recordWith(R"("fullscreen":0)")},
        {"a boolean as null", recordWith(R"("fullscreen":null)")},
        {"a size with a fraction",
         R"({"m":{"width":1.5,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a whole number written as a fraction",
         R"({"m":{"width":220.0,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a negative size",
         R"({"m":{"width":-1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a size beyond 32 bits",
         R"({"m":{"width":4294967296,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a position beyond 32 bits",
         R"({"m":{"width":1,"height":2,"x":2147483648,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a position beyond 64 bits",
         R"({"m":{"width":1,"height":2,"x":3,"y":-99999999999999999999,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a position as a string",
         R"({"m":{"width":1,"height":2,"x":"3","y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"a number as an object",
         R"({"m":{"width":{},"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"},
        {"invalid UTF-8 in a label", "{\"\xff\":{}}"},
        {"a comment", "{} // note"},
        {"deep nesting", std::string(100000, '[')},
        {"deep nesting under an ignored key",
         "{\"m\":{\"extra\":" + std::string(100000, '[') + "}}"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseWindowStates(c.text)) << c.name;
    }
}

// Dropping the last brace of one copy and the first brace of the other gives
// {"main":{...},"main":{...}}. That text differs from the accepted single record only by the
// repeated label.
TEST(WindowStateParse, TheDuplicateLabelCaseHoldsOneWellFormedRecord) {
    // Guards the table above: without the repeat, the text is accepted.
    const std::string one = recordWith(R"("fullscreen":false)");
    ASSERT_TRUE(parseWindowStates(one));
    const std::string twice = one.substr(0, one.size() - 1) + "," + one.substr(1);
    EXPECT_FALSE(parseWindowStates(twice));
}

TEST(WindowStateSerialise, WritesTheExactForm) {
    WindowStateMap states;
    // Aggregate order is width, height, x, y, prevX, prevY, maximized, visible, decorated,
    // fullscreen, matching kExample member for member.
    states["settings"] = {360, 620, 540, 124, 0, 0, false, true, true, false};
    states["main"] = {220, 220, 700, 656, 699, 656, false, true, false, false};
    EXPECT_EQ(serialiseWindowStates(states), kExample);
}

TEST(WindowStateSerialise, WritesExtremesAndAnEmptyMap) {
    EXPECT_EQ(serialiseWindowStates({}), "{}");
    WindowStateMap states;
    // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // an int.
    states["x"] = {4294967295u, 0, -2147483647 - 1, 2147483647, -1, 1, true, false, false, true};
    const auto back = parseWindowStates(serialiseWindowStates(states));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, states);
}

// oneRecord is the length of a full map text holding one record, braces included. Every label here
// but main has two characters, so main's record is two characters longer.
TEST(WindowStateSerialise, KeepsTheFirstLabelsAndWhatFitsWithinTheLimit) {
    WindowStateMap states;
    for (const char* label : {"a1", "a2", "main", "z1", "z2", "z3"}) {
        states[label].x = 1;
    }
    const std::size_t oneRecord = serialiseWindowStates({{"a1", states["a1"]}}).size();

    // Within the limit: the usual text, nothing dropped.
    WindowStateMap all = states;
    // When everything fits, the text equals the plain serialisation and the map is not trimmed.
    EXPECT_EQ(serialiseWindowStatesWithin(all, {"main"}, 10 * oneRecord),
              serialiseWindowStates(states));
    EXPECT_EQ(all, states);

    // Room for about three: "main" first, then the others in label order.
    WindowStateMap three = states;
    const std::optional<std::string> text =
        serialiseWindowStatesWithin(three, {"main", "gone"}, 3 * oneRecord);
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), 3 * oneRecord);
    EXPECT_EQ(parseWindowStates(*text), three);
    std::vector<std::string> labels;
    for (const auto& entry : three) {
        labels.push_back(entry.first);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"a1", "a2", "main"}));

    // Not even the first labels fit: nothing, and the map is left alone.
    WindowStateMap none = states;
    // main and z1 together exceed one record's length. The call then gives nothing and leaves the
    // map as it was.
    EXPECT_FALSE(serialiseWindowStatesWithin(none, {"main", "z1"}, oneRecord));
    EXPECT_EQ(none, states);
}

TEST(WindowStateSerialise, DropsUnknownKeysAtTheNextWrite) {
    // The unknown colour key parses fine but is not kept, so the next serialisation leaves it out.
    const auto states = parseWindowStates(recordWith(R"("fullscreen":false,"colour":"red")"));
    ASSERT_TRUE(states);
    EXPECT_EQ(serialiseWindowStates(*states).find("colour"), std::string::npos);
}

using WindowStateFile = TempFolder;

// Missing covers both an absent file and an absent parent folder. Unreadable covers bad JSON, a
// directory, a FIFO, and a file one byte over kMaxWindowStateFileSize even though its text ends in
// valid {}. For the FIFO, which has no writer, the call must return rather than wait.
TEST_F(WindowStateFile, ReadsAFileAndTellsMissingFromUnreadable) {
    using Status = WindowStateFileContent::Status;
    writeAll(m_dir / "good.json", kExample);
    writeAll(m_dir / "bad.json", "{\"main\":");
    writeAll(m_dir / "huge.json", std::string(kMaxWindowStateFileSize + 1, ' ') + "{}");
    fs::create_directory(m_dir / "folder.json");
    ASSERT_EQ(::mkfifo((m_dir / "fifo.json").c_str(), 0600), 0);

    const WindowStateFileContent good = readWindowStateFile(m_dir / "good.json");
    EXPECT_EQ(good.status, Status::Loaded);
    EXPECT_EQ(good.states.size(), 2u);
    EXPECT_EQ(readWindowStateFile(m_dir / "none.json").status, Status::Missing);
    EXPECT_EQ(readWindowStateFile(m_dir / "no-folder" / "x.json").status, Status::Missing);
    for (const char* name : {"bad.json", "huge.json", "folder.json", "fifo.json"}) {
        const WindowStateFileContent content = readWindowStateFile(m_dir / name);
        EXPECT_EQ(content.status, Status::Unreadable) << name;
        EXPECT_TRUE(content.states.empty()) << name;
    }
}

// The a/b folders do not exist yet and must be created. The second write replaces a file set to
// owner read and write, and those permissions must survive the replacement.
TEST_F(WindowStateFile, WritesAtomicallyIntoNewFoldersKeepingPermissions) {
    const fs::path file = m_dir / "a" / "b" / ".window-state.json";
    const VoidResult first = writeWindowStateFile(file, "{}");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(readAll(file), "{}");

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const VoidResult second = writeWindowStateFile(file, "{\"x\":1}");
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(readAll(file), "{\"x\":1}");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

// A file cannot be renamed over a non-empty directory. The single entry left in m_dir is that
// directory, so no temporary file remains.
TEST_F(WindowStateFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    // A non-empty folder in the file's place cannot be replaced by a file.
    const fs::path file = m_dir / ".window-state.json";
    fs::create_directories(file / "inside");
    const VoidResult written = writeWindowStateFile(file, "{}");
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(written.error().empty());
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);

    // A folder that cannot be created.
    writeAll(m_dir / "plain", "x");
    // The path needs a plain file as its parent folder. Creating the folder fails, and the plain
    // file's content stays as it was.
    EXPECT_FALSE(writeWindowStateFile(m_dir / "plain" / "f.json", "{}").ok());
    EXPECT_EQ(readAll(m_dir / "plain"), "x");
}

// Temporaries are named after the target file, then .tmp-, the writer's process id, and a counter.
// The forked child exits at once and is reaped, so its id belongs to no running process. The id
// from getppid is this test's parent, which is still running.
TEST_F(WindowStateFile, ClearsTemporariesLeftByProcessesThatAreGone) {
    const fs::path file = m_dir / ".window-state.json";
    // A process killed in the middle of a write leaves its temporary file.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string abandoned = ".window-state.json.tmp-" + std::to_string(gone) + "-1";
    const std::string living = ".window-state.json.tmp-" + std::to_string(::getppid()) + "-7";
    writeAll(m_dir / abandoned, "{\"main\":");
    writeAll(m_dir / living, "{}");

    ASSERT_TRUE(writeWindowStateFile(file, "{}").ok());
    EXPECT_FALSE(fs::exists(m_dir / abandoned));
    EXPECT_TRUE(fs::exists(m_dir / living)) << "another running program may be writing it";
}

// With no file present, setting aside succeeds with nothing to keep. The first copy takes the
// .unreadable name. That name is then taken, so the second copy gets .unreadable-1.
TEST_F(WindowStateFile, SetsAsideAnUnreadableFileUnderAFreeName) {
    const fs::path file = m_dir / ".window-state.json";
    EXPECT_TRUE(setAsideWindowStateFile(file)) << "no file: nothing to keep";

    writeAll(file, "first");
    ASSERT_TRUE(setAsideWindowStateFile(file));
    ASSERT_TRUE(writeWindowStateFile(file, "{}").ok());
    writeAll(file, "second");
    ASSERT_TRUE(setAsideWindowStateFile(file));

    EXPECT_EQ(readAll(m_dir / ".window-state.json.unreadable"), "first");
    EXPECT_EQ(readAll(m_dir / ".window-state.json.unreadable-1"), "second");
}

}  // namespace
}  // namespace tuffle
