// Unpacking an update archive into a fresh folder. Whatever the archive
// holds, nothing may be written outside that folder: the folder's
// neighbours stay as they were (no new names, the sentinel file keeps its
// content, mode and single link), and no symbolic link inside points out.
//
// The input is a tar; it is compressed with gzip first unless it already
// starts with the gzip signature, so mutations reach the tar reader.

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "update/archive_extractor.h"
#include "fuzz_support.h"
#include "update/update_error.h"

namespace fs = std::filesystem;
using namespace tuffle;

namespace {

constexpr std::uint64_t kLimit = 4 << 20;
constexpr std::string_view kSentinelText = "outside the bundle";

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::abort();
    }
    std::vector<std::uint8_t> out(deflateBound(&stream, size) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        std::abort();
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Place {
    fs::path root;      // holds the folder and its neighbours
    fs::path folder;    // where the archive goes
    fs::path sentinel;  // a neighbour file that must stay as it is

    Place() {
        std::string pattern = (fs::temp_directory_path() / "tuffle-fuzz-archive-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = fs::canonical(pattern);
        folder = root / "bundle" / "new";
        sentinel = root / "bundle" / "keep.txt";
        fs::create_directories(folder);
        std::ofstream(sentinel) << kSentinelText;
        fs::permissions(sentinel, fs::perms(0644));
    }
    ~Place() {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
};

Place& place() {
    static Place p;
    return p;
}

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path normal = path.lexically_normal();
    auto [end, unused] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
    return end == folder.end();
}

void checkNothingOutside(const Place& p) {
    std::set<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(p.root)) {
        const fs::path& path = entry.path();
        if (inside(path, p.folder)) {
            if (entry.is_symlink()) {
                const fs::path target = fs::read_symlink(path);
                FUZZ_CHECK(!target.is_absolute());
                FUZZ_CHECK(inside(path.parent_path() / target, p.folder));
                // Through any chain of links as well (a loop resolves to nothing).
                std::error_code ec;
                const fs::path resolved = fs::weakly_canonical(path, ec);
                FUZZ_CHECK(ec || inside(resolved, p.folder));
            }
            continue;
        }
        names.insert(path);
    }
    FUZZ_CHECK((names == std::set<fs::path>{p.root / "bundle", p.sentinel}));
    struct stat info {};
    FUZZ_CHECK(::lstat(p.sentinel.c_str(), &info) == 0);
    FUZZ_CHECK(S_ISREG(info.st_mode) && info.st_nlink == 1 && (info.st_mode & 07777) == 0644);
    std::ifstream in(p.sentinel);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FUZZ_CHECK(text == kSentinelText);
}

void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    // Unpacked folders may have lost their write permission.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(folder, fs::perms(0755), ec);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        fs::remove_all(entry.path(), ec);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool compressed = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    const std::vector<std::uint8_t> archive =
        compressed ? std::vector<std::uint8_t>(data, data + size) : gzip(data, size);
    Place& p = place();
    try {
        update::extractUpdateArchive(archive, p.folder, kLimit);
    } catch (const update::UpdateError&) {
    }
    checkNothingOutside(p);
    emptyFolder(p.folder);
    return 0;
}
