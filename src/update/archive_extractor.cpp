/*
 * Unpacks a tar archive held in memory, gzipped or not and optionally a zip, into an existing
 * folder through libarchive, checking each entry before it is written. Each entry's path is split
 * into components, `..` and absolute paths are refused, the top folder is stripped when asked, and
 * the result is rebuilt as an absolute path under the folder's canonical form. Special files,
 * links when not allowed, escaping symlink targets and declared sizes past the limit throw
 * ArchiveRefusal; read and write failures throw UpdateError. Entries are written in archive order,
 * so earlier entries stay on disk when a later one is refused.
 */
#include "update/archive_extractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/update_error.h"

namespace tuffle::update {

namespace {

namespace fs = std::filesystem;

// These free the reader and the disk writer on every exit, thrown or not.
struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Splits on '/' and drops empty components: "a//b/" gives {"a", "b"}, and "" gives none.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

using Reason = ArchiveRefusal::Reason;

// Each refusal carries the entry's raw path and its kind, so callers can tell refusals apart from
// read or write failures.
[[noreturn]] void refuse(std::string_view path, std::string_view reason, Reason kind) {
    throw ArchiveRefusal(
        "refusing archive entry `" + std::string(path) + "`: " + std::string(reason),
        std::string(path), kind);
}

// The entry's path below the top folder (or below the archive's top when
// `strip` is off), as components; empty for the top itself.
std::vector<std::string> strippedPath(std::string_view path, bool strip = true) {
    if (path.starts_with('/')) {
        refuse(path, "absolute path", Reason::AbsolutePath);
    }
    std::vector<std::string> parts = components(path);
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Any `..`, wherever it stands, refuses the whole archive, even in the component that
        // stripping would drop.
        if (parts[i] == "..") {
            refuse(path, "path climbs out of the bundle", Reason::ClimbsOut);
        }
        // With stripping, "pkg/./bin/app" gives {"bin", "app"}; without it, "./bin/app" gives the
        // same, since `.` is always dropped.
        if ((i > 0 || !strip) && parts[i] != ".") {
            rest.push_back(parts[i]);
        }
    }
    return rest;
}

fs::path joined(const fs::path& folder, const std::vector<std::string>& rest) {
    fs::path result = folder;
    for (const std::string& part : rest) {
        result /= part;
    }
    return result;
}

// A symbolic link may only name something inside the folder: a relative
// target whose ".." components all lead and do not climb above the folder.
// (A ".." after a name could pass through another link and climb further.)
void checkSymlinkTarget(std::string_view path, const std::vector<std::string>& rest,
                        std::string_view target) {
    if (target.empty()) {
        refuse(path, "empty link target", Reason::ClimbsOut);
    }
    if (target.starts_with('/')) {
        refuse(path, "link target is an absolute path", Reason::ClimbsOut);
    }
    // Depth counts the folders the link sits below the root: a link at {"lib", "x"} has depth 1,
    // so "../y" passes while "../../y" is refused at its second `..`, and "a/../b" is refused
    // because its `..` follows a name.
    std::size_t depth = rest.empty() ? 0 : rest.size() - 1;
    bool seenName = false;
    for (const std::string& part : components(target)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (seenName || depth == 0) {
                refuse(path, "link target climbs out of the bundle", Reason::ClimbsOut);
            }
            --depth;
        } else {
            seenName = true;
        }
    }
}

// Falls back to a fixed message when libarchive has no error string set on that archive object.
std::string readerError(archive* a) {
    const char* message = archive_error_string(a);
    return message != nullptr ? message : "the update archive could not be read";
}

void copyData(archive* reader, archive* writer, std::string_view path) {
    const void* buffer = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        int rc = archive_read_data_block(reader, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF) {
            return;
        }
        // Codes below ARCHIVE_WARN are failures; warnings let the copy go on.
        if (rc < ARCHIVE_WARN) {
            throw UpdateError(readerError(reader));
        }
        // A failed write (a full disk) is only a warning to libarchive, which
        // then pads the file to its size with a hole: refuse it here.
        if (archive_write_data_block(writer, buffer, size, offset) != ARCHIVE_OK) {
            throw UpdateError("failed to write `" + std::string(path) +
                              "`: " + readerError(writer));
        }
    }
}

}  // namespace

void extractUpdateArchive(std::span<const std::uint8_t> data, const fs::path& folder,
                          std::uint64_t maxTotalBytes) {
    extractArchive(data, folder, ExtractionRules{maxTotalBytes, true, true, false});
}

void extractArchive(std::span<const std::uint8_t> data, const fs::path& folder,
                    const ExtractionRules& rules) {
    const std::uint64_t maxTotalBytes = rules.maxTotalBytes;
    // Writing through links is refused below, so the folder itself must be
    // named without any (on macOS the temporary folder lies behind one).
    std::error_code ec;
    // canonical also fails when the folder does not exist, which is reported here before the
    // archive is opened.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) {
        throw UpdateError("failed to open `" + folder.string() + "`: " + ec.message());
    }

    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        throw UpdateError("out of memory while opening the update archive");
    }
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    if (rules.zip) {
        archive_read_support_format_zip(reader.get());
    }
    // The disk writer restores times and permission bits, unlinks an existing file before writing
    // it, and refuses `..` in paths and writing through symbolic links, a second check after the
    // ones below.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    // The archive is read straight from `data`, which must stay alive until the function returns.
    if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK) {
        throw UpdateError(readerError(reader.get()));
    }

    std::uint64_t total = 0;
    while (true) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) {
            break;
        }
        if (rc < ARCHIVE_WARN) {
            throw UpdateError(readerError(reader.get()));
        }
        const char* rawPath = archive_entry_pathname(entry);
        if (rawPath == nullptr) {
            throw UpdateError("the update archive holds an entry without a path");
        }
        const std::string path = rawPath;
        const std::vector<std::string> rest = strippedPath(path, rules.stripTopFolder);

        const char* hardlink = archive_entry_hardlink(entry);
        mode_t type = archive_entry_filetype(entry);
        // A hard link entry skips the type check; it is checked through its target path below.
        if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            refuse(path, "only folders, files and links may be installed", Reason::SpecialFile);
        }
        if (!rules.links && (hardlink != nullptr || type == AE_IFLNK)) {
            refuse(path, "links may not be installed", Reason::Link);
        }
        // Only the top folder's entry, or one made of `.` components, reduces to no components:
        // with stripping "pkg/" gives {}, and without it "./" does.
        if (rest.empty()) {
            if (type != AE_IFDIR || hardlink != nullptr) {
                refuse(path, "the top of the archive must be a folder", Reason::TopNotFolder);
            }
            // With stripping, the top folder's entry is written onto the root itself, so its times
            // and permissions land there; without, it is skipped.
            if (!rules.stripTopFolder) {
                continue;  // the folder itself
            }
        }
        if (type == AE_IFLNK && hardlink == nullptr) {
            const char* target = archive_entry_symlink(entry);
            checkSymlinkTarget(path, rest, target != nullptr ? target : "");
        }
        if (hardlink != nullptr) {
            // The target gets the same stripping and is rewritten as an absolute path under the
            // root.
            std::vector<std::string> linkRest = strippedPath(hardlink, rules.stripTopFolder);
            if (linkRest.empty()) {
                refuse(path, "hard link to the top folder", Reason::ClimbsOut);
            }
            archive_entry_set_hardlink(entry, joined(root, linkRest).c_str());
        }

        // The limit counts the sizes the headers declare, before any data is written: with a limit
        // of 100, entries of 60 and 50 bytes total 110 and the second is refused.
        la_int64_t size = archive_entry_size(entry);
        if (size > 0) {
            total += static_cast<std::uint64_t>(size);
            if (total > maxTotalBytes) {
                throw ArchiveRefusal("the update archive unpacks to more than " +
                                         std::to_string(maxTotalBytes) + " bytes",
                                     path, Reason::TooLarge);
            }
        }

        archive_entry_set_pathname(entry, joined(root, rest).c_str());
        // Only the permission bits are kept; setuid, setgid and sticky bits are dropped.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        // Ownership, owner names, ACLs, extended attributes and file flags are all cleared, so the
        // written entries take none of them from the archive.
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        archive_entry_set_uname(entry, nullptr);
        archive_entry_set_gname(entry, nullptr);
        archive_entry_acl_clear(entry);
        archive_entry_xattr_clear(entry);
        archive_entry_set_fflags(entry, 0, 0);

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            throw UpdateError("failed to write `" + path + "`: " + readerError(writer.get()));
        }
        if (archive_entry_size(entry) > 0) {
            copyData(reader.get(), writer.get(), path);
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            throw UpdateError("failed to write `" + path + "`: " + readerError(writer.get()));
        }
    }
    // Closing applies what the disk writer deferred, such as folders' times and permissions, so
    // its failure is checked too.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        throw UpdateError(readerError(writer.get()));
    }
}

}  // namespace tuffle::update
