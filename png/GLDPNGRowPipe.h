// PNG decoder: rows handed from the thread that inflates them to a worker thread that
// reconstructs them and writes them into the image, through a small ring of jobs. The rows
// are not copied: the worker reads them where the inflater left them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>

namespace zintaro {

// One producer (the decoding thread) and a worker that write the rows (or the producer alone
// when no worker runs: then every row is written as it is put). The rows are written one
// after the other in the order they are put, by the worker; the producer writes rows itself
// while it waits for room and the worker is not running. The worker never calls back into
// anything but Write and the idle work.
class TRowPipe {
public:
    struct TJob {
        int32_t Pass = 0, Row = 0;      // the pass and the image row the row belongs to
        uint8_t* Scan = nullptr;        // the image's scan line
        uint8_t* Mask = nullptr;        // the mask's scan line, or none
        bool FirstWrite = false;        // the scan line's first write: it is not filled yet
        uint8_t* Data = nullptr;        // the filtered row, its type byte first
        const uint8_t* Prev = nullptr;  // the reconstructed row above it in its pass (zeros at first)
        int32_t RowBytes = 0;           // type byte included
        bool Reconstructed = false;     // Data was reconstructed along with the row above
    };
    // Reconstructs and writes a row; Job.Data may be changed in place. Next is the row after
    // it when the worker already holds that row and it lies under Job's (its Prev is Job's
    // Data), or null: the writer may reconstruct it too, and mark it Reconstructed.
    using TWrite = void (*)(void* Context, TJob& Job, TJob* Next);

    // Work for the worker while it waits for rows, a piece a call; Idle returns false when
    // it has none left for now.
    using TIdle = bool (*)(void* Context);

    // With Threaded a worker takes the rows (when the system has a thread for it); at most Slots
    // rows (4 or more) are put and not yet written. Idle, if any, is the worker's idle work.
    TRowPipe(TWrite Write, void* Context, bool Threaded, int32_t Slots, TIdle Idle = nullptr,
             void* IdleContext = nullptr);
    // Every row put is written before the worker is let go, also when an exception unwinds.
    ~TRowPipe();
    TRowPipe(const TRowPipe&) = delete;
    TRowPipe& operator=(const TRowPipe&) = delete;

    bool Threaded() const { return FWorker.valid(); }
    // Hands a row over as it lies: the producer leaves Job.Data and Job.Prev alone until the
    // row is written (see WaitDone), and the bytes up to 16 past the row's end unwritten
    // while the worker may read them (the vector filters read that far). Rethrows the
    // worker's exception.
    void Put(const TJob& Job);
    // Rows written so far.
    uint64_t Done() const { return FDone.load(std::memory_order_acquire); }
    // Waits until the first Rows rows put are written, so that the producer may use their
    // memory again; rethrows the worker's exception.
    void WaitDone(uint64_t Rows);
    // Waits until every row put is written; rethrows the worker's exception.
    void Finish();

private:
    void Work();
    // Waits until Count reaches Need or Stop() holds: spins a little, then sleeps until Count
    // reaches Want (Want >= Need) or Stop() holds, telling the other side through WakeAt and
    // Sleeping when to wake it.
    template <class TStop>
    void Await(const std::atomic<uint64_t>& Count, uint64_t Need, uint64_t Want,
               std::atomic<uint64_t>& WakeAt, std::atomic<bool>& Sleeping, TStop Stop);
    // After Count moved on (or, Always, after a stop): wakes the side that sleeps for it.
    void Signal(const std::atomic<uint64_t>& Count, const std::atomic<uint64_t>& WakeAt,
                const std::atomic<bool>& Sleeping, bool Always);
    // Either side: takes the next row put (and the one below it when it is there) and writes
    // it once the row before is written; false when every row put is taken.
    bool TakeRow();
    // Producer: waits until Done() reaches Rows, writing the rows not taken yet itself.
    void AwaitDone(uint64_t Rows, uint64_t Want);
    void Close();
    // Waits until the worker has returned, when there is one.
    void JoinWorker();
    void RethrowFailure();

    TWrite FWrite;
    void* FContext;
    const TIdle FIdle;
    void* const FIdleContext;
    int32_t FSlots = 0;
    TJob* FJobs = nullptr;
    uint64_t FPut = 0;  // producer's own count of rows put
    alignas(64) std::atomic<uint64_t> FHead{0};
    std::atomic<uint64_t> FProducerWake{0};  // the producer sleeps until FDone reaches this
    std::atomic<uint64_t> FTaken{0};         // rows taken by either side
    alignas(64) std::atomic<uint64_t> FDone{0};
    std::atomic<uint64_t> FWorkerWake{0};  // the worker sleeps until FHead reaches this
    alignas(64) std::atomic<bool> FClosed{false};
    std::atomic<bool> FFailed{false};
    std::atomic<bool> FProducerSleeping{false}, FWorkerSleeping{false};
    std::atomic<bool> FWorkerRunning{false};  // the worker has started
    std::exception_ptr FError;                // written by the side that failed before FFailed is set
    std::mutex FLock;
    std::condition_variable FWake;
    std::future<void> FWorker;  // the worker, on a spare thread
};

}  // namespace zintaro
