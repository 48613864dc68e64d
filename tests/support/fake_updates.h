#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/services.h"

namespace tuffle::test {

// The update service as the bridge sees it, answered by hand: each request
// is kept until the test answers it, as the real service answers later from
// its worker.
class FakeUpdates final : public UpdateService {
public:
    struct Check {
        std::string window;
        Reply<Json> reply;
    };
    struct Install {
        std::string window;
        std::uint64_t rid;
        std::function<void(const Json&)> progress;
        Reply<Json> reply;
    };

    std::vector<Check> checks;
    std::vector<Install> installs;
    std::vector<std::string> released;

    void check(const std::string& window, Reply<Json> reply) override {
        checks.push_back({window, std::move(reply)});
    }
    void downloadAndInstall(const std::string& window, std::uint64_t rid,
                            std::function<void(const Json&)> progress, Reply<Json> reply) override {
        installs.push_back({window, rid, std::move(progress), std::move(reply)});
    }
    void releaseWindow(const std::string& window) override { released.push_back(window); }

    // An UpdateInfo as the service answers it.
    static Json updateInfo(std::uint64_t rid, const std::string& version, const Json& body) {
        Json info = Json::object();
        info["rid"] = rid;
        info["currentVersion"] = "0.1.2";
        info["version"] = version;
        info["date"] = nullptr;
        info["body"] = body;
        info["rawJson"] = Json::object({{"version", version}});
        return info;
    }
};

// The process service: records what it was asked.
class FakeProcess final : public ProcessService {
public:
    std::vector<int> exits;
    int restarts = 0;

    void exit(int status) override { exits.push_back(status); }
    void restart() override { ++restarts; }
};

}  // namespace tuffle::test
