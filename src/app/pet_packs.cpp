/*
 * Lists, opens, removes and installs pet packs through a PetLibrary that checks pictures with the
 * program's PNG reader. A folder source is installed at once. An archive is unpacked by a helper
 * process into a fresh folder from the library, and a timer kills the helper once the limit
 * passes. The last readable message line of the helper's output decides the outcome. unpacked then
 * installs from the pack root found there and always discards the unpack folder; m_unpacking keeps
 * the unpacks to one at a time.
 */
#include "app/pet_packs.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <string>

#include "base/qt/png_image.h"
#include "update/helper/helper_protocol.h"

namespace tuffle {
namespace {

namespace fs = std::filesystem;

bool isArchive(const fs::path& path) {
    // Lowercases only ASCII A to Z, so "Cat.ZIP" matches ".zip"; every other byte is left as it
    // is.
    std::string name = path.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return name.ends_with(".zip") || name.ends_with(".tar.gz") || name.ends_with(".tgz");
}

bool decodes(std::span<const std::uint8_t> bytes) {
    // The library's picture check: a pack's PNG passes when the program's own reader produces a
    // non-null image.
    return !decodePng(bytes.data(), bytes.size()).isNull();
}

// The helper's answer: its last message line.
Result<bool> answerOf(const QByteArray& output) {
    // Walks the output backwards one line at a time, and the last line that decodes as a message
    // decides. For "a\nb\n" it tries "", then "b", then "a".
    const std::string text = output.toStdString();
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = text.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        auto decoded =
            update::protocol::decodeMessage(std::string_view(text).substr(from, end - from));
        if (const auto* message = std::get_if<update::protocol::Message>(&decoded)) {
            if (std::holds_alternative<update::protocol::Value>(*message)) {
                return true;
            }
            if (const auto* failure = std::get_if<update::protocol::Failure>(message)) {
                // A refused pack's failure is passed through unchanged. Any other helper failure
                // is wrapped as a failure to unpack, with the helper's message inside.
                if (failure->code == ErrorCode::PetPackRefused) {
                    return *failure;
                }
                return pets::refusal("无法解开压缩包（" + failure->message + "）");
            }
        }
        if (start == std::string::npos) {
            break;
        }
        end = start;
    }
    // Reached when no line decodes as a message, empty output included: the helper is treated as
    // having given no answer.
    return pets::refusal("无法解开压缩包（解包程序没有回答）");
}

}  // namespace

PetPacks::PetPacks(fs::path folder, fs::path helper, std::chrono::milliseconds unpackLimit)
    : m_library(std::move(folder), decodes),
      m_helper(std::move(helper)),
      m_unpackLimit(unpackLimit) {}

PetPacks::~PetPacks() {
    // Disconnecting first stops the killed process's signals from running finish on an object
    // being destroyed; then it waits at most one second for the helper to end.
    if (m_unpacking != nullptr) {
        m_unpacking->disconnect(this);
        m_unpacking->kill();
        m_unpacking->waitForFinished(1000);
    }
}

std::vector<pets::PetManifest> PetPacks::installedPets() {
    return m_library.installed();
}

Result<pets::PetPack> PetPacks::openPet(std::string_view id) {
    return m_library.open(id);
}

Result<bool> PetPacks::removePet(std::string_view id) {
    return m_library.remove(id);
}

void PetPacks::installPet(const fs::path& source,
                          std::function<void(Result<pets::PetManifest>)> done) {
    // With the error code, a missing or unreadable source gives a status that is neither a folder
    // nor a regular file instead of throwing, and so falls through to the refusal below.
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (fs::is_directory(status)) {
        done(m_library.install(source));
        return;
    }
    if (!fs::is_regular_file(status) || !isArchive(source)) {
        done(pets::refusal("只能添加含 pet.json 的文件夹，或 .zip、.tar.gz 压缩包"));
        return;
    }
    // Only archive unpacks are limited to one at a time; a folder install returned earlier, before
    // this check.
    if (m_unpacking != nullptr) {
        done(pets::refusal("另一个宠物正在添加，请稍候"));
        return;
    }
    auto folder = m_library.makeUnpackFolder();
    if (!folder.ok()) {
        done(folder.asError());
        return;
    }
    const fs::path target = folder.value();
    // The process is parented to this object, so it is deleted with PetPacks at the latest, even
    // if it never finishes.
    m_unpacking = new QProcess(this);
    QProcess* process = m_unpacking;
    process->setProgram(QString::fromStdString(m_helper.string()));
    process->setArguments({QString::fromStdString(std::string(update::protocol::kUnpackPet)),
                           QString::fromStdString(source.string()),
                           QString::fromStdString(target.string())});
    // The helper's stderr goes straight to this process's stderr; only stdout is read for the
    // answer.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The timer is the process's child, so it goes away with the process. Its timeout only kills
    // the helper, which then ends through the usual finished path.
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, &QProcess::kill);
    const auto finish = [this, process, target, done](Result<bool> outcome) {
        // Only the first of finished and FailedToStart acts, and neither acts for a process that
        // is no longer the current unpack.
        if (m_unpacking != process) {
            return;
        }
        m_unpacking = nullptr;
        process->deleteLater();
        unpacked(target, std::move(outcome), done);
    };
    connect(process, &QProcess::finished, this,
            [process, finish] { finish(answerOf(process->readAllStandardOutput())); });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        // Qt emits no finished signal after FailedToStart, so that case is reported here; other
        // errors still end in finished, which handles them.
        if (error == QProcess::FailedToStart) {
            finish(pets::refusal("无法解开压缩包（解包程序无法启动）"));
        }
    });
    process->start();
    limit->start(m_unpackLimit);
}

void PetPacks::unpacked(const fs::path& folder, Result<bool> outcome,
                        std::function<void(Result<pets::PetManifest>)> done) {
    // Starts as a failure: the helper's error is kept, or, on success, a refusal that there is no
    // pet.json. It changes only if a pack root is found below.
    Result<pets::PetManifest> installed =
        outcome.ok() ? Result<pets::PetManifest>(pets::refusal("压缩包中没有 pet.json"))
                     : Result<pets::PetManifest>(outcome.asError());
    if (outcome.ok()) {
        if (const auto root = pets::PetLibrary::packRoot(folder)) {
            installed = m_library.install(*root);
        }
    }
    // The unpack folder is discarded on every path, after install has used it.
    m_library.discard(folder);
    done(std::move(installed));
}

}  // namespace tuffle
