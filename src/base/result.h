#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace tuffle {

// The outcome of a host request: a value, or the failure's message text.
template <class T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}  // NOLINT: implicit on purpose
    static Result failure(std::string message) { return Result(Error{std::move(message)}); }

    bool ok() const { return m_state.index() == 0; }
    const T& value() const { return std::get<0>(m_state); }
    const std::string& error() const { return std::get<1>(m_state).message; }

private:
    struct Error {
        std::string message;
    };
    explicit Result(Error error) : m_state(std::move(error)) {}

    std::variant<T, Error> m_state;
};

struct Done {};
using VoidResult = Result<Done>;

template <class T>
using Reply = std::function<void(Result<T>)>;

}  // namespace tuffle
