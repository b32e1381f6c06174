#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RowThreads.h"
#include "StretchTestUtil.h"
#include "stretchf.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

bool TwoCoresUsable()
{
    return UsableProcessors() >= 2;
}

// Restores the default split whatever a test set.
struct RowThreadsTest : testing::Test {
    void TearDown() override { SetRowThreads(2); }
};

struct TSplitCase {
    int32_t Threads;
    size_t MinBytes, Bytes;
    int32_t Count;
    bool Split;  // whether a second thread shares the rows
};

// Every row runs once; Done follows on the calling thread in row order; a second thread takes
// part only when two threads are allowed and enough is read. Where it should, the calling
// thread's first row waits for a row done elsewhere, so a split that does not happen fails
// (after a time) rather than passing on a thread that merely started late.
TEST_F(RowThreadsTest, RunsEachRowOnceAndReportsInOrderOnTheCallingThread)
{
    const TSplitCase cases[] = {
        {1, 0, 1 << 30, 7, false},
        {2, 0, 0, 0, false},
        {2, 0, 0, 1, false},
        {2, 0, 0, 2, true},
        {2, 0, 0, 7, true},
        {2, 0, 0, 1000, true},
        {2, TwoThreadBytes, TwoThreadBytes - 1, 1000, false},
        {2, TwoThreadBytes, TwoThreadBytes, 1001, true},
    };
    const std::thread::id caller = std::this_thread::get_id();
    for (const TSplitCase& c : cases) {
        SetRowThreads(c.Threads, c.MinBytes);
        const bool split = c.Split && TwoCoresUsable();
        std::vector<int> runs(size_t(c.Count), 0);
        std::vector<std::thread::id> where(size_t(c.Count));
        std::atomic<bool> ranElsewhere{false}, waitedInVain{false};
        std::vector<int32_t> done;
        bool doneElsewhere = false;
        ForEachRow(
            c.Count, c.Bytes,
            [&](int32_t r) {
                ++runs[size_t(r)];
                where[size_t(r)] = std::this_thread::get_id();
                if (where[size_t(r)] != caller) ranElsewhere = true;
                if (split && where[size_t(r)] == caller && r == 0) {
                    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (!ranElsewhere && std::chrono::steady_clock::now() < giveUp)
                        std::this_thread::yield();
                    waitedInVain = !ranElsewhere;
                }
            },
            [&](int32_t r) {
                done.push_back(r);
                doneElsewhere |= std::this_thread::get_id() != caller;
            });
        std::vector<int32_t> order(size_t(c.Count));
        for (int32_t r = 0; r < c.Count; ++r) order[size_t(r)] = r;
        const std::string name = std::to_string(c.Count) + " rows, " + std::to_string(c.Bytes) + " bytes";
        EXPECT_EQ(runs, std::vector<int>(size_t(c.Count), 1)) << name;
        EXPECT_EQ(done, order) << name;
        EXPECT_FALSE(doneElsewhere) << name;
        EXPECT_FALSE(waitedInVain) << name << ": no row ran on a second thread";
        const std::set<std::thread::id> threads(where.begin(), where.end());
        if (split) {
            EXPECT_TRUE(ranElsewhere) << name;
            EXPECT_LE(threads.size(), 2u) << name;
        } else {
            EXPECT_TRUE(threads.empty() || threads == std::set{caller}) << name;
        }
    }
}

// An exception from a row on either thread comes back to the caller.
TEST_F(RowThreadsTest, RaisesARowsExceptionFromEitherThread)
{
    for (int32_t threads : {1, 2})
        for (int32_t failing : {0, 499, 500, 999}) {
            SetRowThreads(threads, 0);
            try {
                ForEachRow(
                    1000, 0,
                    [&](int32_t r) {
                        if (r == failing) throw std::runtime_error("row " + std::to_string(r));
                    },
                    nullptr);
                ADD_FAILURE() << "no exception from row " << failing;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "row " + std::to_string(failing));
            }
        }
}

TPixel Noise(std::mt19937& Rng)
{
    return {uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng())};
}

// StretchBitmap (or StretchBitmapArea on a part) of noise to Wd x Hd, split as Threads and
// MinBytes allow; Progress gets the reports.
std::vector<TPixel> Shrunk(int32_t Threads, size_t MinBytes, int Ws, int Hs, TPixelFormat Format,
                           const TRect* Area, int Wd, int Hd, std::vector<int32_t>* Progress)
{
    SetRowThreads(Threads, MinBytes);
    std::mt19937 rng(uint32_t(Ws * 7919 + Hs));
    auto src = MakeBitmap(
        Ws, Hs, [&](int, int) { return Noise(rng); }, Format);
    auto dst = MakeUniform(Wd, Hd, 0);
    Reported().clear();
    if (Area)
        StretchBitmapArea(src.get(), *Area, dst.get(), 0, Record);
    else
        StretchBitmap(src.get(), dst.get(), 0, Record);
    *Progress = Reported();
    return Pixels(*dst);
}

struct TShrinkCase {
    int Ws, Hs;
    TPixelFormat Format;
    bool UseArea;
    TRect Area;
    int Wd, Hd;
};

// Two threads give the very pixels and progress reports of one: around the size where the
// split starts, and split at every size (odd and tiny row counts, mirrored parts, a 32-bit
// source, an enlarging vertical pass).
TEST_F(RowThreadsTest, AreaAverageOnTwoThreadsEqualsOneThread)
{
    // Heights around the first one whose rows read TwoThreadBytes at this width.
    const int w = 601, h = int((TwoThreadBytes + 3 * w - 1) / (3 * w));
    const TShrinkCase cases[] = {
        {w, h - 1, pf24bit, false, {}, 32, 32},
        {w, h, pf24bit, false, {}, 32, 32},
        {w, h + 1, pf32bit, false, {}, 17, 5},
        {w + 40, h + 40, pf24bit, true, {w + 20, 10, 20, h + 10}, 32, 32},
        {w + 40, h + 40, pf24bit, true, {20, h + 11, w + 20, 10}, 31, 33},
    };
    for (const TShrinkCase& c : cases)
        for (size_t minBytes : {TwoThreadBytes, size_t(0)}) {
            std::vector<int32_t> oneReports, twoReports;
            const TRect* area = c.UseArea ? &c.Area : nullptr;
            const auto one = Shrunk(1, minBytes, c.Ws, c.Hs, c.Format, area, c.Wd, c.Hd, &oneReports);
            const auto two = Shrunk(2, minBytes, c.Ws, c.Hs, c.Format, area, c.Wd, c.Hd, &twoReports);
            const std::string name = std::to_string(c.Ws) + "x" + std::to_string(c.Hs) + " split from " +
                                     std::to_string(minBytes) + " bytes";
            EXPECT_EQ(one, two) << name;
            EXPECT_EQ(oneReports, twoReports) << name;
        }
    for (auto [ws, hs, wd, hd] : {std::array{5, 2, 3, 1}, std::array{9, 3, 4, 2}, std::array{40, 33, 7, 40},
                                  std::array{64, 5, 1, 1}}) {
        std::vector<int32_t> oneReports, twoReports;
        const auto one = Shrunk(1, 0, ws, hs, pf24bit, nullptr, wd, hd, &oneReports);
        const auto two = Shrunk(2, 0, ws, hs, pf24bit, nullptr, wd, hd, &twoReports);
        EXPECT_EQ(one, two) << ws << "x" << hs << " to " << wd << "x" << hd;
        EXPECT_EQ(oneReports, twoReports) << ws << "x" << hs;
    }
}

}  // namespace
