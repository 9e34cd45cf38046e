#pragma once

#include <atomic>
#include <exception>

// A read that is no longer wanted: its import was cancelled, or the program
// is quitting. Never shown to the user.
class DocumentReadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "读取已取消"; }
};

// Whether a read is still wanted: cancelled from any thread, asked by the
// reader between its steps (a chunk of a Word part, a PDF page, a band of
// image rows, tesseract's words), which then throws DocumentReadCancelled.
// Plain atomics, so the reader module takes it as it is.
class ReadCancellation {
public:
    ReadCancellation() = default;
    ReadCancellation(const ReadCancellation&) = delete;
    ReadCancellation& operator=(const ReadCancellation&) = delete;

    void cancel() noexcept { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }
    void check() const
    {
        if (isCancelled())
            throw DocumentReadCancelled();
    }

    // For reads nobody cancels.
    static const ReadCancellation& never()
    {
        static const ReadCancellation none;
        return none;
    }

private:
    std::atomic<bool> m_cancelled{false};
};
