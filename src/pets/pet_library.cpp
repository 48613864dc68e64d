/*
 * Manages the folder of installed pet packs. It lists and opens packs by checking them through
 * FolderFiles, installs a copy through a hidden staging folder, and removes a pack by renaming it
 * aside first. Working folders have a dot prefix plus random hex, so listing skips them. Listing
 * and install first repair what an interrupted install left: a pack at .replaced-<id> goes back,
 * and install also deletes leftover staging and removed folders. Install swaps the new pack in by
 * renames within one folder. makeUnpackFolder, packRoot and discard give a hidden folder to unpack
 * into, find the pack inside it, and delete it afterwards.
 */
#include "pets/pet_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "pets/folder_files.h"

namespace tuffle::pets {
namespace {

namespace fs = std::filesystem;

// Prefixes of the working folders; all start with a dot, so installed() skips them.
constexpr std::string_view kIncoming = ".incoming-";
constexpr std::string_view kRemoved = ".removed-";
// An installed pack being replaced: ".replaced-<id>", until its successor
// is in place.
constexpr std::string_view kReplaced = ".replaced-";
// Folders handed out by makeUnpackFolder; discard deletes only folders with this prefix placed
// directly in the pets folder.
constexpr std::string_view kUnpack = ".unpack-";

// Why the pets folder could not be written, in the user's words for the
// usual reasons and the system's for the rest.
std::string reasonOf(const std::error_code& ec) {
    // EDQUOT has no std::errc name, so the quota case is compared by its raw value.
    if (ec == std::errc::no_space_on_device || ec.value() == EDQUOT) {
        return "磁盘空间不足";
    }
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system) {
        return "没有写入权限";
    }
    if (ec == std::errc::not_a_directory || ec == std::errc::file_exists) {
        return "文件夹的位置被同名文件占用";
    }
    return ec.message();
}

Error copyError(const std::error_code& ec) {
    return refusal("无法复制宠物（" + reasonOf(ec) + "）");
}

// Writes and flushes one file; the error of the step that failed.
std::error_code writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Captures errno at the moment of failure, before later calls can change it.
    const auto lastError = [] { return std::error_code(errno, std::generic_category()); };
    // O_EXCL makes the open fail if anything, a link included, already sits at the path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return lastError();
    }
    std::error_code failed;
    std::size_t done = 0;
    while (!failed && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // A write that puts zero bytes would loop forever, so it is reported as an I/O error.
            failed = put < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        } else {
            done += static_cast<std::size_t>(put);
        }
    }
    // The data is flushed to disk before the staging folder is renamed into place.
    if (!failed && ::fsync(fd) != 0) {
        failed = lastError();
    }
    // A close error is kept only when no earlier step failed, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && !failed) {
        failed = lastError();
    }
    return failed;
}

// Flushes the folder's entries so that created files and renames are on disk; failures are
// ignored.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

PetLibrary::PetLibrary(fs::path folder, PictureCheck decodes)
    : m_folder(std::move(folder)), m_decodes(std::move(decodes)) {}

std::vector<PetManifest> PetLibrary::installed() const {
    // Repairs an interrupted replace first, so a pack sitting at .replaced-<id> is listed under
    // its id again.
    restoreReplaced();
    std::vector<PetManifest> packs;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The dot check drops the working folders. The built-in id and links are skipped, and an
        // entry whose type query fails reads as not a directory.
        if (name.starts_with('.') || !validPackId(name) || name == kBuiltInId ||
            !it->is_directory(ec) || it->is_symlink(ec)) {
            continue;
        }
        // Packs that fail their check are left out silently; open also requires the manifest id to
        // equal the folder name.
        if (auto pack = open(name); pack.ok()) {
            packs.push_back(std::move(pack).value().manifest);
        }
    }
    // Sorted by display name with ties broken by id, so the order does not depend on the
    // directory's order.
    std::sort(packs.begin(), packs.end(), [](const PetManifest& a, const PetManifest& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return packs;
}

Result<PetPack> PetLibrary::open(std::string_view id) const {
    std::error_code ec;
    const fs::path folder = m_folder / std::string(id);
    // symlink_status keeps a link named like a pack from being followed; such a link reads as
    // gone.
    if (!validPackId(id) || id == kBuiltInId || !fs::is_directory(fs::symlink_status(folder, ec))) {
        return refusal("宠物 " + quotedName(id) + " 已不在");
    }
    // No decoder is passed here: listing and opening check picture headers only, and full decoding
    // runs once, at install.
    auto pack = checkPack(std::make_shared<FolderFiles>(folder));
    if (pack.ok() && pack.value().manifest.id != id) {
        return refusal("pet.json 的 id 与文件夹 " + quotedName(id) + " 不符");
    }
    return pack;
}

Result<PetManifest> PetLibrary::install(const fs::path& source) {
    // What to copy: the pack as it is now, pictures checked by their headers.
    const auto original = checkPack(std::make_shared<FolderFiles>(source));
    if (!original.ok()) {
        return refusal(original.error());
    }
    const PetManifest& manifest = original.value().manifest;
    if (manifest.id == kBuiltInId) {
        return refusal("id " + quotedName(kBuiltInId) + " 属于内置的宠物，请换一个 id");
    }

    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec) {
        return copyError(ec);
    }
    restoreReplaced();
    // Leftovers of earlier cut-short installs and removals are cleared before a new staging folder
    // is made.
    removeLeftovers(kIncoming);
    removeLeftovers(kRemoved);
    const fs::path staging = hiddenFolder(kIncoming);
    fs::create_directory(staging, ec);
    if (ec) {
        return copyError(ec);
    }
    // Every failure after the staging folder exists goes through abandon, so no partial copy stays
    // behind.
    const auto abandon = [&](Error error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return error;
    };

    std::vector<std::string> files = manifest.pictureFiles();
    // pet.json is copied first, then each picture the manifest names; nothing else in the source
    // folder is copied.
    files.insert(files.begin(), std::string(kManifestName));
    const FolderFiles from(source);
    for (const std::string& name : files) {
        // The same limits checkPack uses: a sheet pack's pictures get the sheet limit, and a frame
        // pack's pictures the frame limit.
        const std::uint64_t limit = name == kManifestName ? limits::kManifestBytes
                                    : manifest.sheet      ? limits::kSheetBytes
                                                          : limits::kFrameBytes;
        const auto bytes = from.read(name, limit);
        if (!bytes.ok()) {
            return abandon(refusal(quotedName(name) + " " + bytes.error()));
        }
        const fs::path target = staging / name;
        fs::create_directories(target.parent_path(), ec);
        // The assignment inside the condition keeps writeFile's error in ec for copyError.
        if (ec || (ec = writeFile(target, bytes.value()))) {
            return abandon(copyError(ec));
        }
    }
    // The copy is what is installed: checked whole, pictures decoded.
    const auto copy = checkPack(std::make_shared<FolderFiles>(staging), m_decodes);
    if (!copy.ok()) {
        return abandon(refusal(copy.error()));
    }
    syncFolder(staging);

    const fs::path target = m_folder / manifest.id;
    fs::path previous;
    // Whatever sits at the id is first moved to .replaced-<id>, so the rename below lands on a
    // free name. If the process stops before the new pack arrives, restoreReplaced puts the old
    // pack back.
    if (fs::exists(fs::symlink_status(target, ec))) {
        previous = m_folder / (std::string(kReplaced) + manifest.id);
        fs::rename(target, previous, ec);
        if (ec) {
            return abandon(copyError(ec));
        }
    }
    fs::rename(staging, target, ec);
    if (ec) {
        // When the new pack cannot be moved in, the old one is put back, so a failed replace
        // leaves the previous install in place.
        if (!previous.empty()) {
            std::error_code ignored;
            fs::rename(previous, target, ignored);
        }
        return abandon(copyError(ec));
    }
    syncFolder(m_folder);
    if (!previous.empty()) {
        // The old pack is deleted only after the new one is in place and synced. A failure here is
        // ignored; because the id is then taken, restoreReplaced deletes the old copy later.
        fs::remove_all(previous, ec);
    }
    // Returns the manifest as read from the installed copy.
    return copy.value().manifest;
}

Result<bool> PetLibrary::remove(std::string_view id) {
    if (id == kBuiltInId) {
        return refusal("内置的宠物不能移除");
    }
    std::error_code ec;
    const fs::path folder = m_folder / std::string(id);
    // symlink_status means a link at the id is itself renamed and removed rather than followed.
    if (!validPackId(id) || !fs::exists(fs::symlink_status(folder, ec))) {
        return refusal("宠物 " + quotedName(id) + " 已不在");
    }
    const fs::path aside = hiddenFolder(kRemoved);
    // Renaming aside first makes the pack vanish from its id in one step; if remove_all then stops
    // partway, no partial pack is left under the id.
    fs::rename(folder, aside, ec);
    if (ec) {
        return refusal("无法移除宠物（" + reasonOf(ec) + "）");
    }
    // A failed delete is ignored; the next install clears .removed- folders through
    // removeLeftovers.
    fs::remove_all(aside, ec);
    return true;
}

Result<fs::path> PetLibrary::makeUnpackFolder() {
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    // Any earlier unpack folder in the pets folder is deleted before a new one is made.
    removeLeftovers(kUnpack);
    const fs::path folder = hiddenFolder(kUnpack);
    fs::create_directory(folder, ec);
    if (ec) {
        return copyError(ec);
    }
    return folder;
}

void PetLibrary::discard(const fs::path& folder) {
    std::error_code ec;
    // Deletes only a folder of the kind makeUnpackFolder hands out, so a wrong path never leads to
    // remove_all elsewhere.
    if (folder.parent_path() == m_folder && folder.filename().string().starts_with(kUnpack)) {
        fs::remove_all(folder, ec);
    }
}

std::optional<fs::path> PetLibrary::packRoot(const fs::path& unpacked) {
    std::error_code ec;
    // Accepts either pet.json at the top, or exactly one subfolder holding it, ignoring __MACOSX
    // entries.
    if (fs::is_regular_file(fs::symlink_status(unpacked / kManifestName, ec))) {
        return unpacked;
    }
    std::optional<fs::path> only;
    for (fs::directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "__MACOSX") {
            continue;  // resource forks that macOS's archiver adds
        }
        // A second entry, a link, or a file at the top means there is no single root.
        if (only || it->is_symlink(ec) || !it->is_directory(ec)) {
            return std::nullopt;
        }
        only = it->path();
    }
    if (only && fs::is_regular_file(fs::symlink_status(*only / kManifestName, ec))) {
        return only;
    }
    return std::nullopt;
}

fs::path PetLibrary::hiddenFolder(std::string_view prefix) const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string name(prefix);
    // Twelve hex digits from random_device, e.g. .incoming-3fa09c1b77e2; if a name is already
    // taken, create_directory fails rather than reusing it.
    for (int i = 0; i < 12; ++i) {
        name += kHex[random() % 16];
    }
    return m_folder / name;
}

void PetLibrary::restoreReplaced() const {
    // An install cut short between moving the old pack aside and renaming
    // the new one in: the old pack goes back where it was. One whose place
    // is taken (the new one made it) was replaced and goes.
    std::error_code ec;
    for (const fs::path& path : entriesNamed(kReplaced)) {
        // Strips the prefix: .replaced-cat gives the id cat.
        const std::string id = path.filename().string().substr(kReplaced.size());
        const fs::path place = m_folder / id;
        // The old pack returns only when its place is free; otherwise the new pack got there, and
        // the old copy is deleted.
        if (validPackId(id) && !fs::exists(fs::symlink_status(place, ec))) {
            fs::rename(path, place, ec);
        } else {
            fs::remove_all(path, ec);
        }
    }
}

void PetLibrary::removeLeftovers(std::string_view prefix) const {
    std::error_code ec;
    for (const fs::path& path : entriesNamed(prefix)) {
        fs::remove_all(path, ec);
    }
}

std::vector<fs::path> PetLibrary::entriesNamed(std::string_view prefix) const {
    // Collected first: the callers rename and remove what they find.
    std::error_code ec;
    std::vector<fs::path> found;
    // An error ends the scan quietly, giving a partial or empty list.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix)) {
            found.push_back(it->path());
        }
    }
    return found;
}

}  // namespace tuffle::pets
