#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tuffle::update {

// The copy of a verified update archive that the administrator's install
// step reads, in a folder of the user's own under the temporary folder:
// "<temp>/tuffle-update-<user id>/archive-XXXXXX.tar.gz". The folder is
// made private (0700) and must be a folder of this user's, not a link;
// the file is locked while the copy lives and removed when it goes. A
// helper killed meanwhile (SIGKILL included) leaves the file unlocked,
// and the next run of the helper removes it (removeArchiveHandoverLeftovers).
class ArchiveHandover {
public:
    // Writes `bytes` to a new copy; throws UpdateError.
    ArchiveHandover(const std::filesystem::path& tempRoot, std::span<const std::uint8_t> bytes);
    ~ArchiveHandover();
    ArchiveHandover(const ArchiveHandover&) = delete;
    ArchiveHandover& operator=(const ArchiveHandover&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// The folder of the user's copies under `tempRoot` (the system's temporary
// folder when empty).
std::filesystem::path archiveHandoverFolder(const std::filesystem::path& tempRoot);

// Removes the copies no helper holds any more, and the folder when it is
// then empty. Returns how many copies were removed.
int removeArchiveHandoverLeftovers(const std::filesystem::path& tempRoot);

}  // namespace tuffle::update
