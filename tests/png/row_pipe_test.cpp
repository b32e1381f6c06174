// The ring of rows between the inflating thread and the row worker: rows arrive in order with
// the row above them (and, when it has come already, the row below), the producer can wait for
// rows to be written and writes rows itself while it waits, the worker does the idle work while
// it waits for rows, the worker's exceptions come back to the thread that puts the rows, and
// every row put is written before the worker is let go, also when an exception unwinds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GLDPNGRowPipe.h"

using namespace zintaro;

namespace {

// What the writer saw of each row: its number (the first data byte and Row), the first byte
// of the row above and the thread it ran on; how often it was handed the row below as well.
struct Seen {
    std::vector<int32_t> Rows;
    std::vector<int> Above;
    std::vector<std::thread::id> Threads;
    int32_t ThrowAt = -1;
    int32_t Marked = -1;  // the row below last handed over, marked by the writer
    int Below = 0;
    std::atomic<int32_t> Put{0};
    bool WaitAtFirst = false;  // the first row waits until three rows are put
    bool Slow = false;         // each row takes a while
    // The producer's rows, kept until the pipe is gone.
    std::vector<std::vector<uint8_t>> Buffers;
    std::vector<uint8_t> Zeros;
};

void Record(void* Context, TRowPipe::TJob& Job, TRowPipe::TJob* Next)
{
    auto& S = *static_cast<Seen*>(Context);
    if (Job.Row == S.ThrowAt) throw std::runtime_error("row writer failed");
    if (Job.Row == 0 && S.WaitAtFirst)
        for (int i = 0; i < 10000 && S.Put.load() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (S.Slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The mark made on a row handed over below is seen when that row comes.
    EXPECT_EQ(Job.Reconstructed, Job.Row == S.Marked) << Job.Row;
    if (Next) {
        // Only the next row of the same pass, lying under this one.
        EXPECT_EQ(Next->Row, Job.Row + 1);
        EXPECT_NE(Next->Row % 100, 0);
        EXPECT_EQ(Next->Prev, Job.Data);
        Next->Reconstructed = true;
        S.Marked = Next->Row;
        ++S.Below;
    }
    EXPECT_EQ(Job.Data[1], uint8_t(Job.Row));
    EXPECT_EQ(Job.Data[Job.RowBytes - 1], uint8_t(Job.Row * 7));
    S.Rows.push_back(Job.Row);
    S.Above.push_back(Job.Prev[1]);
    S.Threads.push_back(std::this_thread::get_id());
    Job.Data[1] = uint8_t(Job.Data[1] + 100);  // written in place, as the filters do
}

// Puts Count more rows of RowBytes (passes of 100 rows) through a pipe. As the inflater does,
// the producer keeps a few rows in turn and waits for the worker before it writes over one
// that the worker may still read (a row, or the row above the next).
void PutRows(TRowPipe& Pipe, Seen& S, int32_t Count, int32_t RowBytes)
{
    constexpr int32_t Kept = 6;
    auto& Buffers = S.Buffers;
    if (Buffers.empty()) {
        Buffers.assign(Kept, std::vector<uint8_t>(size_t(RowBytes) + 16));
        S.Zeros.assign(Buffers[0].size(), 0);
    }
    for (int32_t r = S.Put.load(), End = r + Count; r < End; ++r) {
        if (r >= Kept) Pipe.WaitDone(uint64_t(r - Kept + 2));
        std::vector<uint8_t>& Buffer = Buffers[size_t(r % Kept)];
        Buffer.assign(Buffer.size(), 0);
        Buffer[1] = uint8_t(r);
        Buffer[size_t(RowBytes) - 1] = uint8_t(r * 7);
        TRowPipe::TJob Job;
        Job.Row = r;
        Job.Data = Buffer.data();
        Job.Prev = r % 100 == 0 ? S.Zeros.data() : Buffers[size_t((r + Kept - 1) % Kept)].data();
        Job.RowBytes = RowBytes;
        Pipe.Put(Job);
        ++S.Put;
    }
}

TEST(RowPipe, RowsArriveInOrderWithTheRowAbove)
{
    for (int32_t RowBytes : {5, 3001, 300001}) {
        SCOPED_TRACE(RowBytes);
        Seen S;
        S.WaitAtFirst = true;
        const int32_t Count = 1000;
        {
            TRowPipe Pipe(Record, &S, true, 8);
            ASSERT_TRUE(Pipe.Threaded());
            PutRows(Pipe, S, Count, RowBytes);
            Pipe.Finish();
            EXPECT_EQ(Pipe.Done(), uint64_t(Count));
        }
        // Rows were waiting while the first was written: the one below it was handed over too.
        EXPECT_GT(S.Below, 0);
        ASSERT_EQ(S.Rows.size(), size_t(Count));
        for (int32_t r = 0; r < Count; ++r) {
            EXPECT_EQ(S.Rows[size_t(r)], r);
            // The row above as the writer left it; zeros at the start of each pass.
            EXPECT_EQ(S.Above[size_t(r)], r % 100 == 0 ? 0 : uint8_t(r - 1 + 100)) << r;
        }
    }
}

TEST(RowPipe, WithoutWorkerRowsAreWrittenAsTheyArePut)
{
    Seen S;
    TRowPipe Pipe(Record, &S, false, 8);
    EXPECT_FALSE(Pipe.Threaded());
    PutRows(Pipe, S, 250, 64);
    EXPECT_EQ(Pipe.Done(), 250u);
    ASSERT_EQ(S.Rows.size(), 250u);
    EXPECT_EQ(S.Above[101], 100 + 100);
    EXPECT_EQ(S.Threads[0], std::this_thread::get_id());
    EXPECT_EQ(S.Below, 0);
}

TEST(RowPipe, AProducerWaitingForRowsThatASleepingWorkerGathersWritesThemItself)
{
    // A worker that has caught up sleeps until a batch of rows has come (a quarter of 64);
    // the producer that needs three more rows written does not wait for that.
    Seen S;
    TRowPipe Pipe(Record, &S, true, 64);
    PutRows(Pipe, S, 1, 64);
    Pipe.WaitDone(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker is asleep now
    PutRows(Pipe, S, 3, 64);
    Pipe.WaitDone(4);
    EXPECT_EQ(Pipe.Done(), 4u);
    ASSERT_EQ(S.Rows.size(), 4u);
    for (size_t r = 1; r < 4; ++r) EXPECT_EQ(S.Threads[r], std::this_thread::get_id()) << r;
    Pipe.Finish();
}

TEST(RowPipe, TheWorkerDoesTheIdleWorkWhileItWaitsForRows)
{
    struct Idle {
        std::mutex Lock;
        std::vector<std::thread::id> Threads;
        int Calls = 0;
        static bool Work(void* Context)
        {
            auto& I = *static_cast<Idle*>(Context);
            std::lock_guard<std::mutex> Hold(I.Lock);
            I.Threads.push_back(std::this_thread::get_id());
            // Some work, then none for now.
            return ++I.Calls % 3 != 0;
        }
    };
    for (bool Threaded : {true, false}) {
        SCOPED_TRACE(Threaded);
        // A producer that takes its time.
        Seen S;
        Idle I;
        TRowPipe Pipe(Record, &S, Threaded, 4, Idle::Work, &I);
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            PutRows(Pipe, S, 1, 1000);
        }
        Pipe.Finish();
        EXPECT_EQ(S.Rows.size(), 5u);
        std::lock_guard<std::mutex> Hold(I.Lock);
        // Without a worker nobody waits.
        EXPECT_EQ(I.Calls > 0, Threaded);
        for (std::thread::id T : I.Threads) EXPECT_NE(T, std::this_thread::get_id());
    }
}

TEST(RowPipe, WorkersExceptionComesBackToTheCaller)
{
    Seen S;
    S.ThrowAt = 700;
    TRowPipe Pipe(Record, &S, true, 8);
    // Put or Finish rethrows it, whichever comes first after the failure.
    EXPECT_THROW(
        {
            PutRows(Pipe, S, 1000, 1000);
            Pipe.Finish();
        },
        std::runtime_error);
    ASSERT_EQ(S.Rows.size(), 700u);
    EXPECT_EQ(S.Rows.back(), 699);
}

TEST(RowPipe, RowsPutAreWrittenWhenTheCallerUnwinds)
{
    Seen S;
    try {
        TRowPipe Pipe(Record, &S, true, 8);
        PutRows(Pipe, S, 300, 20000);
        throw std::logic_error("decoder failed");
    } catch (const std::logic_error&) {
    }
    ASSERT_EQ(S.Rows.size(), 300u);
    EXPECT_EQ(S.Rows.back(), 299);
}

}  // namespace
