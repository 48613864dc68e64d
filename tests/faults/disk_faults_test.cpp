// A full disk or a folder that turned read-only while the records are
// written: the write reports failure and the previous content survives.
// The faults are made in a child process: a file-size limit (RLIMIT_FSIZE,
// so that writes fail with EFBIG as on a full disk) or a folder without
// write permission.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/sqlite_key_value_store.h"
#include "faults/fault_support.h"
#include "support/fake_desktop.h"
#include "window_state/window_state_file.h"
#include "window_state/window_state_store.h"

namespace tuffle::faults {
namespace {

namespace fs = std::filesystem;

enum class Fault { FullDisk, ReadOnlyFolder };

struct FaultCase {
    const char* name;
    Fault fault;
};

constexpr FaultCase kFaults[] = {
    {"full disk", Fault::FullDisk},
    {"read-only folder", Fault::ReadOnlyFolder},
};

// Puts the fault in place inside the child: no file may grow beyond what
// `folder` holds now, or `folder` may not be written.
void applyFault(Fault fault, const fs::path& folder, const fs::path& tree) {
    if (fault == Fault::ReadOnlyFolder) {
        makeFolderReadOnly(folder, tree);
        return;
    }
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        largest = std::max(largest, entry.is_regular_file() ? entry.file_size() : 0);
    }
    limitFileSize(largest);
}

std::string fillerText(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += "the quick brown fox jumps over the lazy dog ";
    }
    text.resize(bytes);
    return text;
}

void expectNoLeftovers(const fs::path& folder, const std::vector<std::string>& expected) {
    EXPECT_EQ(namesIn(folder), expected);
}

TEST(DiskFaultsTest, StoreKeepsTheLastRecordWhenAWriteFails) {
    const std::string key = "tuffle.vitals.v1";
    const std::string previous =
        R"({"mood":75.985,"energy":82,"satiety":74,"intimacy":12,"updatedAt":1700000000000})";
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path folder = scratch.path() / "store";
        const fs::path file = folder / "records.sqlite";
        {
            SqliteKeyValueStore store(file);
            ASSERT_TRUE(store.isPersistent());
            ASSERT_TRUE(store.set(key, previous));
        }
        const std::vector<std::string> before = namesIn(folder);

        const ChildOutcome outcome = runInChild([&]() -> std::string {
            SqliteKeyValueStore store(file);
            if (!store.isPersistent()) {
                return "the store did not open its file";
            }
            applyFault(c.fault, folder, scratch.path());
            // Larger than the whole file, so it cannot fit in place.
            const std::string next = R"({"mood":1,"pad":")" + fillerText(200000) + "\"}";
            if (store.set(key, next)) {
                return "the write was reported as done";
            }
            if (store.get(key).text() != previous) {
                return "the open store lost the previous record";
            }
            return "";
        });
        if (outcome.skipped) {
            GTEST_SKIP() << *outcome.skipped;
        }
        EXPECT_EQ(outcome.failure, "");

        SqliteKeyValueStore reopened(file);
        EXPECT_TRUE(reopened.isPersistent());
        EXPECT_EQ(reopened.get(key).text(), previous);
        // Nothing was set aside as damaged, no journal left behind.
        expectNoLeftovers(folder, before);
        // Once the fault is gone the store writes again.
        EXPECT_TRUE(reopened.set(key, "{}"));
        EXPECT_EQ(reopened.get(key).text(), "{}");
    }
}

// Windows of 220 x 220 at (x, 40), as the store reads them.
class FixedWindows : public test::FakeDesktop {
public:
    explicit FixedWindows(std::initializer_list<std::pair<std::string, double>> places) {
        screenList = {display(1920, 1080)};
        for (const auto& [label, x] : places) {
            Window& w = addWindow(label, {x, 40, 220, 220});
            w.decorated = false;
            w.resizable = false;
        }
    }
};

TEST(DiskFaultsTest, WindowStateFileSurvivesAFailedSave) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path folder = scratch.path() / "app";
        {
            WindowStateStore store(folder);
            store.load();
            const FixedWindows desktop{{"main", 100}};
            ASSERT_TRUE(store.save(desktop, {"main"}).ok());
        }
        const fs::path file = folder / std::string(kWindowStateFileName);
        const std::optional<std::string> previous = readBytes(file);
        ASSERT_TRUE(previous);
        const std::vector<std::string> before = namesIn(folder);

        const ChildOutcome outcome = runInChild([&]() -> std::string {
            WindowStateStore store(folder);
            store.load();
            applyFault(c.fault, folder, scratch.path());
            // More windows than before, so the new text is longer.
            const FixedWindows desktop{{"main", 5000}, {"settings", 6000}, {"update", 7000}};
            const VoidResult saved = store.save(desktop, {"main", "settings", "update"});
            if (saved.ok()) {
                return "the save was reported as done";
            }
            if (saved.error().empty()) {
                return "the failed save gave no reason";
            }
            return "";
        });
        if (outcome.skipped) {
            GTEST_SKIP() << *outcome.skipped;
        }
        EXPECT_EQ(outcome.failure, "");

        EXPECT_EQ(readBytes(file), previous);
        const WindowStateFileContent content = readWindowStateFile(file);
        ASSERT_EQ(content.status, WindowStateFileContent::Status::Loaded);
        ASSERT_EQ(content.states.count("main"), 1u);
        EXPECT_EQ(content.states.at("main").x, 100);
        // No temporary file left beside it.
        expectNoLeftovers(folder, before);
    }
}

}  // namespace
}  // namespace tuffle::faults
