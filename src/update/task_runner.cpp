/*
 * Runs each task on its own thread, kept in a map by id under one mutex. run() first joins the
 * threads whose tasks have recorded that they finished, then starts the next one.
 */
#include "update/task_runner.h"

namespace tuffle::update {

TaskRunner::~TaskRunner() {
    std::map<std::uint64_t, std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // The map is moved out under the lock and joined outside it, because a finishing thread
        // takes m_mutex to record its id. Joining under the lock would deadlock.
        threads.swap(m_threads);
    }
    for (auto& [id, thread] : threads) {
        thread.join();
    }
}

void TaskRunner::run(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    reapLocked();
    std::uint64_t id = m_nextId++;
    // The id is recorded only after task() returns, so reapLocked never joins a thread whose task
    // is still running.
    m_threads.emplace(id, std::thread([this, id, task = std::move(task)] {
                          task();
                          std::lock_guard done(m_mutex);
                          m_finished.push_back(id);
                      }));
}

void TaskRunner::reapLocked() {
    for (std::uint64_t id : m_finished) {
        auto it = m_threads.find(id);
        if (it != m_threads.end()) {
            it->second.join();
            m_threads.erase(it);
        }
    }
    m_finished.clear();
}

}  // namespace tuffle::update
