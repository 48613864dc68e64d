#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/start_request.h"

namespace tuffle {

// One pet per user and data folder. The first start holds a lock file next
// to the shared store for its whole life and listens on a local socket; a
// later start finds the lock held, passes its request ("show", "settings" or
// "quit", one line) to the holder and ends, so two pets never write over
// each other's records.
class SingleInstance {
public:
    // Before the application object exists (no window-system connection is
    // needed). Returns the claim when this process may run the pet: it holds
    // the lock, or the lock file cannot be used at all (an unusable folder
    // does not stop the pet). Returns null when another process holds the
    // lock: that one has been passed `request`, or did not answer within
    // `patience` (it is still starting); the caller then ends with status 0.
    static std::unique_ptr<SingleInstance> claim(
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

// The socket the holder for `dataDir` listens on: named by the user id and a
// hash of the folder, in $XDG_RUNTIME_DIR when that is usable and short
// enough for a socket address, else in the temp folder.
std::filesystem::path instanceSocketPath(const std::filesystem::path& dataDir);

}  // namespace tuffle
