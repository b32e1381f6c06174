#include "Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zintaro;

namespace {

HPALETTE MakePalette(const std::vector<COLORREF>& Colors)
{
    std::vector<uint8_t> buf(sizeof(LOGPALETTE) + Colors.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = uint16_t(Colors.size());
    for (size_t i = 0; i < Colors.size(); ++i)
        lp->palPalEntry[i] =
            PALETTEENTRY{uint8_t(Colors[i]), uint8_t(Colors[i] >> 8), uint8_t(Colors[i] >> 16), 0};
    return CreatePalette(lp);
}

}  // namespace

TEST(GdiPalette, EntriesNearestCopyDelete)
{
    HPALETTE p = MakePalette({RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0)});
    ASSERT_NE(p, 0u);
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 4u);
    PALETTEENTRY e[8];
    EXPECT_EQ(GetPaletteEntries(p, 2, 8, e), 2u) << "copies only what exists";
    EXPECT_EQ(e[0].peBlue, 255);
    uint16_t count = 0;
    EXPECT_EQ(GetObject(p, sizeof count, &count), 2);
    EXPECT_EQ(count, 4);

    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(200, 30, 30)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(255, 0, 0)), 1u) << "first entry wins a tie";
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(10, 0, 100)), 0u);

    HPALETTE c = CopyPalette(p);
    ASSERT_NE(c, p);
    EXPECT_TRUE(DeleteObject(p));
    EXPECT_FALSE(DeleteObject(p)) << "already gone";
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 0u);
    EXPECT_EQ(GetPaletteEntries(c, 0, 0, nullptr), 4u);
    EXPECT_TRUE(DeleteObject(c));

    LOGPALETTE bad{0x200, 1, {{0, 0, 0, 0}}};
    EXPECT_EQ(CreatePalette(&bad), 0u);
    EXPECT_FALSE(DeleteObject(0));
}

TEST(GdiMemory, MappingViewsShareBytes)
{
    HANDLE m = CreateFileMappingAnon(10000);
    ASSERT_NE(m, 0u);
    auto* a = static_cast<uint8_t*>(MapViewOfFile(m, 0, 0));
    auto* b = static_cast<uint8_t*>(MapViewOfFile(m, 0, 10000));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a[9999], 0) << "a new mapping reads as zeros";
    a[9999] = 7;
    EXPECT_EQ(b[9999], 7);
    EXPECT_EQ(MapViewOfFile(m, 0, 10001), nullptr) << "past the end";
    EXPECT_TRUE(CloseHandle(m));
    b[0] = 1;  // views outlive the handle
    EXPECT_EQ(a[0], 1);
    EXPECT_TRUE(UnmapViewOfFile(a));
    EXPECT_FALSE(UnmapViewOfFile(a));
    EXPECT_TRUE(UnmapViewOfFile(b));
    EXPECT_EQ(CreateFileMappingAnon(0), 0u);
    EXPECT_FALSE(CloseHandle(m));
}

TEST(GdiMemory, GlobalBlocksAndClipboard)
{
    HGLOBAL g = GlobalAlloc(GHND, 16);
    ASSERT_NE(g, 0u);
    EXPECT_EQ(GlobalSize(g), 16u);
    auto* p = static_cast<uint8_t*>(GlobalLock(g));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0);
    p[3] = 42;
    EXPECT_FALSE(GlobalUnlock(g));

    EXPECT_EQ(SetClipboardData(CF_DIB, g), 0u) << "clipboard not open";
    ASSERT_TRUE(OpenClipboard(0));
    EXPECT_FALSE(OpenClipboard(0));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_DIB, g), g);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_DIB), 0u) << "reading needs an open clipboard";
    ASSERT_TRUE(OpenClipboard(0));
    HGLOBAL got = GetClipboardData(CF_DIB);
    EXPECT_EQ(static_cast<uint8_t*>(GlobalLock(got))[3], 42);
    GlobalUnlock(got);
    EXPECT_EQ(GetClipboardData(CF_PALETTE), 0u);
    EXPECT_TRUE(EmptyClipboard());  // frees the block it owned
    EXPECT_EQ(GlobalSize(g), 0u);
    EXPECT_TRUE(CloseClipboard());

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalFree(h), h) << "a freed block is no longer known";
}
