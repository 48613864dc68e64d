#pragma once

#include <stdexcept>
#include <string>

namespace tuffle::update {

// The one kind of failure the updater reports: a message text that
// reaches the asking view as it stands.
class UpdateError : public std::runtime_error {
public:
    enum class Kind {
        General,
        // The folder that holds the install may not be written by the user.
        PermissionDenied,
        // The install needs the administrator's step, and running it would
        // run as root a file that someone else than root may change.
        AdministratorStepUnsafe,
        // The system cannot ask for the administrator's password here.
        NoAuthenticationAgent,
    };

    explicit UpdateError(const std::string& message, Kind kind = Kind::General)
        : std::runtime_error(message), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

}  // namespace tuffle::update
