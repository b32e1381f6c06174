// PNG decoder: the ring of jobs between the inflating thread and the row worker.
#include "GLDPNGRowPipe.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "SpareThreads.h"

namespace zintaro {

namespace {

// Spins before sleeping. A row takes a few microseconds to some tens, while waking a thread
// that sleeps can take hundreds on a virtual machine: the worker that waits for rows spins
// until they come, sleeping only when the inflating thread stalls for longer than this.
constexpr auto SpinTime = std::chrono::microseconds(100);
// The count is read about once a microsecond: reading it more often takes its cache line
// from the other side at every row.
constexpr int PausesPerClockRead = 32;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

TRowPipe::TRowPipe(TWrite Write, void* Context, bool Threaded, int32_t Slots, TIdle Idle, void* IdleContext)
    : FWrite(Write), FContext(Context), FIdle(Idle), FIdleContext(IdleContext)
{
    if (!Threaded) return;
    FSlots = std::max(Slots, 4);
    FJobs = new (std::nothrow) TJob[size_t(FSlots)];
    if (!FJobs) return;
    try {
        FWorker = RunOnSpareThread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the rows are written as they come.
        delete[] FJobs;
        FJobs = nullptr;
    }
}

TRowPipe::~TRowPipe()
{
    if (FWorker.valid()) {
        Close();
        JoinWorker();
    }
    delete[] FJobs;
}

template <class TStop>
void TRowPipe::Await(const std::atomic<uint64_t>& Count, uint64_t Need, uint64_t Want,
                     std::atomic<uint64_t>& WakeAt, std::atomic<bool>& Sleeping, TStop Stop)
{
    const auto Until = std::chrono::steady_clock::now() + SpinTime;
    do {
        if (Count.load(std::memory_order_acquire) >= Need || Stop()) return;
        for (int i = 0; i < PausesPerClockRead; ++i) Pause();
    } while (std::chrono::steady_clock::now() < Until);
    // The other side reads WakeAt and Sleeping after it moves Count on, this side Count after
    // it sets them: one of the two sees the other's store, so no wake-up is lost.
    std::unique_lock<std::mutex> Lock(FLock);
    WakeAt.store(Want);
    Sleeping.store(true);
    // The other side may wait for this one to sleep (see AwaitDone).
    FWake.notify_all();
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

bool TRowPipe::TakeRow()
{
    uint64_t N = FTaken.load();
    if (N >= FHead.load(std::memory_order_acquire) || !FTaken.compare_exchange_strong(N, N + 1)) return false;
    // The row before it may still be in the other side's hands: it takes some microseconds.
    while (FDone.load(std::memory_order_acquire) < N) {
        if (FFailed.load()) return true;
        Pause();
    }
    const uint64_t Slots = uint64_t(FSlots);
    TJob& Job = FJobs[size_t(N % Slots)];
    // The row below, when it is there already, is taken along: the two are reconstructed
    // side by side.
    TJob* Below = nullptr;
    uint64_t Next = N + 1;
    if (FHead.load(std::memory_order_acquire) > Next && FJobs[size_t(Next % Slots)].Prev == Job.Data &&
        FTaken.compare_exchange_strong(Next, Next + 1))
        Below = &FJobs[size_t(Next % Slots)];
    FWrite(FContext, Job, Below);
    FDone.store(N + 1);
    Signal(FDone, FProducerWake, FProducerSleeping, false);
    if (Below) {
        FWrite(FContext, *Below, nullptr);
        FDone.store(N + 2);
        Signal(FDone, FProducerWake, FProducerSleeping, false);
    }
    return true;
}

void TRowPipe::AwaitDone(uint64_t Rows, uint64_t Want)
{
    const auto Failed = [this] { return FFailed.load(); };
    const auto Ready = [&] { return FDone.load(std::memory_order_acquire) >= Rows; };
    // While the worker is not running (it may not even have started: a thread can take
    // milliseconds to be scheduled) the rows it has not taken are written here. A running
    // worker is left to them: taking rows in turn with it would only pass each row's memory
    // back and forth between the two.
    const auto WorkerIdle = [this] {
        return (!FWorkerRunning.load() || FWorkerSleeping.load()) && FTaken.load() < FHead.load();
    };
    while (!Ready() && !Failed()) {
        if (WorkerIdle()) {
            try {
                if (TakeRow()) continue;
            } catch (...) {
                // The worker stops at the row after it.
                FError = std::current_exception();
                FFailed.store(true);
                throw;
            }
        }
        Await(FDone, Rows, Want, FProducerWake, FProducerSleeping, [&] { return Failed() || WorkerIdle(); });
    }
    if (Failed()) RethrowFailure();
}

void TRowPipe::Put(const TJob& Job)
{
    if (!FWorker.valid()) {
        TJob Inline = Job;
        FWrite(FContext, Inline, nullptr);
        FDone.store(FDone.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    // A job's place is free once the worker is past it. When the ring is full the producer
    // sleeps until a quarter of it is free, so that it is not woken for every row.
    if (FPut >= uint64_t(FSlots)) {
        const uint64_t Need = FPut + 1 - uint64_t(FSlots);
        AwaitDone(Need, Need + uint64_t(FSlots / 4));
    } else if (FFailed.load()) {
        RethrowFailure();
    }
    FJobs[size_t(FPut % uint64_t(FSlots))] = Job;
    FHead.store(++FPut);
    Signal(FHead, FWorkerWake, FWorkerSleeping, false);
}

void TRowPipe::WaitDone(uint64_t Rows)
{
    Rows = std::min(Rows, FPut);
    if (!FWorker.valid() || FDone.load(std::memory_order_acquire) >= Rows) return;
    AwaitDone(Rows, Rows);
}

void TRowPipe::Finish()
{
    if (!FWorker.valid()) return;
    Close();
    JoinWorker();
    if (FFailed.load()) RethrowFailure();
}

void TRowPipe::Close()
{
    FClosed.store(true);
    Signal(FHead, FWorkerWake, FWorkerSleeping, true);
}

void TRowPipe::JoinWorker()
{
    // Work catches what it throws, so the future holds nothing to raise.
    if (FWorker.valid()) FWorker.get();
}

void TRowPipe::RethrowFailure()
{
    JoinWorker();
    std::rethrow_exception(FError);
}

void TRowPipe::Work()
{
    // The rows come in batches of about a quarter of the ring when the worker has caught up.
    const uint64_t Batch = uint64_t(std::max(1, FSlots / 4));
    const auto Stop = [this] { return FClosed.load() || FFailed.load(); };
    FWorkerRunning.store(true);
    try {
        for (;;) {
            if (FFailed.load()) return;
            if (TakeRow()) continue;
            // Every row put before the pipe was closed is taken.
            if (FClosed.load() && FTaken.load() >= FHead.load()) return;
            if (FIdle && FIdle(FIdleContext)) continue;
            const uint64_t Taken = FTaken.load();
            Await(FHead, Taken + 1, Taken + Batch, FWorkerWake, FWorkerSleeping, Stop);
        }
    } catch (...) {
        FError = std::current_exception();
        FFailed.store(true);
        Signal(FDone, FProducerWake, FProducerSleeping, true);
    }
}

}  // namespace zintaro
