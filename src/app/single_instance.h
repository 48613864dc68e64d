#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/start_request.h"
#include "base/result.h"

namespace tuffle {

// One pet per user and data folder. The first start holds a lock file for
// its whole life and listens on a local socket, both in a folder private to
// the user (see instanceChannel); a later start finds the lock held, passes
// its request ("show", "settings" or "quit", one line) to the holder and
// ends, so two pets never write over each other's records.
class SingleInstance {
public:
    // Before the application object exists (no window-system connection is
    // needed). Answers the claim when this process holds the lock and may
    // run the pet, and null when another process holds the lock and has
    // been passed `request` (the caller then ends with status 0). Fails when
    // this start can neither take the lock nor reach a running pet (no
    // private folder for the channel, a lock file that cannot be used, or a
    // holder that did not answer within `patience`); the caller then says
    // why and ends with a failure.
    static Result<std::unique_ptr<SingleInstance>> claim(
        const std::filesystem::path& dataDir,
        std::chrono::milliseconds patience = std::chrono::seconds(2),
        StartRequest request = StartRequest::Show);

    // Passes `request` to the pet running for `dataDir` without ever
    // becoming the pet. False when no pet runs (or none answered within
    // `patience`).
    static bool tell(const std::filesystem::path& dataDir, StartRequest request,
                     std::chrono::milliseconds patience = std::chrono::seconds(2));

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // After the application object exists: every later start's request
    // reaches `onRequest` on the event loop's thread. Without the lock this
    // does nothing.
    void listen(std::function<void(StartRequest)> onRequest);

    // Gives up the lock and the socket, for a replacement of this program
    // that is about to start.
    void release();

private:
    struct Parts;
    explicit SingleInstance(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> m_parts;
};

// The lock and the socket of the pet for `dataDir`, named by a hash of the
// folder, in the first folder that only this user can change and whose
// socket path fits a socket address: $XDG_RUNTIME_DIR (this user's, writable
// by nobody else), else ".run" in the data folder, else "tuffle-<uid>" in
// the temp folder; the last two are made with mode 0700 and used only while
// they are a real folder of this user's with that mode. Fails, with the
// reasons, when none will do (a folder another user made first is never
// used or changed). Without `make` no folder is made: only one a
// running pet has made can be the answer.
struct InstanceChannel {
    std::filesystem::path lock;
    std::filesystem::path socket;
};
Result<InstanceChannel> instanceChannel(const std::filesystem::path& dataDir, bool make = true);

}  // namespace tuffle
