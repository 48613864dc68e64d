#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tuffle {

// What kind of failure an error is. The kinds a caller acts on differently
// have their own code; everything else is `Failed`, and its message says
// what went wrong.
enum class ErrorCode {
    Failed,
    // This install is updated only with an administrator's consent, which
    // the program cannot ask for here.
    NeedsAdministrator,
    // The system has no way to ask for the administrator's password.
    NoAuthenticationAgent,
};

// A failure: its kind and a message in English for logs and tests. Texts
// the user reads are chosen by the window that shows the failure, from
// the code.
struct Error {
    ErrorCode code = ErrorCode::Failed;
    std::string message;
    bool operator==(const Error&) const = default;
};

// The outcome of an operation that can fail: a value, or an Error. Errors
// travel in this one shape inside the program and are converted only where
// they leave it: the update helper's pipe, the JSON a view receives, a
// line on stderr with an exit status.
template <class T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}      // NOLINT: implicit on purpose
    Result(Error error) : m_state(std::move(error)) {}  // NOLINT: implicit on purpose
    static Result failure(std::string message, ErrorCode code = ErrorCode::Failed) {
        return Result(Error{code, std::move(message)});
    }

    bool ok() const { return m_state.index() == 0; }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    // The failure's message.
    const std::string& error() const { return std::get<1>(m_state).message; }
    ErrorCode code() const { return std::get<1>(m_state).code; }
    const Error& asError() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

struct Done {};
using VoidResult = Result<Done>;

template <class T>
using Reply = std::function<void(Result<T>)>;

}  // namespace tuffle
