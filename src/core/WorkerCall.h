#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Blocking work on the thread pool whose exception comes back as it was
// thrown. QtConcurrent wraps every exception not derived from QException in
// QUnhandledException, whose text is just "std::exception".
namespace WorkerCall {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `work` on the global pool; its value or exception comes back as a
// value to co_await. A plain function, so no lambda becomes a coroutine parameter.
template <typename F, typename T = std::invoke_result_t<F>>
QFuture<Outcome<T>> runCaught(F work)
{
    return QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// The value, or the original exception rethrown on the calling thread.
template <typename T>
T valueOrThrow(Outcome<T> outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

} // namespace WorkerCall
