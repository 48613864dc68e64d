#pragma once

#include <string>
#include <string_view>

namespace tuffle {

// Who is asking: the calling window's label, the origin of its page and the
// per-run key that the host hands only to its own views.
struct Caller {
    std::string label;
    std::string origin;  // kLocalOrigin for the program's own content
    std::string key;
};

inline constexpr std::string_view kLocalOrigin = "tuffle://localhost";

// The fixed table of host operations each window may call. Operations are
// named "<service>:<operation>" ("window:set_position"). Read-only; safe to
// consult from any thread.
class PermissionTable {
public:
    explicit PermissionTable(std::string runKey) : m_runKey(std::move(runKey)) {}

    // Empty when allowed; otherwise the refusal's message, naming the
    // operation.
    std::string check(std::string_view operation, const Caller& caller) const;

    static bool isRegistered(std::string_view operation);
    static bool isGranted(std::string_view operation);

private:
    std::string m_runKey;
};

// A fresh random key for this run.
std::string makeRunKey();

}  // namespace tuffle
