/*
 * Carries out the helper's unpack-pet request. It reads the archive named by the first argument
 * into memory within the pet archive limit, then extracts it into the folder named by the second
 * argument under the pet unpack rules. It answers with exactly one protocol line: a null value on
 * success, or a refusal built by pets::refusal from a Chinese message.
 */
#include "update/helper/pet_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pets/pet_pack.h"
#include "update/archive_extractor.h"
#include "update/helper/helper_protocol.h"

namespace tuffle::update {
namespace {

// Each refusal kind gets its own line naming the offending entry. The size refusal names no entry.
// A reason value outside the switch falls through to a generic line.
std::string refusalText(const ArchiveRefusal& refusal) {
    const std::string entry = "压缩包中的 “" + refusal.entry() + "” ";
    switch (refusal.reason()) {
        case ArchiveRefusal::Reason::AbsolutePath:
            return entry + "是绝对路径";
        case ArchiveRefusal::Reason::ClimbsOut:
            return entry + "指向文件夹之外";
        case ArchiveRefusal::Reason::Link:
            return entry + "是链接";
        case ArchiveRefusal::Reason::SpecialFile:
        case ArchiveRefusal::Reason::TopNotFolder:
            return entry + "不是普通文件或文件夹";
        case ArchiveRefusal::Reason::TooLarge:
            return "压缩包解开后超过 64 MiB";
    }
    return entry + "不能解开";
}

// The archive's bytes (the user's own choice, so a link to it is followed),
// or why not.
std::variant<std::vector<std::uint8_t>, std::string> readArchive(const std::string& path) {
    // O_NONBLOCK stops opening a FIFO from waiting for a writer. The fstat check that follows then
    // refuses anything that is not a regular file before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "无法读取压缩包（" + std::string(std::strerror(errno)) + "）";
    }
    struct stat info {};
    std::vector<std::uint8_t> bytes;
    std::string problem;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "压缩包不是普通文件";
    } else if (static_cast<std::uint64_t>(info.st_size) > pets::limits::kArchiveBytes) {
        problem = "压缩包超过 32 MiB";
    } else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A read interrupted by a signal is retried. A read returning 0 before the stat size
            // is reached, as with a file that shrank, counts as a failure.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                problem = "无法读取压缩包";
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    // The descriptor is closed on every path before the result is chosen.
    if (!problem.empty()) {
        return problem;
    }
    return bytes;
}

}  // namespace

void unpackPetArchive(std::span<const std::string> arguments, std::ostream& out) {
    const auto answer = [&out](protocol::Message message) {
        out << protocol::encode(message);
        out.flush();
    };
    if (arguments.size() != 2) {
        answer(Error{ErrorCode::Failed, "unpack-pet needs an archive and a folder"});
        return;
    }
    auto archive = readArchive(arguments[0]);
    if (const auto* problem = std::get_if<std::string>(&archive)) {
        answer(pets::refusal(*problem));
        return;
    }
    const auto& bytes = std::get<std::vector<std::uint8_t>>(archive);
    // A refusal is caught before the general UpdateError, so it gets its own line rather than the
    // damaged-archive message.
    try {
        extractArchive(bytes, arguments[1],
                       ExtractionRules{pets::limits::kUnpackedBytes, false, false, true});
    } catch (const ArchiveRefusal& refusal) {
        answer(pets::refusal(refusalText(refusal)));
        return;
    } catch (const UpdateError& error) {
        answer(pets::refusal("压缩包已损坏，或不是 .zip、.tar.gz 文件（" +
                             std::string(error.what()) + "）"));
        return;
    }
    // Success is a value line with a null value and neither an offer nor a program to restart.
    answer(protocol::Value{nullptr, std::nullopt, std::nullopt});
}

}  // namespace tuffle::update
