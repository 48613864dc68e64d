/*
 * Exercises SqliteKeyValueStore on real files in a folder of its own for each test. Values survive
 * closing and reopening, and a later set replaces an earlier one. A file that is not a database is
 * renamed aside with its bytes intact and a fresh store takes its place. A path whose folder
 * cannot be made leaves the store working from memory, with isPersistent false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sqlite_key_value_store.h"

namespace tuffle {
namespace {

namespace fs = std::filesystem;

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and test name keep tests from sharing a folder; remove_all clears what
        // an earlier run left.
        m_dir =
            fs::temp_directory_path() /
            ("tuffle-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(SqliteStoreTest, KeepsValuesAcrossRuns) {
    const fs::path file = m_dir / "app" / "store.db";
    {
        SqliteKeyValueStore store(file);
        EXPECT_TRUE(store.isPersistent());
        EXPECT_EQ(store.get("tuffle.settings.v1"), std::nullopt);
        EXPECT_TRUE(store.set("tuffle.settings.v1", R"({"scale":3})"));
        // Overwrites the same key, so the reopened store must return this later value.
        EXPECT_TRUE(store.set("tuffle.settings.v1", R"({"scale":4})"));
        EXPECT_TRUE(store.set("emoji", "猫 ♥"));
    }
    SqliteKeyValueStore reopened(file);
    EXPECT_EQ(reopened.get("tuffle.settings.v1"), R"({"scale":4})");
    EXPECT_EQ(reopened.get("emoji"), "猫 ♥");
}

TEST_F(SqliteStoreTest, SetsACorruptFileAsideAndStartsAfresh) {
    fs::create_directories(m_dir);
    const fs::path file = m_dir / "store.db";
    {
        std::ofstream out(file, std::ios::binary);
        out << "this is not a database, but the user's file all the same";
    }
    SqliteKeyValueStore store(file);
    EXPECT_TRUE(store.isPersistent());
    EXPECT_EQ(store.get("tuffle.vitals.v1"), std::nullopt);
    EXPECT_TRUE(store.set("tuffle.vitals.v1", "{}"));

    int kept = 0;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        // Exactly one set-aside copy must exist, holding the original bytes unchanged.
        if (entry.path().filename().string().starts_with("store.db.corrupt-")) {
            ++kept;
            std::ifstream in(entry.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, "this is not a database, but the user's file all the same");
        }
    }
    EXPECT_EQ(kept, 1);
}

TEST_F(SqliteStoreTest, RunsFromMemoryWhenTheFolderCannotBeWritten) {
    fs::create_directories(m_dir);
    const fs::path blocker = m_dir / "not-a-folder";
    // A regular file where a folder is expected, so `blocker/store.db` cannot be created.
    std::ofstream(blocker) << "x";
    SqliteKeyValueStore store(blocker / "store.db");
    EXPECT_FALSE(store.isPersistent());
    EXPECT_TRUE(store.set("k", "v"));
    EXPECT_EQ(store.get("k"), "v");
}

}  // namespace
}  // namespace tuffle
