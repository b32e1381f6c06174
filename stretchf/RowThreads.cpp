#include "RowThreads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace zintaro {

namespace {

std::atomic<int32_t> MaxThreads{2};
std::atomic<size_t> MinTwoThreadBytes{TwoThreadBytes};

// Cores this process may run on: the affinity mask, so a process pinned to one core counts one.
int32_t UsableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int32_t(std::thread::hardware_concurrency());
}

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
    if (Count < 2 || Bytes < MinTwoThreadBytes.load() || MaxThreads.load() < 2 || UsableCores() < 2)
        return alone();

    const int32_t mid = Count / 2;
    std::atomic<bool> failed{false};
    std::exception_ptr first, second;
    // Each band stops at the first failure of either; only the calling thread reports.
    const auto band = [&](int32_t From, int32_t To, std::exception_ptr& Error, bool Report) {
        try {
            for (int32_t r = From; r < To && !failed.load(std::memory_order_relaxed); ++r) {
                Row(r);
                if (Report && Done) Done(r);
            }
        } catch (...) {
            Error = std::current_exception();
            failed = true;
        }
    };
    std::thread helper;
    try {
        helper = std::thread(band, mid, Count, std::ref(second), false);
    } catch (const std::system_error&) {
        return alone();  // no thread to be had: the work is the same on one
    }
    band(0, mid, first, true);
    helper.join();
    if (first) std::rethrow_exception(first);
    if (second) std::rethrow_exception(second);
    if (Done)
        for (int32_t r = mid; r < Count; ++r) Done(r);
}

}  // namespace zintaro
