#include "SpareThreads.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zintaro {

namespace {

struct TPool {
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::packaged_task<void()>> Tasks;
    int Threads = 0;
    int Free = 0;             // threads parked or starting, with no task of their own
    TPool* Parent = nullptr;  // in a child made by fork, the pool it was copied with
};

// Never destroyed: parked threads wait on it until the process ends. A child made by fork
// has none of the parent's threads (and its lock may have been held by one): it starts a
// pool of its own.
TPool* CurrentPool = nullptr;

TPool& Pool()
{
    static const bool Made = [] {
        CurrentPool = new TPool;
        pthread_atfork(nullptr, nullptr, [] {
            TPool* Child = new TPool;
            Child->Parent = CurrentPool;
            CurrentPool = Child;
        });
        return true;
    }();
    (void)Made;
    return *CurrentPool;
}

void Park(TPool& P)
{
    std::unique_lock<std::mutex> L(P.Lock);
    for (;;) {
        P.Wake.wait(L, [&] { return !P.Tasks.empty(); });
        std::packaged_task<void()> Task = std::move(P.Tasks.front());
        P.Tasks.pop_front();
        --P.Free;
        L.unlock();
        Task();  // what Work throws goes to its future
        L.lock();
        ++P.Free;
    }
}

// With P.Lock held.
void StartThread(TPool& P)
{
    std::thread(Park, std::ref(P)).detach();
    ++P.Threads, ++P.Free;
}

}  // namespace

std::future<void> RunOnSpareThread(std::function<void()> Work)
{
    TPool& P = Pool();
    std::packaged_task<void()> Task(std::move(Work));
    std::future<void> Done = Task.get_future();
    {
        std::lock_guard<std::mutex> L(P.Lock);
        // Every task waiting has a free thread of its own coming for it.
        if (P.Free <= int(P.Tasks.size())) StartThread(P);
        P.Tasks.push_back(std::move(Task));
    }
    P.Wake.notify_one();
    return Done;
}

void KeepSpareThreads(int Count)
{
    TPool& P = Pool();
    std::lock_guard<std::mutex> L(P.Lock);
    try {
        while (P.Threads < Count) StartThread(P);
    } catch (const std::system_error&) {
        // Work handed off later starts its thread then, or runs where it is.
    }
}

}  // namespace zintaro
