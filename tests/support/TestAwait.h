/*
 * Lets synchronous test code wait for a coroutine. A wrapper coroutine awaits the task and puts
 * its outcome into locals of awaitTask, which spins the event loop until `done` is set. It then
 * rethrows the stored exception or returns the value, and throws a runtime_error of its own when
 * the time runs out.
 */
#pragma once

#include "LoopbackServer.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until a task finishes and hands back its value or
// rethrows its exception (QCoro::waitFor loses exceptions).
namespace TestAwaitDetail {
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error, bool* done)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// A separate wrapper because std::optional<void> does not exist.
inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace TestAwaitDetail

template <class T>
T awaitTask(QCoro::Task<T> task, int ms = kTestPatienceMs)
{
    // An optional, so T needs no default constructor.
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = TestAwaitDetail::capture(std::move(task), &value, &error, &done);
    if (!spinUntil([&] { return done; }, ms))
        throw std::runtime_error("the task did not finish in time");
    // The error comes first: after an exception `value` is empty and must not be dereferenced.
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void awaitTask(QCoro::Task<> task, int ms = kTestPatienceMs)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = TestAwaitDetail::captureVoid(std::move(task), &error, &done);
    if (!spinUntil([&] { return done; }, ms))
        throw std::runtime_error("the task did not finish in time");
    if (error)
        std::rethrow_exception(error);
}
