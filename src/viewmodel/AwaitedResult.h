#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

// An awaited request's outcome caught as a value, so the code after the
// co_await can check the view model's liveness before it looks at either.
// (No co_await inside a braced initialiser: GCC 12 destroys its temporaries twice.)

// What an awaited request gave: its value, or the error it threw.
template <class T>
struct Attempt {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <class T>
QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> task)
{
    Attempt<T> result;
    try {
        result.value = co_await std::move(task);
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

// The error of a request without a value; none when it succeeded.
struct Failure {
    std::exception_ptr error;
};

inline QCoro::Task<Failure> attempt(QCoro::Task<> task)
{
    Failure result;
    try {
        co_await std::move(task);
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}

// Runs `handle` with the failure as a std::exception and returns what it returns.
template <class Handle>
auto withFailure(const std::exception_ptr& failure, Handle&& handle)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return handle(error);
    } catch (...) {
        return handle(std::runtime_error("unknown error"));
    }
}
