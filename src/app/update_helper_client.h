#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/services.h"
#include "update/helper/helper_protocol.h"

class QProcess;

namespace tuffle {

// Offers updates to the views through the update helper (the
// `tuffle-update` program beside the pet, src/update/helper): each check
// and each install is one run of the helper, whose answers come back over
// its standard output. The pet's process thus never loads the network, TLS
// and archive libraries.
//
// A helper that cannot start, crashes, is killed or ends without an answer
// is a failed request; one that stays silent longer than its limit is
// killed and fails the same way, so a window never waits forever. Answers
// arrive from the event loop, never inside the call that made the request.
class UpdateHelperClient final : public QObject, public UpdateService {
public:
    struct Limits {
        // Longest silence of a check: longer than the update client's own
        // limits (30 s to connect, a minute without progress).
        std::chrono::milliseconds check{std::chrono::minutes(3)};
        // Longest silence of an install, which may wait for the
        // administrator's password.
        std::chrono::milliseconds install{std::chrono::minutes(15)};
    };

    // Fails (throws) when the compiled-in endpoint is not secure.
    UpdateHelperClient(std::filesystem::path helper, Limits limits);
    ~UpdateHelperClient() override;

    void check(const std::string& window, Reply<Json> reply) override;
    void downloadAndInstall(const std::string& window, std::uint64_t rid,
                            std::function<void(const Json&)> progress, Reply<Json> reply) override;
    void releaseWindow(const std::string& window) override;

    // What to start after the orderly exit once an install has succeeded:
    // the installed program as the helper named it, else this program.
    std::filesystem::path restartProgram() const;

    // The helper beside the running program (or, for the system's package,
    // in its libexec folder).
    static std::filesystem::path findHelper();

private:
    struct Run;
    void start(std::unique_ptr<Run> run, const std::vector<std::string>& arguments,
               std::optional<std::string> input);
    void readLines(Run& run);
    void finish(Run& run, std::optional<update::protocol::Message> answer);

    const std::filesystem::path m_helper;
    const Limits m_limits;
    std::uint64_t m_nextRid = 1;
    // Offers found by checks, by window and handle, handed back to the
    // helper for their install.
    std::map<std::string, std::map<std::uint64_t, update::protocol::Offer>, std::less<>> m_offers;
    std::vector<std::unique_ptr<Run>> m_runs;
    bool m_installing = false;
    std::optional<std::filesystem::path> m_restartProgram;
};

}  // namespace tuffle
