#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/login_start.h"

namespace tuffle::platform {
namespace {

class LoginStartTest : public ::testing::Test {
protected:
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
        {"/home/u/100%/tuffle-desktop", R"("/home/u/100%%/tuffle-desktop")"},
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
    EXPECT_EQ(read(moved.entryPath()), moved.entryText());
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

}  // namespace
}  // namespace tuffle::platform
