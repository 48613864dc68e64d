/*
 * Tests extractArchive against archives built in memory by the test support helpers. Each test
 * gets a fresh temporary folder, extracts into it and reads files back. Zip and tar.gz packs must
 * unpack with their folder paths intact. Links, paths that leave the folder, special files,
 * oversized content and non-archives are refused, and each refusal names the offending entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "update/archive_extractor.h"
#include "update/support/update_test_support.h"

namespace tuffle::update {
namespace {

namespace fs = std::filesystem;
using testing::makeTarGz;
using testing::makeZip;
using testing::TarEntry;
using testing::tarFile;
using testing::tarFolder;
using testing::tarLink;

// The rules pet packs are unpacked by: zip or tar.gz, paths kept whole, no
// links at all.
constexpr ExtractionRules kPackRules{1024, false, false, true};

// Builds an empty regular entry and retypes it as a FIFO, which gives the extractor a special file
// to refuse.
TarEntry fifo(std::string path) {
    TarEntry entry = tarFile(std::move(path), "");
    entry.type = TarEntry::Type::Fifo;
    return entry;
}

class ArchiveExtractorTest : public ::testing::Test {
protected:
    ArchiveExtractorTest() {
        std::random_device random;
        // The random suffix keeps this fixture's folder apart from other folders in the same
        // temporary directory.
        m_folder = fs::temp_directory_path() / ("tuffle-extract-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    // Removing the whole folder clears whatever an extraction left behind, including anything
    // written before a refusal.
    ~ArchiveExtractorTest() override { fs::remove_all(m_folder); }

    // The archive text is only a carrier for bytes. Its size comes from archive.size(), so NUL
    // bytes in compressed data are kept.
    void extract(const std::string& archive, const ExtractionRules& rules = kPackRules) {
        extractArchive(
            std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()),
            m_folder, rules);
    }
    std::string read(const fs::path& relative) {
        std::ifstream in(m_folder / relative);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_folder;
};

TEST_F(ArchiveExtractorTest, APackKeepsItsPathsFromZipOrTarGz) {
    const std::vector<TarEntry> entries{tarFile("pet.json", "{}"), tarFolder("idle"),
                                        tarFile("idle/0.png", "png")};
    extract(makeZip(entries));
    EXPECT_EQ(read("pet.json"), "{}");
    EXPECT_EQ(read("idle/0.png"), "png");
    // Empties the folder so the tar.gz half starts as the zip half did.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    extract(makeTarGz({tarFolder("ginger"), tarFile("ginger/pet.json", "{\"a\":1}")}));
    EXPECT_EQ(read("ginger/pet.json"), "{\"a\":1}");
}

TEST_F(ArchiveExtractorTest, APackRefusesLinksEscapesAndExcessNamingTheEntry) {
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        ArchiveRefusal::Reason reason;
        const char* entry;
    };
    // In the too large case, kPackRules has a limit of 1024. a.png's 600 bytes fit, but b.png
    // brings the total to 1200, so the refusal names b.png.
    const Case cases[] = {
        {"link inside",
         {tarFile("a.png", "x"), tarLink("b.png", TarEntry::Type::Symlink, "a.png")},
         ArchiveRefusal::Reason::Link,
         "b.png"},
        {"hard link",
         {tarFile("a.png", "x"), tarLink("b.png", TarEntry::Type::Hardlink, "a.png")},
         ArchiveRefusal::Reason::Link,
         "b.png"},
        {"climbing", {tarFile("../a.png", "x")}, ArchiveRefusal::Reason::ClimbsOut, "../a.png"},
        {"absolute",
         {tarFile("/tmp/a.png", "x")},
         ArchiveRefusal::Reason::AbsolutePath,
         "/tmp/a.png"},
        {"fifo", {fifo("f")}, ArchiveRefusal::Reason::SpecialFile, "f"},
        {"too large",
         {tarFile("a.png", std::string(600, 'a')), tarFile("b.png", std::string(600, 'b'))},
         ArchiveRefusal::Reason::TooLarge,
         "b.png"},
    };
    for (const Case& c : cases) {
        try {
            extract(makeTarGz(c.entries));
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const ArchiveRefusal& refusal) {
            EXPECT_EQ(refusal.reason(), c.reason) << c.name;
            EXPECT_EQ(refusal.entry(), c.entry) << c.name;
        }
        // This runs after every case, including the refused climbing one. A file a.png beside the
        // folder would mean an entry was written outside it.
        EXPECT_FALSE(fs::exists(m_folder.parent_path() / "a.png")) << c.name;
    }
}

TEST_F(ArchiveExtractorTest, AnythingElseIsNotAnArchive) {
    // Text that matches neither format must still end in an UpdateError.
    EXPECT_THROW(extract("this is no archive at all, just some text that goes on"), UpdateError);
}

}  // namespace
}  // namespace tuffle::update
