// Status and Result: how every call across a layer boundary reports success or failure,
// in every layer from the engine and host/ up to the client. An error is a number, a
// description (the text the server records and sometimes tests) and a raw detail from
// the layer below, kept apart. Both types are [[nodiscard]]: ignoring one is a visible
// decision (`(void)`), never an accident.
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace mnemora {

struct Error {
    Error() = default;
    Error(int number_, QString description_, QString detail_ = {})
        : number(number_), description(std::move(description_)), detail(std::move(detail_)) {}

    int number = 0;
    QString description;
    QString detail;  // the underlying library's own words, for logs only
};

class [[nodiscard]] Status {
public:
    Status() = default;  // success
    Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose

    static Status ok() { return {}; }

    bool isOk() const { return !error_; }
    explicit operator bool() const { return isOk(); }
    int number() const { return error_ ? error_->number : 0; }
    QString description() const { return error_ ? error_->description : QString(); }
    // REQUIRES: !isOk()
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Error error) : error_(std::move(error)) {}  // NOLINT
    Result(Status status) : error_(status.error()) {}  // REQUIRES: !status.isOk()

    bool isOk() const { return value_.has_value(); }
    explicit operator bool() const { return isOk(); }
    // REQUIRES: isOk()
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    // REQUIRES: !isOk()
    const Error& error() const { return *error_; }
    Status status() const { return isOk() ? Status() : Status(*error_); }
    T valueOr(T fallback) const { return isOk() ? *value_ : std::move(fallback); }
    // True iff the result holds a value equal to `value`; a failure equals nothing.
    friend bool operator==(const Result& result, const T& value) { return result.isOk() && *result.value_ == value; }

private:
    std::optional<T> value_;
    std::optional<Error> error_;
};

}  // namespace mnemora
