#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/login_start.h"

namespace tuffle::platform {
namespace {

class LoginStartTest : public ::testing::Test {
public:
    LoginStartTest() {
        char pattern[] = "/tmp/tuffle-login-start-XXXXXX";
        m_dir = ::mkdtemp(pattern);
    }
    ~LoginStartTest() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path folder() const { return m_dir / "autostart"; }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string execLine(const std::string& entry) {
        std::istringstream lines(entry);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Exec=", 0) == 0) {
                return line.substr(5);
            }
        }
        return {};
    }
    // desktop-file-validate's verdict: empty when the entry is valid.
    static std::string validate(const std::filesystem::path& file) {
        const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                output += buffer;
            }
            if (::pclose(pipe) != 0 && output.empty()) {
                output = "desktop-file-validate failed";
            }
        }
        return output;
    }

    std::filesystem::path m_dir;
};

TEST_F(LoginStartTest, OnWritesAValidEntryForTheProgramAndOffRemovesIt) {
    LoginStart entry("/opt/games/tuffle-desktop/tuffle-desktop", folder());
    EXPECT_FALSE(entry.enabled());
    EXPECT_EQ(entry.entryPath(), folder() / "com.tuffle.desktoppet.desktop");

    ASSERT_TRUE(entry.setEnabled(true));  // the folder is made when missing
    EXPECT_TRUE(entry.enabled());
    const std::string text = read(entry.entryPath());
    EXPECT_EQ(execLine(text), R"("/opt/games/tuffle-desktop/tuffle-desktop")");
    EXPECT_EQ(validate(entry.entryPath()), "");
    EXPECT_EQ(std::filesystem::status(entry.entryPath()).permissions(),
              std::filesystem::perms(0644));
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);

    ASSERT_TRUE(entry.setEnabled(false));
    EXPECT_FALSE(entry.enabled());
    EXPECT_TRUE(entry.setEnabled(false)) << "off when already off";
}

// Paths as users have them: spaces, quotes, dollars, per cents, backslashes.
TEST_F(LoginStartTest, TheProgramsPathIsQuotedAsDesktopEntriesRequire) {
    const struct {
        const char* program;
        const char* exec;  // the Exec value as written in the file
    } cases[] = {
        {"/home/u/My Apps/tuffle-desktop", R"("/home/u/My Apps/tuffle-desktop")"},
        {"/home/u/\"q\" $x `y`/tuffle-desktop", R"("/home/u/\\"q\\" \\$x \\`y\\`/tuffle-desktop")"},
        // GLib looks "/home/u/100%%/…" up as it stands: through the shell.
        {"/home/u/100%/tuffle-desktop",
         R"(/bin/sh -c "exec \\"\\$(printf \\"\\$0\\")\\"" "/home/u/100%%%%/tuffle-desktop")"},
        {"/home/u/a\\b/tuffle-desktop", R"("/home/u/a\\\\b/tuffle-desktop")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        LoginStart entry(c.program, folder());
        ASSERT_TRUE(entry.setEnabled(true));
        EXPECT_EQ(execLine(read(entry.entryPath())), c.exec);
        EXPECT_EQ(validate(entry.entryPath()), "");
    }
}

TEST_F(LoginStartTest, RefreshFollowsAMovedProgramOnlyWhileOn) {
    ASSERT_TRUE(LoginStart("/old/place/tuffle-desktop", folder()).setEnabled(true));
    LoginStart moved("/new place/tuffle-desktop", folder());
    ASSERT_TRUE(moved.refresh());
    EXPECT_EQ(read(moved.entryPath()), moved.entryText().value());
    EXPECT_EQ(execLine(read(moved.entryPath())), R"("/new place/tuffle-desktop")");

    ASSERT_TRUE(moved.setEnabled(false));
    ASSERT_TRUE(LoginStart("/old/place/tuffle-desktop", folder()).refresh());
    EXPECT_FALSE(moved.enabled()) << "refresh never turns it on";
}

TEST_F(LoginStartTest, AFolderThatCannotBeWrittenIsAFailureAndChangesNothing) {
    std::ofstream(m_dir / "autostart") << "a file where the folder should be";
    LoginStart entry("/opt/tuffle-desktop/tuffle-desktop", folder());
    EXPECT_FALSE(entry.setEnabled(true));
    EXPECT_FALSE(entry.enabled());
    EXPECT_EQ(read(m_dir / "autostart"), "a file where the folder should be");
}

// The Desktop Entry rules' reading of an Exec value: the string escapes,
// then double-quoted arguments (\ before " ` $ \), then %% as %.
std::vector<std::string> execArgumentsByTheRules(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            ++i;
        } else if (c == ' ' && !quoted) {
            if (any) {
                arguments.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) {
        arguments.push_back(current);
    }
    return arguments;
}

// A program that notes the path it was started by in `note`.
void writeProgram(const std::filesystem::path& program, const std::filesystem::path& note) {
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << note.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
}

std::string waitForNote(const std::filesystem::path& note) {
    for (int i = 0; i < 100 && !std::filesystem::exists(note); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return LoginStartTest::read(note);
}

// Folders as users name them, also in another encoding than UTF-8 (a name
// copied from an old disk) and with % (GLib's launchers look the program up
// before they turn %% into %): the entry stays a valid desktop entry, and
// both the Desktop Entry rules and GLib's launcher start exactly the program.
TEST_F(LoginStartTest, EveryLauncherStartsExactlyTheProgramFromAnyPath) {
    const char* folders[] = {
        "plain",
        "My Apps",
        "\"q\" $x `y`",
        "100%",
        "%u %f",
        "a\\b",
        "\xff\xfe latin1 caf\xe9",
        "tab\there",
        "line\nbreak",
        "像素 猫",
    };
    for (const char* name : folders) {
        SCOPED_TRACE(name);
        const std::filesystem::path program = m_dir / "apps" / name / "tuffle-desktop";
        const std::filesystem::path note = m_dir / "note";
        writeProgram(program, note);
        LoginStart entry(program, folder());
        ASSERT_TRUE(entry.setEnabled(true));
        EXPECT_TRUE(entry.enabled());
        EXPECT_EQ(validate(entry.entryPath()), "");

        // By the Desktop Entry rules.
        std::filesystem::remove(note);
        std::vector<std::string> arguments =
            execArgumentsByTheRules(execLine(read(entry.entryPath())));
        ASSERT_FALSE(arguments.empty());
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(waitForNote(note), program.native()) << "by the Desktop Entry rules";

        // By GLib's launcher, as GNOME and XFCE start autostart entries.
        std::filesystem::remove(note);
        const std::string launch = "gio launch '" + entry.entryPath().string() + "' 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(launch.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
                output += buffer;
            }
            ::pclose(pipe);
        }
        EXPECT_EQ(output, "");
        EXPECT_EQ(waitForNote(note), program.native()) << "by GLib";
    }
}

// A path that no entry can carry is never written, and never replaces an
// entry that works.
TEST_F(LoginStartTest, AProgramNoEntryCanStartIsNeverWrittenOverAWorkingEntry) {
    LoginStart working("/opt/tuffle-desktop/tuffle-desktop", folder());
    ASSERT_TRUE(working.setEnabled(true));
    const std::string before = read(working.entryPath());
    for (const char* program : {"", "relative/tuffle-desktop", "/ends in a line break\n"}) {
        SCOPED_TRACE(program);
        LoginStart broken(program, folder());
        EXPECT_FALSE(broken.entryText().has_value());
        EXPECT_FALSE(broken.refresh());
        EXPECT_FALSE(broken.setEnabled(true));
        EXPECT_EQ(read(working.entryPath()), before);
    }
}

// The desktops' start-up settings turn an entry off by keys in it; the
// program then reads it as off and keeps it as the user left it.
TEST_F(LoginStartTest, AnEntryTurnedOffOutsideStaysOffUntilTurnedOnInTheProgram) {
    const char* offKeys[] = {"Hidden=true", "X-GNOME-Autostart-enabled=false",
                             "X-GNOME-Autostart-enabled = false"};
    for (const char* off : offKeys) {
        SCOPED_TRACE(off);
        std::filesystem::create_directories(folder());
        LoginStart entry("/new/place/tuffle-desktop", folder());
        const std::string text =
            "[Desktop Entry]\nType=Application\nName=Tuffle Desktop Pet\n"
            "Exec=\"/old/place/tuffle-desktop\"\n" +
            std::string(off) + "\n";
        std::ofstream(entry.entryPath()) << text;
        EXPECT_FALSE(entry.enabled());
        EXPECT_TRUE(entry.refresh());
        EXPECT_TRUE(entry.setEnabled(false));
        EXPECT_EQ(read(entry.entryPath()), text) << "left as the user turned it off";

        ASSERT_TRUE(entry.setEnabled(true));
        EXPECT_TRUE(entry.enabled());
        EXPECT_EQ(read(entry.entryPath()), entry.entryText().value());
    }
    // The keys count in the entry's own group only.
    LoginStart entry("/opt/tuffle-desktop/tuffle-desktop", folder());
    std::ofstream(entry.entryPath()) << "[Desktop Entry]\nType=Application\nExec=x\n"
                                        "[Desktop Action Quiet]\nHidden=true\n";
    EXPECT_TRUE(entry.enabled());
}

}  // namespace
}  // namespace tuffle::platform
