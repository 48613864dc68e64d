/*
 * Runs the update helper once per check or install and turns its line-based standard output into
 * one reply per request. check and downloadAndInstall each build a Run and pass it to start, which
 * keeps it in m_runs and wires the process's signals. readLines splits the output into lines,
 * forwards progress messages and keeps the last other message as the answer. finish turns that
 * answer into a Json result, only once per run, and replies later from the event loop. Offers
 * found by a check are stored per window under a fresh handle, so an install can write the chosen
 * offer back to the helper's standard input; m_installing allows only one install at a time.
 */
#include "app/update_helper_client.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <stdexcept>
#include <utility>

#include "config/app_config.h"

namespace tuffle {

namespace {

constexpr const char* kHelperName = "tuffle-update";
constexpr const char* kNoAnswer = "the update helper ended without an answer";

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

// One helper run, kept in m_runs from start until the deferred reply in finish; the signal lambdas
// hold a reference to it, so it must stay there while its process can still signal.
struct UpdateHelperClient::Run {
    std::string window;
    bool install = false;
    std::function<void(const Json&)> progress;
    Reply<Json> reply;
    QProcess* process = nullptr;
    QTimer* silence = nullptr;
    std::string pending;  // output after the last complete line
    std::optional<update::protocol::Message> answer;
    bool finished = false;
};

UpdateHelperClient::UpdateHelperClient(std::filesystem::path helper, Limits limits)
    : m_helper(std::move(helper)), m_limits(limits) {
    // The compiled-in endpoint is checked at start, as the helper checks it
    // again before every request.
    const QUrl endpoint(QString::fromUtf8(config::kUpdateEndpoint.data(),
                                          static_cast<qsizetype>(config::kUpdateEndpoint.size())));
    if (endpoint.scheme() != QStringLiteral("https")) {
        throw std::runtime_error(
            "The configured updater endpoint must use a secure protocol like `https`.");
    }
}

UpdateHelperClient::~UpdateHelperClient() {
    // An install killed here leaves a whole bundle (it is swapped in one
    // step); its leftovers are removed by the next check.
    for (const auto& run : m_runs) {
        // Disconnecting before the kill keeps the finished signal from reaching finish while this
        // object is being destroyed.
        run->process->disconnect(this);
        run->process->kill();
        run->process->waitForFinished(1000);
    }
}

std::filesystem::path UpdateHelperClient::findHelper() {
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path beside = folder / kHelperName;
    const std::filesystem::path packaged =
        folder.parent_path() / "libexec" / config::kPackageName / kHelperName;
    std::error_code ec;
    // The packaged path wins only when nothing exists beside the program and the packaged one
    // exists. Otherwise, including when both checks report an error, the path beside is returned.
    // For example, /usr/bin/tuffle gives /usr/bin/tuffle-update, else
    // /usr/libexec/<kPackageName>/tuffle-update.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(packaged, ec)) {
        return packaged;
    }
    return beside;
}

void UpdateHelperClient::check(const std::string& window, Reply<Json> reply) {
    auto run = std::make_unique<Run>();
    run->window = window;
    run->reply = std::move(reply);
    start(std::move(run), {std::string(update::protocol::kCheck)}, std::nullopt);
}

void UpdateHelperClient::downloadAndInstall(const std::string& window, std::uint64_t rid,
                                            std::function<void(const Json&)> progress,
                                            Reply<Json> reply) {
    auto run = std::make_unique<Run>();
    run->window = window;
    run->install = true;
    run->progress = std::move(progress);
    run->reply = std::move(reply);

    std::optional<std::string> failure;
    const auto offers = m_offers.find(window);
    const auto offer = offers == m_offers.end() ? nullptr : &offers->second;
    // The handle must come from a check made for the same window; after releaseWindow drops that
    // window's handles, an install fails here.
    if (offer == nullptr || !offer->contains(rid)) {
        failure = "resource id " + std::to_string(rid) + " is invalid";
    } else if (m_installing) {
        failure = "Another update is already being installed";
    }
    if (failure) {
        // Never inside the call.
        QTimer::singleShot(0, this, [reply = std::move(run->reply), message = *failure] {
            if (reply) {
                reply(Result<Json>::failure(message));
            }
        });
        return;
    }
    // Set before start; finish clears it for install runs, including runs whose process fails to
    // start.
    m_installing = true;
    start(std::move(run), {std::string(update::protocol::kInstall)},
          update::protocol::encode(offer->at(rid)));
}

void UpdateHelperClient::releaseWindow(const std::string& window) {
    m_offers.erase(window);
}

std::filesystem::path UpdateHelperClient::restartProgram() const {
    if (m_restartProgram) {
        return *m_restartProgram;
    }
    return QCoreApplication::applicationFilePath().toStdString();
}

void UpdateHelperClient::start(std::unique_ptr<Run> owned,
                               const std::vector<std::string>& arguments,
                               std::optional<std::string> input) {
    Run& run = *owned;
    m_runs.push_back(std::move(owned));
    // The process is a child of this object and the timer a child of the process, so both go away
    // with it.
    run.process = new QProcess(this);
    run.process->setProgram(toQString(m_helper));
    QStringList list;
    for (const std::string& argument : arguments) {
        list.append(QString::fromStdString(argument));
    }
    run.process->setArguments(list);
    // Its messages go where the pet's own would.
    run.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.silence = new QTimer(run.process);
    run.silence->setSingleShot(true);
    run.silence->setInterval(run.install ? m_limits.install : m_limits.check);

    // The timer restarts on each output chunk, so the limit is on silence, not on the whole run. A
    // kill on timeout ends in finished, which fails the run unless an answer already arrived.
    connect(run.silence, &QTimer::timeout, run.process, &QProcess::kill);
    connect(run.process, &QProcess::readyReadStandardOutput, this, [this, &run] {
        run.silence->start();
        readLines(run);
    });
    connect(run.process, &QProcess::finished, this, [this, &run] {
        // Reads any output still buffered before the answer is judged.
        readLines(run);
        finish(run, run.answer);
    });
    connect(run.process, &QProcess::errorOccurred, this,
            [this, &run](QProcess::ProcessError error) {
                // Only a failed start is finished here; crashes and kills also emit finished,
                // which handles them.
                if (error == QProcess::FailedToStart) {
                    finish(run, std::nullopt);
                }
            });
    run.silence->start();
    run.process->start(QIODevice::ReadWrite);
    // A failed start may already have run finish through errorOccurred inside process->start, so
    // input is written only while the run is open. Closing the write channel gives the helper end
    // of input.
    if (input && !run.finished) {
        run.process->write(input->data(), static_cast<qint64>(input->size()));
    }
    if (!run.finished) {
        run.process->closeWriteChannel();
    }
}

void UpdateHelperClient::readLines(Run& run) {
    run.pending += run.process->readAllStandardOutput().toStdString();
    std::size_t end = 0;
    // A partial last line stays in pending: "a\nb" yields the line "a" and keeps "b". Text left
    // without a newline when the process ends is never decoded.
    while ((end = run.pending.find('\n')) != std::string::npos) {
        const std::string line = run.pending.substr(0, end);
        run.pending.erase(0, end + 1);
        auto decoded = update::protocol::decodeMessage(line);
        auto* message = std::get_if<update::protocol::Message>(&decoded);
        if (message == nullptr) {
            continue;  // not the helper's: dropped
        }
        if (const auto* progress = std::get_if<update::protocol::Progress>(message)) {
            if (run.install && run.progress) {
                run.progress(progress->message);
            }
        } else {
            // Any message other than progress replaces the earlier one, so the last answer wins.
            run.answer = std::move(*message);
        }
    }
}

void UpdateHelperClient::finish(Run& run, std::optional<update::protocol::Message> answer) {
    // Both errorOccurred and finished can reach this for one run; only the first counts.
    if (run.finished) {
        return;
    }
    run.finished = true;
    if (run.install) {
        m_installing = false;
    }

    // This failure stays when there is no answer, or when the answer is neither a Failure nor a
    // Value.
    Result<Json> result = Result<Json>::failure(kNoAnswer);
    if (const auto* failure = answer ? std::get_if<update::protocol::Failure>(&*answer) : nullptr) {
        result = *failure;
        // Nothing was installed, for a reason the window explains.
        if (run.install && failure->code != ErrorCode::Failed) {
            result = Json{{"notInstalled", update::protocol::reasonOf(failure->code)}};
        }
    } else if (const auto* value =
                   answer ? std::get_if<update::protocol::Value>(&*answer) : nullptr) {
        Json found = value->value;
        if (!run.install && found.is_object() && value->found) {
            // Handles start at 1 and are never reused, so the first offer found gets "rid": 1 and
            // the next gets 2, even in another window.
            const std::uint64_t rid = m_nextRid++;
            m_offers[run.window][rid] = *value->found;
            found["rid"] = rid;
        }
        if (run.install && value->restart) {
            // Remembered for restartProgram; a later successful install overwrites it.
            m_restartProgram = *value->restart;
        }
        result = std::move(found);
    }

    // The run is kept until the event loop comes back (QProcess may report
    // a failed start inside start()); the answer is given from there.
    run.process->disconnect(this);
    run.silence->stop();
    QTimer::singleShot(0, this, [this, done = &run, result = std::move(result)] {
        // The reply is moved out first because erasing the Run destroys it. The process is deleted
        // later because this can run while it is still signalling.
        const Reply<Json> reply = std::move(done->reply);
        done->process->deleteLater();
        std::erase_if(m_runs, [done](const std::unique_ptr<Run>& r) { return r.get() == done; });
        if (reply) {
            reply(result);
        }
    });
}

}  // namespace tuffle
