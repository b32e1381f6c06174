#include "RowThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <vector>

#include "SpareThreads.h"
#include "SysUtils.h"

namespace zintaro {

namespace {

std::atomic<int32_t> MaxThreads{2};
std::atomic<size_t> MinTwoThreadBytes{TwoThreadBytes};

}  // namespace

void SetRowThreads(int32_t Threads, size_t MinBytes)
{
    MaxThreads = std::clamp(Threads, 1, 2);
    MinTwoThreadBytes = MinBytes;
}

void ForEachRow(int32_t Count, size_t Bytes, const std::function<void(int32_t)>& Row,
                const std::function<void(int32_t)>& Done)
{
    const auto alone = [&] {
        for (int32_t r = 0; r < Count; ++r) {
            Row(r);
            if (Done) Done(r);
        }
    };
    if (Count < 2 || Bytes < MinTwoThreadBytes.load() || MaxThreads.load() < 2 || UsableProcessors() < 2)
        return alone();

    // Rows are handed out in bands from a shared counter, so a second thread that starts late
    // or shares its core with other work takes fewer of them and delays the call by one band
    // at most, where fixed halves would make the calling thread wait for all of its half.
    const int32_t band = std::max(Count / 64, 1), bands = (Count + band - 1) / band;
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::atomic<bool>> finished(static_cast<size_t>(bands));
    int32_t reported = 0;  // bands whose rows Done has been called for
    // Done for the rows of every band finished so far after the last one reported.
    const auto report = [&] {
        for (; reported < bands && finished[size_t(reported)].load(std::memory_order_acquire); ++reported)
            if (Done)
                for (int32_t r = reported * band; r < std::min(Count, (reported + 1) * band); ++r) Done(r);
    };
    // Takes bands until none is left or either thread has failed; only the calling thread reports.
    const auto work = [&](std::exception_ptr& Error, bool Caller) {
        try {
            for (int32_t b; !failed.load(std::memory_order_relaxed) && (b = next.fetch_add(1)) < bands;) {
                for (int32_t r = b * band; r < std::min(Count, (b + 1) * band); ++r) Row(r);
                finished[size_t(b)].store(true, std::memory_order_release);
                if (Caller) report();
            }
        } catch (...) {
            Error = std::current_exception();
            failed = true;
        }
    };
    std::exception_ptr mine, theirs;
    std::future<void> helper;
    try {
        helper = RunOnSpareThread([&] { work(theirs, false); });
    } catch (const std::system_error&) {
        return alone();  // no thread to be had: the work is the same on one
    }
    work(mine, true);
    helper.get();
    if (mine) std::rethrow_exception(mine);
    if (theirs) std::rethrow_exception(theirs);
    report();
}

}  // namespace zintaro
