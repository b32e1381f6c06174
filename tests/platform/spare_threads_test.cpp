// Work handed to parked threads: its outcome comes back through the future, work waiting for
// other work never waits for a thread, and a thread that is done takes the next work.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "SpareThreads.h"

using namespace zintaro;

TEST(SpareThreads, WhatTheWorkThrowsComesBackThroughItsFuture)
{
    std::future<void> F = RunOnSpareThread([] { throw std::runtime_error("failed"); });
    EXPECT_THROW(F.get(), std::runtime_error);
    int Value = 0;
    RunOnSpareThread([&] { Value = 7; }).get();
    EXPECT_EQ(Value, 7);
}

// Eight pieces of work that each wait until all eight run: none may wait for a thread that is
// busy, also when the work hands off work of its own.
TEST(SpareThreads, WorkRunsAtOnceWhileTheOtherThreadsAreBusy)
{
    KeepSpareThreads(1);
    constexpr int Count = 8;
    std::mutex Lock;
    std::condition_variable AllThere;
    int Running = 0;
    std::vector<std::future<void>> Work;
    for (int i = 0; i < Count; ++i)
        Work.push_back(RunOnSpareThread([&] {
            // Nested: the inner work counts, the outer waits for it.
            RunOnSpareThread([&] {
                std::unique_lock<std::mutex> L(Lock);
                ++Running;
                AllThere.notify_all();
                AllThere.wait(L, [&] { return Running == Count; });
            }).get();
        }));
    for (auto& W : Work) W.get();
    EXPECT_EQ(Running, Count);
}

TEST(SpareThreads, AThreadThatIsDoneTakesTheNextWork)
{
    // Each thread counts the work it ran: a thread started for each would count one every time.
    static thread_local int Ran = 0;
    int Most = 0;
    for (int i = 0; i < 20; ++i) RunOnSpareThread([&] { Most = std::max(Most, ++Ran); }).get();
    EXPECT_GT(Most, 1);
}

// A child made by fork has none of its parent's threads: work handed off there still runs.
TEST(SpareThreads, AForkedChildStartsThreadsOfItsOwn)
{
    RunOnSpareThread([] {}).get();  // the parent has a parked thread
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        int Value = 0;
        RunOnSpareThread([&] { Value = 3; }).get();
        _exit(Value);
    }
    int Status = 0;
    for (int Waited = 0; waitpid(Child, &Status, WNOHANG) == 0; ++Waited) {
        if (Waited == 1000) {
            kill(Child, SIGKILL);
            waitpid(Child, &Status, 0);
            FAIL() << "the child's work never ran";
        }
        usleep(10000);
    }
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 3);
}
