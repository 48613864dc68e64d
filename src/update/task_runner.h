#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tuffle::update {

// Runs each task on a thread of its own, off the caller's thread, so that a
// long download never holds up a check. Finished threads are joined on the
// next run; the destructor waits for every task still running.
class TaskRunner {
public:
    TaskRunner() = default;
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    void run(std::function<void()> task);

private:
    void reapLocked();

    std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, std::thread> m_threads;
    std::vector<std::uint64_t> m_finished;
};

}  // namespace tuffle::update
