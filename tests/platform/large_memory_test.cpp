#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../PeakRss.h"
#include "Graphics.h"
#include "LargeMemory.h"

using namespace zintaro;

namespace {

// The mapping that holds Address, as /proc/self/smaps describes it.
struct TMapping {
    bool Found = false;
    std::string Path;      // empty for anonymous memory
    bool Advised = false;  // asked for huge pages (flag "hg")
};

TMapping MappingOf(const void* Address)
{
    std::ifstream Smaps("/proc/self/smaps");
    const uintptr_t A = uintptr_t(Address);
    TMapping M;
    bool Inside = false;
    for (std::string Line; std::getline(Smaps, Line);) {
        uintptr_t From = 0, To = 0;
        char Dash = 0;
        std::istringstream S(Line);
        if (S >> std::hex >> From >> Dash >> To && Dash == '-' && Line.find(':') > Line.find(' ')) {
            if (M.Found) break;
            Inside = A >= From && A < To;
            if (!Inside) continue;
            M.Found = true;
            std::string Perms, Offset, Device, Inode;
            S >> Perms >> Offset >> Device >> Inode;
            std::getline(S >> std::ws, M.Path);
        } else if (Inside && Line.rfind("VmFlags:", 0) == 0) {
            M.Advised = (Line + " ").find(" hg ") != std::string::npos;
        }
    }
    return M;
}

int AdviseCalls = 0;
int CountedAdvise(void* Address, size_t Length, int Advice)
{
    ++AdviseCalls;
    return madvise(Address, Length, Advice);
}
int RefusedAdvise(void*, size_t, int)
{
    ++AdviseCalls;
    errno = EINVAL;
    return -1;
}

// Runs a test under a given answer of the system, and puts the real one back afterwards.
class WithHugePages {
public:
    explicit WithHugePages(const THugePageSystem& System) : FWas(SetHugePageSystem(System))
    {
        AdviseCalls = 0;
    }
    ~WithHugePages() { SetHugePageSystem(FWas); }

private:
    THugePageSystem FWas;
};

// The advice taken, but small pages given.
bool SmallPageCame(void* Block)
{
    *static_cast<volatile uint8_t*>(Block) = 0;
    return false;
}

const THugePageSystem Given{true, CountedAdvise}, Refused{true, RefusedAdvise}, Never{false, CountedAdvise},
    SmallPages{true, CountedAdvise, SmallPageCame};

}  // namespace

TEST(LargeMemory, SettingsTellWhetherAskingGivesHugePages)
{
    struct Case {
        const char* Enabled;
        const char* SizeEnabled;
        bool Available;
    } Cases[] = {
        {"always [madvise] never", "", true},
        {"[always] madvise never", "", true},
        {"always madvise [never]", "", false},
        {"always madvise [never]", "always [inherit] madvise never", false},
        {"always [madvise] never", "always [inherit] madvise never", true},
        {"always madvise [never]", "always inherit [madvise] never", true},
        {"[always] madvise never", "always inherit madvise [never]", false},
        {"", "", false},  // no such setting: a kernel without them
    };
    for (const Case& C : Cases)
        EXPECT_EQ(HugePagesFromSetting(C.Enabled, C.SizeEnabled), C.Available)
            << C.Enabled << " / " << C.SizeEnabled;
}

// Blocks of 2 MiB or more are anonymous, start on a 2 MiB boundary and are asked for huge
// pages; where the system has none, refuses or gives small pages, the large buffers still come,
// from other memory.
TEST(LargeMemory, LargeBlocksAreAlignedAnonymousAndAdvised)
{
    if (HeapOnlyMemory) GTEST_SKIP() << "under AddressSanitizer large blocks are heap blocks";
    const size_t Bytes = 5 * HugePageBytes + 12345;
    {
        WithHugePages System(Given);
        void* P = AllocateHugeBlock(Bytes);
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(uintptr_t(P) % HugePageBytes, 0u);
        const TMapping M = MappingOf(P);
        EXPECT_TRUE(M.Found && M.Path.empty() && M.Advised) << M.Path;
        EXPECT_EQ(MappingOf(static_cast<uint8_t*>(P) + Bytes - 1).Found, true);
        // Zeroed, and every byte writable.
        const auto* Bytes8 = static_cast<const uint8_t*>(P);
        EXPECT_EQ(Bytes8[0] | Bytes8[Bytes / 2] | Bytes8[Bytes - 1], 0);
        std::memset(P, 0x5A, Bytes);
        FreeHugeBlock(P, Bytes);
        EXPECT_EQ(AllocateHugeBlock(HugePageBytes - 1), nullptr) << "too small to be worth it";

        TLargeVector<uint8_t> V(Bytes);
        EXPECT_EQ(uintptr_t(V.data()) % HugePageBytes, 0u);
        EXPECT_TRUE(MappingOf(V.data()).Advised);
        TLargeVector<uint8_t> Small(1000, 7);  // the heap's
        EXPECT_EQ(Small[999], 7);
    }
    for (const THugePageSystem& Without : {Refused, Never, SmallPages}) {
        WithHugePages System(Without);
        EXPECT_EQ(AllocateHugeBlock(Bytes), nullptr);
        EXPECT_EQ(AdviseCalls, Without.Available ? 1 : 0);
        TLargeVector<uint32_t> V(Bytes / 4, 0xABCDEF01u);
        EXPECT_FALSE(MappingOf(V.data()).Advised);
        EXPECT_EQ(V[0], 0xABCDEF01u);
        EXPECT_EQ(V.back(), 0xABCDEF01u);
    }
}

// Where huge pages are given, a bitmap of 2 MiB or more has its pixels in a huge-page block,
// and a copy made by assignment is a whole copy made at the first write; otherwise a bitmap of
// 1 MiB or more lives in a memory file whose pages the copies share until written. Either way
// each side keeps its own writes, whatever the order, also when shared again after writing.
TEST(LargeMemory, LargeBitmapsLiveWhereTheSystemAllowsAndCopiesStayApart)
{
    const auto Pattern = [](int x, int y) { return TColor((x & 255) | (y & 255) << 8 | 7 << 16); };
    const auto Put = [](TBitmap& B, int X, int Y, TColor C) {
        auto* p = static_cast<uint8_t*>(B.ScanLine(Y)) + 3 * X;
        p[0] = uint8_t(C >> 16), p[1] = uint8_t(C >> 8), p[2] = uint8_t(C);
    };
    const auto Get = [](TBitmap& B, int X, int Y) {
        const auto* p = static_cast<const uint8_t*>(B.ScanLineToRead(Y)) + 3 * X;
        return TColor(p[2] | p[1] << 8 | p[0] << 16);
    };
    // 1.5 MiB, 3 MiB, and 4.4 MiB: enough for the whole copy to be split between two threads,
    // and not a whole number of its pieces.
    for (const int H : {512, 1024, 1500})
        for (const THugePageSystem& S : {Given, Refused, Never, SmallPages}) {
            const int W = 1024;
            const bool Huge = S.Available && S.Advise == CountedAdvise && !S.FirstPageHuge && H >= 1024;
            SCOPED_TRACE(std::to_string(H) + (S.Advise == RefusedAdvise ? " refused"
                                              : S.FirstPageHuge         ? " small pages"
                                              : S.Available             ? " given"
                                                                        : " none"));
            WithHugePages System(S);
            TBitmap a;
            a.SetPixelFormat(pf24bit);
            a.SetSize(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) Put(a, x, y, Pattern(x, y));
            if (!HeapOnlyMemory) {
                const TMapping M = MappingOf(a.ScanLineToRead(0));
                ASSERT_TRUE(M.Found);
                EXPECT_EQ(M.Advised, Huge);
                EXPECT_EQ(uintptr_t(a.ScanLineToRead(0)) % HugePageBytes == 0, Huge);
                EXPECT_EQ(M.Path.rfind("/memfd:", 0) == 0, !Huge) << M.Path;
            }
            TBitmap b;
            b.Assign(&a);
            EXPECT_EQ(a.ScanLineToRead(3), b.ScanLineToRead(3)) << "reading leaves one image";
            Put(b, 5, 5, clRed);
            Put(a, 6, 6, clBlue);  // after b's copy was made
            EXPECT_EQ(Get(a, 5, 5), Pattern(5, 5));
            EXPECT_EQ(Get(a, 6, 6), clBlue);
            EXPECT_EQ(Get(b, 5, 5), clRed);
            EXPECT_EQ(Get(b, 6, 6), Pattern(6, 6));
            TBitmap c;
            c.Assign(&a);
            Put(c, 7, 7, clTeal);
            TBitmap d;
            d.Assign(&b);
            d.GetCanvas()->FillRect(Rect(0, 0, 1, 1), clBlack);
            EXPECT_EQ(Get(c, 6, 6), clBlue) << "a's write made after its pages were first shared";
            EXPECT_EQ(Get(a, 7, 7), Pattern(7, 7));
            EXPECT_EQ(Get(d, 5, 5), clRed);
            EXPECT_EQ(Get(d, 0, 0), clBlack);
            EXPECT_EQ(Get(b, 0, 0), Pattern(0, 0));
            for (int y : {0, H / 2, H - 1})
                for (int x : {0, W / 3, W - 1})
                    EXPECT_EQ(Get(d, x, y) == Pattern(x, y), x + y > 0) << x << "," << y;
            int Differ = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) Differ += Get(c, x, y) != Pattern(x, y);
            EXPECT_EQ(Differ, 2) << "c holds a's pixels with its own write and a's (6, 6)";
            if (!HeapOnlyMemory) {
                EXPECT_EQ(MappingOf(d.ScanLineToRead(0)).Advised, Huge);
            }
        }
}

// Without huge pages, drawing a small rectangle on one of two bitmaps sharing a large image
// copies the pages it touches, not the image.
TEST(LargeMemory, DrawingOnSharedImageInMemoryFileCopiesOnlyTouchedPages)
{
    if (HeapOnlyMemory) GTEST_SKIP() << "under AddressSanitizer pixels are heap blocks, copied whole";
    WithHugePages System(Never);
    TBitmap a;
    a.SetPixelFormat(pf24bit);
    a.SetSize(3000, 3000);  // 25.7 MiB
    a.GetCanvas()->FillRect(Rect(0, 0, 3000, 3000), clTeal);
    TBitmap b;
    b.Assign(&a);
    const double Before = peakrss::PssMiB();
    if (Before < 0) GTEST_SKIP() << "no /proc/self/smaps_rollup";
    b.GetCanvas()->DrawFocusRect(Rect(100, 100, 200, 200));
    unsigned Sum = 0;  // every page of both, mapped again after the copy
    for (TBitmap* Bitmap : {&a, &b})
        for (int y = 0; y < 3000; ++y) {
            const auto* Row = static_cast<const volatile uint8_t*>(Bitmap->ScanLineToRead(y));
            for (int x = 0; x < 9000; x += 1024) Sum += Row[x];
        }
    EXPECT_GT(Sum, 0u);
    EXPECT_LT(peakrss::PssMiB() - Before, 4.0) << "MiB";
    EXPECT_NE(b.GetCanvas()->GetPixel(100, 100), clTeal);
    EXPECT_EQ(a.GetCanvas()->GetPixel(100, 100), clTeal);
}
