// Writes records in a loop until it is killed, telling its parent (on
// standard output, one line each) the sequence number of every write that
// was reported as done.
//
//   faults_record_writer store FILE         the vitals record in the store
//   faults_record_writer window-state FILE  the window-state file
//
// Each run goes on from the sequence number found in the file.

#include <cstdio>
#include <string>

#include "base/js_json.h"
#include "base/sqlite_key_value_store.h"
#include "window_state/window_state_file.h"

namespace {

constexpr const char* kKey = "tuffle.vitals.v1";

// A record whose size changes from one write to the next, so that writes
// touch a varying number of pages.
std::string vitalsRecord(std::int64_t sequence) {
    tuffle::Json record = tuffle::Json::object();
    record["mood"] = 76;
    record["energy"] = 82;
    record["satiety"] = 74;
    record["intimacy"] = 12;
    record["updatedAt"] = sequence;
    record["pad"] = std::string(static_cast<std::size_t>(sequence * 7919 % 20000), 'x');
    return tuffle::writeJsJson(record);
}

int writeStore(const char* file) {
    tuffle::SqliteKeyValueStore store(file);
    if (!store.isPersistent()) {
        std::fprintf(stderr, "the store did not open %s\n", file);
        return 2;
    }
    std::int64_t sequence = 0;
    if (const auto stored = store.get(kKey).text()) {
        sequence = tuffle::Json::parse(*stored).at("updatedAt").get<std::int64_t>();
    }
    for (;;) {
        ++sequence;
        if (!store.set(kKey, vitalsRecord(sequence))) {
            std::fprintf(stderr, "write %lld failed\n", static_cast<long long>(sequence));
            return 3;
        }
        std::printf("%lld\n", static_cast<long long>(sequence));
        std::fflush(stdout);
    }
}

int writeWindowState(const char* file) {
    std::int32_t sequence = 0;
    const tuffle::WindowStateFileContent content = tuffle::readWindowStateFile(file);
    if (content.status == tuffle::WindowStateFileContent::Status::Loaded &&
        content.states.count("main") != 0) {
        sequence = content.states.at("main").x;
    }
    for (;;) {
        ++sequence;
        tuffle::WindowStateMap states;
        states["main"].x = sequence;
        states["main"].width = 220;
        // A varying number of windows, so the file's length changes.
        for (int i = 0; i < sequence % 40; ++i) {
            states["window-" + std::to_string(i)].y = sequence;
        }
        const tuffle::VoidResult written =
            tuffle::writeWindowStateFile(file, tuffle::serialiseWindowStates(states));
        if (!written.ok()) {
            std::fprintf(stderr, "write %d failed: %s\n", sequence, written.error().c_str());
            return 3;
        }
        std::printf("%d\n", sequence);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s store|window-state FILE\n", argv[0]);
        return 1;
    }
    const std::string mode = argv[1];
    if (mode == "store") {
        return writeStore(argv[2]);
    }
    if (mode == "window-state") {
        return writeWindowState(argv[2]);
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 1;
}
