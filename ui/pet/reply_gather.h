#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/result.h"

namespace tuffle {

// Gathers the answers to one round of host requests into a record and hands
// the record on once every answer is in.
//
// Each round carries a generation. `start` and `cancel` begin a new one, so
// answers still due to an earlier round are dropped: they neither fill the
// record nor count towards the new round. The continuation runs at most once
// per round, after the round's last answer; it may start the next round.
template <class Record>
class ReplyGather {
public:
    using Generation = std::uint64_t;
    // The gathered record and whether every request succeeded. A failed
    // request leaves its field at the record's default.
    using Continuation = std::function<void(const Record&, bool allOk)>;

    // Begins a round of `expected` answers, given by the handlers `into`
    // makes from now on. Drops what an earlier round still awaits.
    void start(int expected, Continuation done) {
        ++m_generation;
        m_pending = expected;
        m_failed = false;
        m_record = Record{};
        m_done = std::move(done);
    }

    // Drops the round under way, if any, and every answer still due to it.
    void cancel() {
        ++m_generation;
        m_pending = 0;
        m_done = nullptr;
    }

    // True while the current round awaits answers.
    bool waiting() const { return m_pending > 0; }

    // The current round's token; it stays current until the next `start` or
    // `cancel`, so follow-up work of a finished round can check it too.
    Generation generation() const { return m_generation; }
    bool isCurrent(Generation generation) const { return generation == m_generation; }

    // A reply handler for the current round: stores a successful value in
    // `field` and counts the answer in.
    template <class T>
    Reply<T> into(T Record::*field) {
        return [this, generation = m_generation, field](const Result<T>& result) {
            if (!isCurrent(generation) || m_pending == 0) {
                return;
            }
            if (result.ok()) {
                m_record.*field = result.value();
            }
            answered(result.ok());
        };
    }

private:
    void answered(bool ok) {
        m_failed = m_failed || !ok;
        if (--m_pending > 0) {
            return;
        }
        // Taken out first: the continuation may start the next round.
        const Continuation done = std::move(m_done);
        m_done = nullptr;
        const Record record = std::move(m_record);
        const bool allOk = !m_failed;
        if (done) {
            done(record, allOk);
        }
    }

    Generation m_generation = 0;
    int m_pending = 0;
    bool m_failed = false;
    Record m_record{};
    Continuation m_done;
};

}  // namespace tuffle
