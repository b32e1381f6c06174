// PNG decoder: the ring of row slots between the inflating thread and the row worker.
#include "GLDPNGRowPipe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace zintaro {

namespace {

// A few hundred KiB of rows: the slots stay in the cache between the two threads.
constexpr size_t RingBytes = 384 * 1024;
constexpr int32_t MinSlots = 4, MaxSlots = 256;
// The vector filters read a few bytes past the end of a row.
constexpr size_t RowSlack = 16;
// Spins before sleeping (a few microseconds; a row takes some ten): a wait that short costs
// less than a sleep and a wake-up.
constexpr int SpinRounds = 64;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

TRowPipe::TRowPipe(TWrite Write, void* Context, bool Threaded, int32_t MaxRowBytes)
    : FWrite(Write), FContext(Context)
{
    if (!Threaded) return;
    FStride = (size_t(MaxRowBytes) + RowSlack + 63) / 64 * 64;
    FSlots = int32_t(std::clamp<size_t>(RingBytes / FStride, MinSlots, MaxSlots));
    // The slots, then the row of zeros above each pass.
    FBlock = static_cast<uint8_t*>(std::calloc(size_t(FSlots) + 1, FStride));
    FJobs = new (std::nothrow) TJob[size_t(FSlots)];
    if (FBlock && FJobs) {
        try {
            FWorker = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the rows are written as they come.
        }
    }
    if (!FWorker.joinable()) {
        std::free(FBlock);
        delete[] FJobs;
        FBlock = nullptr;
        FJobs = nullptr;
    }
}

TRowPipe::~TRowPipe()
{
    if (FWorker.joinable()) {
        Close();
        FWorker.join();
    }
    std::free(FBlock);
    delete[] FJobs;
}

template <class TStop>
void TRowPipe::Await(const std::atomic<uint64_t>& Count, uint64_t Need, uint64_t Want,
                     std::atomic<uint64_t>& WakeAt, std::atomic<bool>& Sleeping, TStop Stop)
{
    for (int i = 0; i < SpinRounds; ++i) {
        if (Count.load(std::memory_order_acquire) >= Need || Stop()) return;
        Pause();
    }
    // The other side reads WakeAt and Sleeping after it moves Count on, this side Count after
    // it sets them: one of the two sees the other's store, so no wake-up is lost.
    std::unique_lock<std::mutex> Lock(FLock);
    WakeAt.store(Want);
    Sleeping.store(true);
    while (Count.load() < Want && !Stop()) FWake.wait(Lock);
    Sleeping.store(false);
}

void TRowPipe::Signal(const std::atomic<uint64_t>& Count, const std::atomic<uint64_t>& WakeAt,
                      const std::atomic<bool>& Sleeping, bool Always)
{
    if (!Sleeping.load() || (!Always && Count.load() < WakeAt.load())) return;
    std::lock_guard<std::mutex> Lock(FLock);
    FWake.notify_all();
}

void TRowPipe::Put(const TJob& Job, bool FirstOfPass)
{
    if (!FWorker.joinable()) {
        TJob Inline = Job;
        FWrite(FContext, Inline, nullptr);
        FDone.store(FDone.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    // The worker holds the rows from the one above the row it writes on; a slot is free once
    // the worker is past it. When the ring is full the producer sleeps until about half of it
    // is free, so that it is not woken for every row; it does its idle work first.
    const auto Failed = [this] { return FFailed.load(); };
    const uint64_t Need = FPut + 2 - uint64_t(FSlots);
    const auto Ready = [&] {
        return FPut + 2 <= uint64_t(FSlots) || FDone.load(std::memory_order_acquire) >= Need;
    };
    while (FIdle && !Ready() && !Failed() && FIdle(FIdleContext)) {
    }
    if (!Ready())
        Await(FDone, Need, Need + uint64_t(FSlots / 2 - 1), FProducerWake, FProducerSleeping, Failed);
    if (Failed()) RethrowFailure();

    const size_t Slot = size_t(FPut % uint64_t(FSlots));
    TJob& J = FJobs[Slot];
    J = Job;
    J.Data = FBlock + Slot * FStride;
    std::memcpy(J.Data, Job.Data, size_t(Job.RowBytes));
    J.Prev = FirstOfPass ? FBlock + size_t(FSlots) * FStride
                         : FBlock + size_t((FPut + uint64_t(FSlots) - 1) % uint64_t(FSlots)) * FStride;
    FHead.store(++FPut);
    Signal(FHead, FWorkerWake, FWorkerSleeping, false);
}

void TRowPipe::Finish()
{
    if (!FWorker.joinable()) return;
    Close();
    FWorker.join();
    if (FFailed.load()) RethrowFailure();
}

void TRowPipe::Close()
{
    FClosed.store(true);
    Signal(FHead, FWorkerWake, FWorkerSleeping, true);
}

void TRowPipe::RethrowFailure()
{
    if (FWorker.joinable()) FWorker.join();
    std::rethrow_exception(FError);
}

void TRowPipe::Work()
{
    // The rows come in batches of about half the ring when the worker has caught up.
    const uint64_t Batch = uint64_t(FSlots / 2 - 1);
    const auto Closed = [this] { return FClosed.load(); };
    uint64_t Next = 0;
    try {
        for (;;) {
            if (FHead.load(std::memory_order_acquire) == Next) {
                // Every row put before the pipe was closed is written.
                if (Closed() && FHead.load() == Next) return;
                Await(FHead, Next + 1, Next + Batch, FWorkerWake, FWorkerSleeping, Closed);
                continue;
            }
            TJob& Job = FJobs[size_t(Next % uint64_t(FSlots))];
            TJob* Below = nullptr;
            if (FHead.load(std::memory_order_acquire) > Next + 1) {
                Below = &FJobs[size_t((Next + 1) % uint64_t(FSlots))];
                if (Below->Prev != Job.Data) Below = nullptr;
            }
            FWrite(FContext, Job, Below);
            FDone.store(++Next);
            Signal(FDone, FProducerWake, FProducerSleeping, false);
        }
    } catch (...) {
        FError = std::current_exception();
        FFailed.store(true);
        Signal(FDone, FProducerWake, FProducerSleeping, true);
    }
}

}  // namespace zintaro
