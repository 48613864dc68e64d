/*
 * Tests ReplyGather, which gathers the answers of one round of requests into a record. It calls
 * the round's continuation once, when the count given to start() has come in, with allOk false if
 * any answer failed. Each round hands out reply handlers through into(). A script of steps drives
 * these handlers, including those of replaced rounds. It checks that only the current round's
 * answers count, that cancel() and a new start() drop a round, and that a continuation may start
 * the next round.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pet/reply_gather.h"

namespace tuffle {
namespace {

struct Record {
    int number = 0;
    std::string text;
};

// What the continuation was called with.
struct Call {
    int round = 0;  // which start() the round was
    int number = 0;
    std::string text;
    bool allOk = false;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << "{round " << call.round << ", " << call.number << ", \"" << call.text << "\", "
               << (call.allOk ? "ok" : "failed") << "}";
}

// One step of a script: open a round, cancel, or deliver an answer through
// the handlers made for round `round` (answers may arrive late, after that
// round was replaced).
struct Op {
    // Number and Text deliver a value, and the Fails kinds deliver a failure, each through the
    // handlers of round `round`.
    enum Kind { Start, Cancel, Number, Text, NumberFails, TextFails } kind;
    int round;
    int number;
    std::string text;
};
Op start() {
    return {Op::Start, 0, 0, ""};
}
Op cancel() {
    return {Op::Cancel, 0, 0, ""};
}
Op number(int round, int value) {
    return {Op::Number, round, value, ""};
}
Op text(int round, std::string value) {
    return {Op::Text, round, 0, std::move(value)};
}
Op numberFails(int round) {
    return {Op::NumberFails, round, 0, ""};
}
Op textFails(int round) {
    return {Op::TextFails, round, 0, ""};
}

struct Handlers {
    Reply<int> number;
    Reply<std::string> text;
};

TEST(PetReplyGather, CallsItsContinuationOnceWithTheCurrentRoundsAnswers) {
    struct Case {
        const char* name;
        std::vector<Op> script;
        std::vector<Call> calls;
    };
    // In the late-answers case, number(0, 1) lands in round 0. The second start replaces that
    // round, so text(0, "old") and numberFails(0) are ignored. Round 1 then ends with 2 and "new".
    // Where a number failed, the record's number stays at its default 0.
    const Case cases[] = {
        {"both answers in, in either order",
         {start(), text(0, "b"), number(0, 7)},
         {{0, 7, "b", true}}},
        {"nothing before the last answer", {start(), number(0, 7)}, {}},
        {"a failure is reported; the other answer is still kept",
         {start(), numberFails(0), text(0, "b")},
         {{0, 0, "b", false}}},
        {"a cancelled round never completes", {start(), number(0, 7), cancel(), text(0, "b")}, {}},
        {"a new start drops the older round's answers, late ones included",
         {start(), number(0, 1), start(), text(0, "old"), number(1, 2), numberFails(0),
          text(1, "new")},
         {{1, 2, "new", true}}},
        {"a new round starts from an empty record",
         {start(), number(0, 5), start(), numberFails(1), text(1, "c")},
         {{1, 0, "c", false}}},
        {"a new round starts without the older round's failure",
         {start(), textFails(0), start(), number(1, 3), text(1, "c")},
         {{1, 3, "c", true}}},
        {"answers after the round completed are ignored",
         {start(), number(0, 1), text(0, "a"), number(0, 9), textFails(0)},
         {{0, 1, "a", true}}},
        {"a start after a cancel works as the first one",
         {start(), cancel(), start(), number(1, 4), text(1, "d")},
         {{1, 4, "d", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyGather<Record> gather;
        std::vector<Handlers> rounds;
        std::vector<Call> calls;
        for (const Op& op : c.script) {
            switch (op.kind) {
                case Op::Start: {
                    // The round number is the handlers' index in rounds, so round k belongs to the
                    // k-th start() of the script.
                    const int round = static_cast<int>(rounds.size());
                    gather.start(2, [&calls, round](const Record& record, bool allOk) {
                        calls.push_back({round, record.number, record.text, allOk});
                    });
                    // The handlers are made after start(), so they belong to the round just
                    // opened.
                    rounds.push_back({gather.into(&Record::number), gather.into(&Record::text)});
                    EXPECT_TRUE(gather.waiting());
                    break;
                }
                case Op::Cancel:
                    gather.cancel();
                    EXPECT_FALSE(gather.waiting());
                    break;
                case Op::Number:
                    rounds.at(op.round).number(op.number);
                    break;
                case Op::Text:
                    rounds.at(op.round).text(op.text);
                    break;
                case Op::NumberFails:
                    // The failure's message is never checked; only the failure itself matters.
                    rounds.at(op.round).number(Result<int>::failure("window not found"));
                    break;
                case Op::TextFails:
                    rounds.at(op.round).text(Result<std::string>::failure("window not found"));
                    break;
            }
        }
        // Each case must end with exactly the expected calls in order; an empty list means the
        // continuation never ran.
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(PetReplyGather, TheContinuationMayStartTheNextRound) {
    ReplyGather<Record> gather;
    std::vector<int> seen;
    Reply<int> next;
    // The continuation runs inside the handler that delivers the last answer; the round it starts
    // from there must survive that handler returning.
    gather.start(1, [&](const Record& record, bool) {
        seen.push_back(record.number);
        // The token of a finished round stays current until the next start.
        const auto finished = gather.generation();
        EXPECT_FALSE(gather.waiting());
        gather.start(1, [&](const Record& again, bool) { seen.push_back(again.number); });
        EXPECT_FALSE(gather.isCurrent(finished));
        next = gather.into(&Record::number);
    });
    // into() makes a handler for this one-answer round and calls it at once, which completes the
    // round.
    gather.into (&Record::number)(1);
    // The inner start() has run and stored its handler in next.
    ASSERT_TRUE(next);
    EXPECT_TRUE(gather.waiting());
    // next(2) completes the second round, so seen holds the numbers of both rounds.
    next(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_FALSE(gather.waiting());
}

}  // namespace
}  // namespace tuffle
