/*
 * Tests unpackPetArchive as the helper runs it, with the archive path and a target folder as
 * arguments. It unpacks and writes exactly one protocol line. On success that line is a Value. On
 * refusal it is a Failure with ErrorCode::PetPackRefused and a message in Chinese that starts with
 * the reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "update/helper/helper_protocol.h"
#include "update/helper/pet_unpack.h"
#include "update/support/update_test_support.h"

namespace tuffle::update {
namespace {

namespace fs = std::filesystem;

class PetUnpackTest : public ::testing::Test {
protected:
    PetUnpackTest() {
        std::random_device random;
        m_dir = fs::temp_directory_path() / ("tuffle-unpack-" + std::to_string(random()));
        fs::create_directories(m_dir / "into");
    }
    ~PetUnpackTest() override { fs::remove_all(m_dir); }

    // The helper's one answer line for an archive holding `bytes`.
    protocol::Message unpack(const std::string& bytes, const std::string& name = "pet.zip") {
        // The temporary stream is closed at the end of this statement, so the whole archive is on
        // disk before it is unpacked.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        const std::vector<std::string> arguments{(m_dir / name).string(),
                                                 (m_dir / "into").string()};
        std::ostringstream out;
        unpackPetArchive(arguments, out);
        std::string line = out.str();
        // The answer must end in a newline, which is then dropped because decodeMessage reads a
        // line without it.
        EXPECT_EQ(line.back(), '\n');
        line.pop_back();
        auto decoded = protocol::decodeMessage(line);
        EXPECT_TRUE(std::holds_alternative<protocol::Message>(decoded)) << line;
        return std::get<protocol::Message>(decoded);
    }

    fs::path m_dir;
};

TEST_F(PetUnpackTest, APackUnpacksAndARefusalComesInChineseWithItsReason) {
    using testing::makeZip;
    using testing::tarFile;
    EXPECT_TRUE(std::holds_alternative<protocol::Value>(
        unpack(makeZip({tarFile("ginger/pet.json", "{}"), tarFile("ginger/a.png", "x")}))));
    EXPECT_TRUE(fs::exists(m_dir / "into/ginger/a.png"));

    struct Case {
        const char* name;
        std::string archive;
        const char* error;
    };
    const Case cases[] = {
        {"escaping", makeZip({tarFile("../a.png", "x")}), "压缩包中的 “../a.png” 指向文件夹之外"},
        {"not an archive", "just text", "压缩包已损坏，或不是 .zip、.tar.gz 文件（"},
    };
    for (const Case& c : cases) {
        const auto answer = unpack(c.archive);
        const auto* failure = std::get_if<protocol::Failure>(&answer);
        ASSERT_NE(failure, nullptr) << c.name;
        EXPECT_EQ(failure->code, ErrorCode::PetPackRefused) << c.name;
        // Messages are matched by prefix. The not-an-archive text ends at an opening bracket, so
        // whatever detail follows it is left unchecked.
        EXPECT_TRUE(failure->message.starts_with(c.error)) << c.name << ": " << failure->message;
    }
    // The escaping entry ../a.png, resolved from the into folder, would land here. Its absence
    // shows nothing was written outside the target.
    EXPECT_FALSE(fs::exists(m_dir / "a.png"));
}

}  // namespace
}  // namespace tuffle::update
