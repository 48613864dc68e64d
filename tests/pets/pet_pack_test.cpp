/*
 * Tests the pet-pack pipeline from manifest text to an installed folder. parseManifest turns
 * pet.json text into a PetManifest or a refusal message, and pngSize reads a picture's size from
 * its header. checkPack checks a manifest against the pictures a FolderFiles reaches, and
 * PetLibrary installs, opens, lists and removes checked packs under one folder. Manifest refusals
 * are matched by substring and folder refusals in full, so changing a message's wording breaks
 * these tests. The folder tests build each pack fresh under a random temporary root that the
 * fixture deletes afterwards.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "pets/folder_files.h"
#include "pets/pack_check.h"
#include "pets/pet_library.h"
#include "pets/pet_pack.h"
#include "pets/png_header.h"
#include "support/png_bytes.h"

namespace tuffle::pets {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A small valid pack of 32 × 32 frames, one picture per frame.
Json validManifest() {
    // Every mode name gets two frames at 8 fps in a folder of its own name, so makePack later
    // writes two 32 × 32 pictures per mode.
    Json modes = Json::object();
    for (std::string_view mode : kModeNames) {
        const std::string name(mode);
        modes[name] = {{"fps", 8}, {"frames", {name + "/0.png", name + "/1.png"}}};
    }
    return {{"format", 1},     {"id", "ginger"},   {"name", "小橘"},
            {"author", "Ada"}, {"license", "CC0"}, {"frameSize", {{"width", 32}, {"height", 32}}},
            {"modes", modes}};
}

// One manifest rule: change edits a copy of validManifest, and error is a fragment that must
// appear in the refusal.
struct ManifestCase {
    const char* name;
    std::function<void(Json&)> change;
    const char* error;  // empty: accepted
};

TEST(PetManifest, EachRuleIsCheckedAndNamedInTheRefusal) {
    // Boundary pairs pin the ranges: width 15 and height 257 are refused while 256 passes, fps 0
    // and 31 are refused while 2.5 passes, and 0 and 33 frames are refused. Forty Chinese
    // characters are 120 UTF-8 bytes yet pass while 41 ASCII letters fail, so name length counts
    // characters, not bytes. The built-in id tuffle parses here; install refuses it further down.
    const ManifestCase cases[] = {
        {"valid", [](Json&) {}, ""},
        {"format 2", [](Json& j) { j["format"] = 2; }, "pet.json 的 format 是 2，本程序只认得 1"},
        {"format missing", [](Json& j) { j.erase("format"); }, "pet.json 缺少 format"},
        {"format as text", [](Json& j) { j["format"] = "1"; }, "format 是 \"1\""},
        {"id missing", [](Json& j) { j.erase("id"); }, "pet.json 缺少 id"},
        {"id with capitals", [](Json& j) { j["id"] = "Ginger"; }, "id 只能由"},
        {"id with a slash", [](Json& j) { j["id"] = "../x"; }, "id 只能由"},
        {"id of the built-in cat", [](Json& j) { j["id"] = "tuffle"; }, ""},
        {"empty name", [](Json& j) { j["name"] = ""; }, "name 必须有 1 到 40 个字符"},
        {"name of 41 characters", [](Json& j) { j["name"] = std::string(41, 'x'); },
         "name 必须有 1 到 40 个字符"},
        {"name of 40 Chinese characters",
         [](Json& j) {
             std::string name;
             for (int i = 0; i < 40; ++i)
                 name += "猫";
             j["name"] = name;
         },
         ""},
        {"author missing", [](Json& j) { j.erase("author"); }, "pet.json 缺少 author"},
        {"license a number", [](Json& j) { j["license"] = 3; }, "license 必须是文字"},
        {"frame of 15 pixels", [](Json& j) { j["frameSize"]["width"] = 15; },
         "frameSize.width 必须是 16 到 256 之间的整数"},
        {"frame of 257 pixels", [](Json& j) { j["frameSize"]["height"] = 257; },
         "frameSize.height 必须是 16 到 256"},
        {"frame of 256 pixels", [](Json& j) { j["frameSize"]["height"] = 256; }, ""},
        {"facing up", [](Json& j) { j["facing"] = "up"; }, "facing 只能是"},
        {"heart outside",
         [](Json& j) {
             // With 32-pixel frames x may reach 32, so 33 is one past the limit.
             j["heart"] = {{"x", 33}, {"y", 0}};
         },
         "heart.x 必须在 0 到 32 之间"},
        {"heart above",
         [](Json& j) {
             // A negative y passes, so the heart may sit above the frame, unlike x in the case
             // before.
             j["heart"] = {{"x", 16}, {"y", -16}};
         },
         ""},
        {"mode missing", [](Json& j) { j["modes"].erase("walk"); }, "pet.json 缺少动作 “walk”"},
        {"unknown mode", [](Json& j) { j["modes"]["walking"] = j["modes"]["walk"]; },
         "modes 中有未知的动作 “walking”"},
        {"fps 0", [](Json& j) { j["modes"]["sleep"]["fps"] = 0; },
         "modes.sleep.fps 必须是 1 到 30"},
        {"fps 31", [](Json& j) { j["modes"]["sleep"]["fps"] = 31; }, "modes.sleep.fps"},
        {"fractional fps", [](Json& j) { j["modes"]["sleep"]["fps"] = 2.5; }, ""},
        {"no frames", [](Json& j) { j["modes"]["happy"]["frames"] = Json::array(); },
         "modes.happy.frames 必须是 1 到 32 帧的列表"},
        {"33 frames",
         [](Json& j) {
             // Thirty-three entries, one more than the longest list the refusal allows.
             j["modes"]["happy"]["frames"] = Json(std::vector<std::string>(33, "a.png"));
         },
         "modes.happy.frames 必须是 1 到 32"},
        {"frame climbing out", [](Json& j) { j["modes"]["idle"]["frames"][1] = "../cat.png"; },
         "modes.idle.frames[1]：“../cat.png” 指向宠物文件夹之外"},
        {"absolute frame", [](Json& j) { j["modes"]["idle"]["frames"][0] = "/etc/a.png"; },
         "指向宠物文件夹之外"},
        {"frame with a backslash", [](Json& j) { j["modes"]["idle"]["frames"][0] = "a\\b.png"; },
         "含不允许的字符"},
        {"frame not a png name", [](Json& j) { j["modes"]["idle"]["frames"][0] = "a.gif"; },
         "不是 .png 文件"},
        {"frame with a dot folder", [](Json& j) { j["modes"]["idle"]["frames"][0] = "./a.png"; },
         "含空的或 “.” 路径段"},
        {"sheet without rows",
         [](Json& j) {
             // With a sheet, frames become column numbers, so once every mode lists integers
             // without a row the refusal names idle's missing row first.
             j["sheet"] = "sheet.png";
             for (auto& [name, mode] : j["modes"].items())
                 mode["frames"] = {0, 1};
         },
         "modes.idle.row 必须是"},
    };
    // Each case starts from a fresh valid manifest, so edits never pile up between cases.
    for (const ManifestCase& c : cases) {
        Json manifest = validManifest();
        c.change(manifest);
        // dump() turns the edited manifest back into text, so parsing runs on the same bytes a
        // pet.json file would hold.
        const auto parsed = parseManifest(manifest.dump());
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(parsed.ok()) << c.name << ": " << (parsed.ok() ? "" : parsed.error());
        } else {
            // ASSERT stops on an unexpected success, so error() is only read from a refused
            // result.
            ASSERT_FALSE(parsed.ok()) << c.name;
            EXPECT_NE(parsed.error().find(c.error), std::string::npos)
                << c.name << ": " << parsed.error();
        }
    }
}

TEST(PetManifest, UnreadableTextSaysWhereAndOversizedTextIsNotParsed) {
    // The third line lacks the colon after "id", and the refusal gives the line and column where
    // reading failed.
    const auto broken = parseManifest("{\n  \"format\": 1,\n  \"id\" \"x\"\n}");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "pet.json 不是有效的 JSON（第 3 行第 10 列）");
    // 64 × 1024 + 1 = 65537 spaces, one byte over the limit; the size refusal wins over the
    // invalid-JSON refusal that all-space text would also earn.
    EXPECT_EQ(parseManifest(std::string(64 * 1024 + 1, ' ')).error(), "pet.json 超过 64 KiB");
    // Twenty nested empty arrays are valid JSON, so only a depth limit below 20 can refuse them.
    EXPECT_EQ(parseManifest(std::string(20, '[') + std::string(20, ']')).error(),
              "pet.json 嵌套过深");
    // A top-level array is valid JSON but not an object.
    EXPECT_EQ(parseManifest("[1]").error(), "pet.json 不是 JSON 对象");
    // 1e999 is valid JSON syntax but overflows a double, so it gets its own refusal.
    EXPECT_EQ(parseManifest(R"({"format": 1e999})").error(), "pet.json 中的数字超出范围");
}

TEST(PetManifest, NamesInARefusalStayOnOneShortLine) {
    EXPECT_EQ(quotedName("walk/1.png"), "“walk/1.png”");
    // Newline and DEL each become ?, which keeps a refusal on one line. In the cut case, 63 x's
    // plus two 3-byte characters make 69 bytes; a cut at 64 would split the first character, so 63
    // bytes stay and … is added.
    EXPECT_EQ(quotedName("a\nb\x7f.png"), "“a?b?.png”");
    // Cut after 64 bytes, never inside a character.
    EXPECT_EQ(quotedName(std::string(63, 'x') + "橘橘"), "“" + std::string(63, 'x') + "…”");
    Json j = validManifest();
    // A newline inside a frame name reaches the refusal only through the quoting, which must
    // remove it.
    j["modes"]["walk"]["frames"][0] = "walk/\n1.png";
    const auto refused = parseManifest(j.dump());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().find('\n'), std::string::npos) << refused.error();
    j = validManifest();
    // A 100-digit format is not echoed whole; the quoted value is shortened so the message stays
    // under 140 bytes.
    j["format"] = std::string(100, '9');
    EXPECT_LT(parseManifest(j.dump()).error().size(), 140u);
}

TEST(PetManifest, ReadsTheDeclaredAnimation) {
    // Adds facing, heart and an extra pickup mode to the valid manifest; pickup reuses p/0.png at
    // its end.
    Json j = validManifest();
    j["facing"] = "left";
    j["heart"] = {{"x", 16}, {"y", 4}};
    j["modes"]["pickup"] = {{"fps", 12}, {"frames", {"p/0.png", "p/1.png", "p/2.png", "p/0.png"}}};
    const auto parsed = parseManifest(j.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const PetManifest& m = parsed.value();
    EXPECT_TRUE(m.drawnFacingLeft);
    EXPECT_EQ(m.heart, (FramePoint{16, 4}));
    // Four frames at 12 fps make one pass of 4 × 1000 / 12 = 333.33 ms, which is 1000 / 3.
    EXPECT_EQ(m.modes[4].frameCount(), 4);
    EXPECT_NEAR(m.modes[4].passMs(), 1000.0 / 3, 1e-9);
    // Each picture once, in order of first use.
    const auto files = m.pictureFiles();
    // p/0.png appears twice in pickup yet is listed once.
    EXPECT_EQ(std::count(files.begin(), files.end(), "p/0.png"), 1);
    // idle/0.png comes first because idle's frames are the first ones used.
    EXPECT_EQ(files.front(), "idle/0.png");
}

TEST(PngHeader, ReadsTheDeclaredSizeOnlyFromAPngHeader) {
    // PNG stores width and height as 4-byte big-endian numbers at offsets 16 and 20, after the
    // 8-byte signature and the IHDR chunk's length and type.
    const auto png = test::pngBytes(40, 24);
    const auto size = pngSize(png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 40);
    EXPECT_EQ(size->height, 24);
    auto gif = png;
    // Changing the second signature byte breaks the signature, so no size is read.
    gif[1] = 'G';
    EXPECT_FALSE(pngSize(gif));
    // Twenty bytes end after the width but before the height, so a cut-short header is refused.
    EXPECT_FALSE(pngSize(std::span(png).first(20)));
}

class PackFolderTest : public ::testing::Test {
protected:
    PackFolderTest() {
        std::random_device random;
        // A random number in the folder name keeps runs that share the temporary directory apart.
        m_root = fs::temp_directory_path() / ("tuffle-pets-" + std::to_string(random()));
        fs::create_directories(m_root);
    }
    // Removes everything under the root, including installed libraries and the outside link
    // targets some cases create.
    ~PackFolderTest() override { fs::remove_all(m_root); }

    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next call reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Text goes through the byte overload, so both overloads create the parent folders.
    static void write(const fs::path& path, const std::string& text) {
        write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // A pack folder by `manifest` whose named pictures are all 32 × 32.
    fs::path makePack(const std::string& name, const Json& manifest = validManifest()) {
        const fs::path folder = m_root / name;
        write(folder / "pet.json", manifest.dump());
        // Writes a 32 × 32 picture for each frame name; reused names are simply written again.
        for (const auto& [mode, animation] : manifest["modes"].items()) {
            for (const Json& frame : animation["frames"]) {
                // Integer frames of a sprite-sheet manifest are skipped, so a sheet pack must have
                // its sheet written separately.
                if (frame.is_string()) {
                    write(folder / frame.get<std::string>(), test::pngBytes(32, 32));
                }
            }
        }
        return folder;
    }
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        // directory_iterator gives entries in no set order; the tests that compare names expect a
        // single entry.
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    Result<PetPack> check(const fs::path& folder) {
        // Each call builds a new FolderFiles, so a rewritten pet.json is read afresh.
        return checkPack(std::make_shared<FolderFiles>(folder));
    }

    fs::path m_root;
};

TEST_F(PackFolderTest, EveryPictureIsCheckedAndTheRefusalNamesIt) {
    // Like ManifestCase, but damage works on a built pack folder and error must equal the whole
    // refusal.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* error;
    };
    // Most damages touch one file the manifest names, so the refusal names that mode and frame
    // index.
    const Case cases[] = {
        {"whole", [](const fs::path&) {}, ""},
        {"no pet.json", [](const fs::path& p) { fs::remove(p / "pet.json"); }, "pet.json 不存在"},
        {"pet.json too large",
         [](const fs::path& p) { write(p / "pet.json", std::string(70000, ' ')); },
         "pet.json 超过 64 KiB"},
        {"missing frame", [](const fs::path& p) { fs::remove(p / "walk/1.png"); },
         "modes.walk.frames[1]：“walk/1.png” 不存在"},
        {"not a png",
         [](const fs::path& p) { write(p / "sleep/0.png", std::string("GIF89a....")); },
         "modes.sleep.frames[0]：“sleep/0.png” 不是 PNG 图片"},
        {"wrong size", [](const fs::path& p) { write(p / "happy/1.png", test::pngBytes(32, 30)); },
         "modes.happy.frames[1]：“happy/1.png” 是 32×30 像素，应为 32×32"},
        {"frame over 1 MiB",
         [](const fs::path& p) {
             // Resizing pads a valid 32 × 32 PNG with zero bytes up to 1 MiB + 1, so the header
             // still passes and only the size limit refuses it.
             auto big = test::pngBytes(32, 32);
             big.resize(1024 * 1024 + 1);
             write(p / "idle/0.png", big);
         },
         "modes.idle.frames[0]：“idle/0.png” 超过 1 MiB"},
        {"frame is a link out",
         [this](const fs::path& p) {
             // The link points at a valid 32 × 32 picture, so only the kind of file can make it
             // fail.
             write(m_root / "outside.png", test::pngBytes(32, 32));
             fs::remove(p / "dragged/0.png");
             fs::create_symlink(m_root / "outside.png", p / "dragged/0.png");
         },
         "modes.dragged.frames[0]：“dragged/0.png” 不是普通文件"},
        {"folder is a link out",
         [this](const fs::path& p) {
             // The frame stays a regular file but is reached through a linked folder, and it is
             // still refused, so links in a frame's folders count too.
             fs::create_directories(m_root / "elsewhere");
             fs::copy(p / "pickup", m_root / "elsewhere" / "pickup");
             fs::remove_all(p / "pickup");
             fs::create_directory_symlink(m_root / "elsewhere" / "pickup", p / "pickup");
         },
         "modes.pickup.frames[0]：“pickup/0.png” 不是普通文件"},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, named after the case, under the shared root.
        const fs::path folder = makePack(c.name);
        c.damage(folder);
        const auto pack = check(folder);
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(pack.ok()) << c.name << ": " << (pack.ok() ? "" : pack.error());
        } else {
            ASSERT_FALSE(pack.ok()) << c.name;
            EXPECT_EQ(pack.error(), c.error) << c.name;
        }
    }
}

TEST_F(PackFolderTest, ASpriteSheetHoldsEveryNamedCell) {
    Json j = validManifest();
    j["sheet"] = "art/sheet.png";
    int row = 0;
    for (auto& [name, mode] : j["modes"].items()) {
        // Each mode takes the next row, counted from 0, and plays columns 0, 1, 2, 1.
        mode = {{"fps", 8}, {"row", row++}, {"frames", {0, 1, 2, 1}}};
    }
    const fs::path folder = makePack("sheet", j);
    // Three columns and six rows of 32-pixel cells: 96 × 192.
    write(folder / "art/sheet.png", test::pngBytes(3 * 32, 6 * 32));
    // The second check call only supplies the message when the first one fails.
    ASSERT_TRUE(check(folder).ok()) << check(folder).error();

    // Column 3 is the fourth column of a three-column sheet.
    j["modes"]["dragged"]["frames"] = {0, 3};
    write(folder / "pet.json", j.dump());
    EXPECT_EQ(check(folder).error(), "modes.dragged.frames[1]：精灵图只有 3 列");

    // Row 6 is the seventh row of a six-row sheet.
    j["modes"]["dragged"] = {{"fps", 8}, {"row", 6}, {"frames", {0}}};
    write(folder / "pet.json", j.dump());
    EXPECT_EQ(check(folder).error(), "modes.dragged.row：精灵图只有 6 行");

    // 3 × 32 + 5 = 101 pixels wide leaves 5 pixels over, so the width does not divide into cells.
    write(folder / "art/sheet.png", test::pngBytes(3 * 32 + 5, 6 * 32));
    EXPECT_EQ(check(folder).error(),
              "sheet：“art/sheet.png” 是 101×192 像素，不能整分成 32×32 的格子");
}

TEST_F(PackFolderTest, InstallCopiesOnlyThePackAndReplacesItWhole) {
    // m_root/pets does not exist yet; the first install creates it.
    PetLibrary library(m_root / "pets");
    const fs::path source = makePack("source");
    // An extra file in the source that the manifest does not name.
    write(source / "README.txt", std::string("hello"));

    const auto installed = library.install(source);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed.value().id, "ginger");
    EXPECT_TRUE(fs::exists(m_root / "pets/ginger/walk/1.png"));
    // README.txt, which the manifest does not name, is not copied.
    EXPECT_FALSE(fs::exists(m_root / "pets/ginger/README.txt"));
    ASSERT_EQ(library.installed().size(), 1u);
    EXPECT_EQ(library.installed()[0].name, "小橘");

    // A new version of the same id replaces it.
    Json renamed = validManifest();
    renamed["name"] = "大橘";
    const fs::path newer = makePack("newer", renamed);
    ASSERT_TRUE(library.install(newer).ok());
    // open reads the installed folder again, so the new name shows the old pack was replaced.
    EXPECT_EQ(library.open("ginger").value().manifest.name, "大橘");

    // A broken pack changes nothing and leaves nothing behind.
    Json broken = renamed;
    broken["name"] = "坏橘";
    const fs::path bad = makePack("bad", broken);
    // Overwrites the valid picture makePack wrote with a 31 × 32 one.
    write(bad / "idle/1.png", test::pngBytes(31, 32));
    const auto refused = library.install(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "modes.idle.frames[1]：“idle/1.png” 是 31×32 像素，应为 32×32");
    EXPECT_EQ(library.open("ginger").value().manifest.name, "大橘");
    // The earlier install stays, and no temporary or set-aside folder is left beside it.
    EXPECT_EQ(namesIn(m_root / "pets"), std::vector<std::string>{"ginger"});

    ASSERT_TRUE(library.remove("ginger").ok());
    EXPECT_TRUE(library.installed().empty());
    EXPECT_EQ(library.open("ginger").error(), "宠物 “ginger” 已不在");
    // tuffle is refused for removal even though nothing with that id was installed here.
    EXPECT_EQ(library.remove("tuffle").error(), "内置的宠物不能移除");
    Json builtIn = validManifest();
    builtIn["id"] = "tuffle";
    // The same id passed the rule table, so this refusal comes from install.
    EXPECT_EQ(library.install(makePack("cat", builtIn)).error(),
              "id “tuffle” 属于内置的宠物，请换一个 id");
}

// An install stopped after it moved the installed pack aside, before the
// new one took its place: the pack comes back; one whose successor did take
// its place goes.
TEST_F(PackFolderTest, APackSetAsideByACutShortInstallComesBack) {
    PetLibrary library(m_root / "pets");
    ASSERT_TRUE(library.install(makePack("source")).ok());
    // Renaming by hand reproduces the moment between moving the old pack aside and moving the new
    // one in.
    fs::rename(m_root / "pets/ginger", m_root / "pets/.replaced-ginger");
    // Listing the library is what brings the set-aside folder back as ginger.
    ASSERT_EQ(library.installed().size(), 1u);
    EXPECT_EQ(library.installed()[0].id, "ginger");
    EXPECT_FALSE(fs::exists(m_root / "pets/.replaced-ginger"));

    // Now the pack and a set-aside copy both exist, as after a finished replacement; listing
    // deletes the copy and keeps ginger.
    fs::copy(m_root / "pets/ginger", m_root / "pets/.replaced-ginger", fs::copy_options::recursive);
    ASSERT_EQ(library.installed().size(), 1u);
    EXPECT_FALSE(fs::exists(m_root / "pets/.replaced-ginger"));
}

// A data folder on a small file system that fills during the copy: the
// refusal says so, nothing is left half-copied and the installed pack stays.
// Needs a tmpfs of its own, so it runs only where mounting is allowed.
TEST_F(PackFolderTest, AFullDiskRefusesTheInstallAndKeepsTheInstalledPack) {
    const fs::path disk = m_root / "disk";
    fs::create_directories(disk);
    // Mounting needs privilege; without it the test is skipped, not failed.
    if (::mount("tuffle-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    // Unmounts on any exit after the mount, including a failed ASSERT; MNT_DETACH detaches even
    // while files stay open.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};

    // The library lives on the 1 MiB tmpfs, while makePack still writes the source packs under
    // m_root.
    PetLibrary library(disk / "pets");
    ASSERT_TRUE(library.install(makePack("source")).ok());
    // What is left of the disk holds less than another copy of the pack.
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(1024, 'x');
    // Writes 1 KiB blocks until the stream fails, which is when the tmpfs is full.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    // Shrinking the filler frees 8 KiB, the only room left for the next install.
    fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - 8 * 1024);
    Json larger = validManifest();
    larger["name"] = "大橘";
    const fs::path source = makePack("larger", larger);  // 12 pictures of 4 KiB

    const auto refused = library.install(source);
    ASSERT_FALSE(refused.ok());
    // The refusal names the full disk; the old pack keeps its name and no partial copy is left in
    // pets.
    EXPECT_EQ(refused.error(), "无法复制宠物（磁盘空间不足）");
    EXPECT_EQ(library.open("ginger").value().manifest.name, "小橘");
    EXPECT_EQ(namesIn(disk / "pets"), std::vector<std::string>{"ginger"});
}

TEST_F(PackFolderTest, AFileWhereThePetsFolderShouldBeIsNamedInTheRefusal) {
    // The 12-byte file sits where the library folder should be.
    write(m_root / "pets", std::string("not a folder"));
    PetLibrary library(m_root / "pets");
    // Listing reports an empty library instead of failing.
    EXPECT_TRUE(library.installed().empty());
    EXPECT_EQ(library.install(makePack("source")).error(),
              "无法复制宠物（文件夹的位置被同名文件占用）");
    // 12 is the length of the text written above.
    EXPECT_EQ(fs::file_size(m_root / "pets"), 12u);  // the file is left as it was
}

TEST_F(PackFolderTest, PicturesThatDoNotDecodeAreRefusedAtInstall) {
    // The decoder fails only inputs whose length equals one 32 × 32 PNG plus 7 bytes, which is the
    // padded happy/0.png; it accepts every other picture.
    PetLibrary library(m_root / "pets", [](std::span<const std::uint8_t> bytes) {
        return bytes.size() != 7 + test::pngBytes(32, 32).size();
    });
    const fs::path source = makePack("source");
    auto padded = test::pngBytes(32, 32);
    // Padding leaves the header's 32 × 32 intact, so the header check passes and only the decoder
    // refuses it.
    padded.resize(padded.size() + 7);
    write(source / "happy/0.png", padded);
    EXPECT_EQ(library.install(source).error(),
              "modes.happy.frames[0]：“happy/0.png” 不是 PNG 图片");
    // Not even a partial pack folder is left after the refusal.
    EXPECT_FALSE(fs::exists(m_root / "pets/ginger"));
}

TEST_F(PackFolderTest, AnInstalledPackWhoseIdDiffersFromItsFolderIsBroken) {
    PetLibrary library(m_root / "pets");
    ASSERT_TRUE(library.install(makePack("source")).ok());
    // The folder name no longer matches the manifest's id, ginger.
    fs::rename(m_root / "pets/ginger", m_root / "pets/other");
    EXPECT_EQ(library.open("other").error(), "pet.json 的 id 与文件夹 “other” 不符");
    // A pack that fails to open is left out of the list.
    EXPECT_TRUE(library.installed().empty());
}

TEST_F(PackFolderTest, AnArchiveHoldsThePackAtItsTopOrInItsOneFolder) {
    const fs::path top = makePack("top");
    // A pack at the archive's top is its own root.
    EXPECT_EQ(PetLibrary::packRoot(top), top);
    fs::create_directories(m_root / "wrapped");
    fs::rename(top, m_root / "wrapped" / "ginger");
    // A single folder at the top holds the pack, so the root is that folder.
    EXPECT_EQ(PetLibrary::packRoot(m_root / "wrapped"), m_root / "wrapped" / "ginger");
    fs::create_directories(m_root / "wrapped" / "second");
    // A second folder makes the root ambiguous, so none is given.
    EXPECT_FALSE(PetLibrary::packRoot(m_root / "wrapped"));
}

}  // namespace
}  // namespace tuffle::pets
