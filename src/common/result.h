#pragma once
// Errors are values: every operation that can fail answers a Result holding
// either its value or an error text. Nothing throws across module boundaries.
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace pastorium {

struct Error {
    std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).text; }
    Error take_error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Error take_error() && { return Error{std::move(error_)}; }

private:
    std::string error_;
    bool failed_ = false;
};

inline Result<void> success() { return {}; }

// Passing a failure on to the caller. Declares `variable` holding the Result
// of `expression`, or returns its error from the enclosing function.
#define ASSIGN_OR_RETURN(variable, expression) \
    auto variable = (expression);              \
    if (!variable) return std::move(variable).take_error()

// Returns the error of a failed Result from the enclosing function.
#define RETURN_IF_ERROR(expression)                                           \
    do {                                                                      \
        if (auto failed_ = (expression); !failed_) return std::move(failed_).take_error(); \
    } while (false)

// The system's text for an errno value; an unknown failure (0) reads as EIO's.
inline std::string errno_text(int error) {
    return std::error_code(error ? error : EIO, std::generic_category()).message();
}

}  // namespace pastorium
