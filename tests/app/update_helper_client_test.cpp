#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/update_helper_client.h"

namespace tuffle {
namespace {

using namespace std::chrono_literals;

// A stand-in for the update helper: a shell script that answers as the test
// needs, in a folder of its own.
class UpdateHelperClientTest : public ::testing::Test {
protected:
    UpdateHelperClientTest() {
        char pattern[] = "/tmp/tuffle-helper-client-XXXXXX";
        m_dir = ::mkdtemp(pattern);
    }
    ~UpdateHelperClientTest() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path helper(const std::string& body) {
        const std::filesystem::path script = m_dir / "tuffle-update";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    std::filesystem::path file(const char* name) const { return m_dir / name; }

    // Runs the event loop until `done` holds (or a minute has passed, so a
    // broken client fails the test instead of hanging it).
    template <class Check>
    static void waitFor(Check done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    static std::optional<Result<Json>> checkWith(UpdateHelperClient& client) {
        std::optional<Result<Json>> answer;
        client.check("settings", [&](Result<Json> r) { answer = std::move(r); });
        EXPECT_FALSE(answer) << "answered inside the call";
        waitFor([&] { return answer.has_value(); });
        return answer;
    }

private:
    std::filesystem::path m_dir;
};

TEST_F(UpdateHelperClientTest, AFoundUpdateIsInstalledFromTheOfferTheCheckGave) {
    const std::string offer =
        R"({"downloadUrl":"https://h/a.tar.gz","signature":"s","version":"9.9.9","currentVersion":"0.1.2"})";
    UpdateHelperClient client(
        helper("if [ \"$1\" = check ]; then\n"
               "  echo '{\"value\":{\"rid\":1,\"version\":\"9.9.9\"},\"found\":" +
               offer +
               "}'\n"
               "else\n"
               "  cat > " +
               file("offer").string() +
               "\n"
               "  echo '{\"progress\":{\"event\":\"Started\"}}'\n"
               // A line in two writes, and a line that is not JSON.
               "  printf '{\"progress\":{\"ev'; sleep 0.1; echo 'ent\":\"Finished\"}}'\n"
               "  echo 'not json'\n"
               "  echo '{\"value\":null,\"restart\":\"/new/tuffle-desktop\"}'\n"
               "fi"),
        {});

    const auto found = checkWith(client);
    ASSERT_TRUE(found && found->ok()) << (found ? found->error() : "");
    const std::uint64_t rid = found->value().at("rid").get<std::uint64_t>();
    EXPECT_EQ(found->value().at("version"), "9.9.9");

    std::vector<std::string> progress;
    std::optional<Result<Json>> installed;
    client.downloadAndInstall(
        "settings", rid, [&](const Json& m) { progress.push_back(m.at("event")); },
        [&](Result<Json> r) { installed = std::move(r); });
    waitFor([&] { return installed.has_value(); });
    ASSERT_TRUE(installed->ok()) << installed->error();
    EXPECT_TRUE(installed->value().is_null());
    EXPECT_EQ(progress, (std::vector<std::string>{"Started", "Finished"}));
    std::ifstream handed(file("offer"));
    std::string line;
    std::getline(handed, line);
    EXPECT_EQ(Json::parse(line), Json::parse(offer));
    EXPECT_EQ(client.restartProgram(), "/new/tuffle-desktop");

    // The window closed: what it found is forgotten.
    client.releaseWindow("settings");
    std::optional<Result<Json>> again;
    client.downloadAndInstall("settings", rid, {}, [&](Result<Json> r) { again = std::move(r); });
    EXPECT_FALSE(again) << "answered inside the call";
    waitFor([&] { return again.has_value(); });
    EXPECT_FALSE(again->ok());
}

// An install that changed nothing for a reason the user can act on reaches
// the window as that reason; any other failure stays a failure.
TEST_F(UpdateHelperClientTest, AReasonTheUserCanActOnReachesTheWindow) {
    const std::string found =
        R"("found":{"downloadUrl":"u","signature":"s","version":"9.9.9","currentVersion":"0.1.2"})";
    for (const char* reason : {"no-authentication-agent", "needs-administrator"}) {
        SCOPED_TRACE(reason);
        UpdateHelperClient client(
            helper("if [ \"$1\" = check ]; then\n"
                   "  echo '{\"value\":{\"rid\":1,\"version\":\"9.9.9\"}," +
                   found +
                   "}'\n"
                   "else\n"
                   "  echo '{\"error\":\"Failed to move the new app into place\",\"reason\":\"" +
                   reason +
                   "\"}'\n"
                   "fi"),
            {});
        const auto check = checkWith(client);
        ASSERT_TRUE(check && check->ok());
        std::optional<Result<Json>> installed;
        client.downloadAndInstall("settings", check->value().at("rid").get<std::uint64_t>(), {},
                                  [&](Result<Json> r) { installed = std::move(r); });
        waitFor([&] { return installed.has_value(); });
        ASSERT_TRUE(installed->ok());
        EXPECT_EQ(installed->value(), Json({{"notInstalled", reason}}));
    }
}

// A helper that cannot start, crashes, ends without an answer or stays
// silent is a failed request, never a window left waiting.
TEST_F(UpdateHelperClientTest, AHelperThatFailsInAnyWayIsAFailedRequest) {
    struct Case {
        const char* what;
        const char* body;  // nullptr: no helper at all
    };
    for (const Case& c :
         {Case{"missing", nullptr}, Case{"crash", "kill -SEGV $$"},
          Case{"no answer", "echo '{\"progress\":{}}'; exit 0"}, Case{"silent", "exec sleep 60"},
          Case{"error",
               "echo '{\"error\":\"Could not fetch a valid release JSON from the remote\"}'"}}) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path program = c.body ? helper(c.body) : file("no-such-helper");
        UpdateHelperClient client(program, {.check = 300ms, .install = 300ms});
        const auto answer = checkWith(client);
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok());
        if (std::string(c.what) == "error") {
            EXPECT_EQ(answer->error(), "Could not fetch a valid release JSON from the remote");
        }
    }
}

}  // namespace
}  // namespace tuffle
