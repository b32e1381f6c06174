/*
 * These tests pin down how a DIB object manages its storage: a TNkDIB points to a
 * reference-counted TNkInternalDIB, Assign shares that storage, and a change first gives the DIB a
 * private one. They read headers, pixels and palettes directly through InfosOf and RowOf, and
 * count OnChange calls to tell real changes from calls that do nothing. Palette handles are
 * followed through sharing, caching, takeover and deletion. Tests that break a storage on purpose
 * repair it before the object is destroyed.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <type_traits>

#include "NkDIBTestUtil.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// Runs F and returns the message of an exception of class E or derived from it. Another exception
// type passes through and fails the test, so callers check both class and text.
template <class E, class Fn>
std::string ErrorOf(Fn&& F)
{
    try {
        F();
    } catch (const E& e) {
        return e.what();
    }
    return "no error";
}

// Counts change notifications.
struct TChangeCounter {
    int Count = 0;
    explicit TChangeCounter(TNkDIB& Dib)
    {
        // The handler keeps the address of this counter, so the counter must not be copied or
        // moved, and the DIB must not change any more once the counter is gone. It also replaces a
        // handler set earlier.
        Dib.OnChange = [this](TObject*) { ++Count; };
    }
};

TEST(NkDIBObject, NewDIBIsOneBlackPixelOfEightBits)
{
    TNkDIB dib;
    EXPECT_EQ(dib.GetWidth(), 1);
    EXPECT_EQ(dib.GetHeight(), 1);
    EXPECT_EQ(dib.GetBitCount(), 8);
    EXPECT_EQ(dib.GetPaletteSize(), 256);
    EXPECT_EQ(dib.GetPixelFormat(), nkPf8Bit);
    EXPECT_TRUE(dib.GetUseFMO());
    EXPECT_FALSE(dib.GetEmpty());
    EXPECT_TRUE(dib.GetPaletteModified());
    EXPECT_EQ(dib.GetConvertMode(), nkCmLow);
    EXPECT_EQ(dib.GetMonoColor(), clWhite);
    EXPECT_EQ(dib.GetDrawMode(), nkDmNormal);
    const TNkDIBInfos& i = InfosOf(dib);
    EXPECT_NE(i.MappingHandle, 0u);
    // One 8-bit pixel needs one byte, but the row is padded to four.
    EXPECT_EQ(i.BitsSize, 4);
    EXPECT_EQ(i.Bits[0], 0);
    EXPECT_EQ(i.Header.biSize, 40u);
    EXPECT_EQ(i.Header.biXPelsPerMeter, 3780);
    // Zero is allowed for uncompressed images, whose size follows from width, height and bit
    // count; the true size is in BitsSize.
    EXPECT_EQ(i.Header.biSizeImage, 0u);
    for (const RGBQUAD& q : i.Palette) EXPECT_EQ(q.rgbRed | q.rgbGreen | q.rgbBlue, 0);
}

TEST(NkDIBObject, HeapStorageFollowsDefaultUseFMO)
{
    // The default is read when a DIB is constructed, so it is put back right after. Left at false,
    // it would also govern DIBs made later.
    DefaultUseFMO = false;
    TNkDIB dib;
    DefaultUseFMO = true;
    EXPECT_FALSE(dib.GetUseFMO());
    dib.SetWidth(7);  // a replacing storage keeps the DIB's setting
    EXPECT_FALSE(dib.GetUseFMO());
    EXPECT_EQ(InfosOf(dib).MappingHandle, 0u);
    // Conversion chains allocate and release their intermediate results on the heap too.
    dib.SetBitCount(24);
    // This width gives the run-length steps below real rows to code instead of a few pixels.
    dib.SetWidth(40);
    dib.SetPixelFormat(nkPf4BitRLE);
    dib.SetPixelFormat(nkPf8BitRLE);
    EXPECT_EQ(dib.GetPixelFormat(), nkPf8BitRLE);
    EXPECT_EQ(InfosOf(dib).MappingHandle, 0u);
    // This DIB is constructed while the default is true again. It still reports false at the end,
    // because Assign brings the setting along with the shared storage and the conversion keeps it.
    TNkDIB copy;
    copy.Assign(&dib);
    copy.SetPixelFormat(nkPf24Bit);
    EXPECT_FALSE(copy.GetUseFMO());
    // Converting the copy had to split the shared storage first; otherwise the source would have
    // become 24-bit as well.
    EXPECT_EQ(dib.GetPixelFormat(), nkPf8BitRLE);
}

TEST(NkDIBObject, AssignSharesUntilTheFirstChange)
{
    auto a = MakeDIB(4, 2, 8);
    // These values are written before Assign, straight into the storage, so they show later
    // whether the private copy took over pixels and colours.
    RowOf(*a, 0)[1] = 5;
    InfosOf(*a).Palette[3] = RGBQUAD{1, 2, 3, 0};
    a->SetPaletteSize(200);
    a->SetMonoColor(clRed);
    a->SetConvertMode(nkCmHigh);
    TNkDIB b;
    TChangeCounter changes(b);
    // The flag is cleared here so that finding it true after Assign proves that Assign set it.
    b.SetPaletteModified(false);
    b.Assign(a.get());
    // Both DIBs point to the same storage, counted twice; no pixels have been copied yet.
    EXPECT_EQ(b.InternalDIB, a->InternalDIB);
    EXPECT_EQ(a->InternalDIB->RefCount, 2);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(b.GetPaletteModified());
    EXPECT_EQ(b.GetMonoColor(), clRed);
    EXPECT_EQ(b.GetConvertMode(), nkCmHigh);

    // The first change to a shared DIB. It moves b to a storage of its own, and each of the two
    // counts ends at 1.
    b.SetPaletteSize(256);
    EXPECT_NE(b.InternalDIB, a->InternalDIB);
    EXPECT_EQ(a->InternalDIB->RefCount, 1);
    EXPECT_EQ(b.InternalDIB->RefCount, 1);
    EXPECT_EQ(a->GetPaletteSize(), 200);
    EXPECT_EQ(b.GetPaletteSize(), 256);
    // The copy has its own pixels and colours.
    EXPECT_NE(InfosOf(b).Bits, InfosOf(*a).Bits);
    EXPECT_EQ(RowOf(b, 0)[1], 5);
    // The write goes straight to memory, past any setter, so it would show up in a if the pixels
    // were still shared.
    RowOf(b, 0)[1] = 6;
    EXPECT_EQ(RowOf(*a, 0)[1], 5);
    // RGBQUAD is blue, green, red, so red is the 3 of {1, 2, 3}.
    EXPECT_EQ(InfosOf(b).Palette[3].rgbRed, 3);
}

// Sharing is counted by Assign only: a member-wise copy of either class would release the
// same storage twice, so neither can be copied.
static_assert(!std::is_copy_constructible_v<TNkDIB> && !std::is_copy_assignable_v<TNkDIB>);
static_assert(!std::is_copy_constructible_v<TNkInternalDIB> && !std::is_copy_assignable_v<TNkInternalDIB>);

// With a count of 1, releasing the own storage before taking the source's would destroy the very
// image being assigned. Nothing changes, so no notification is due either.
TEST(NkDIBObject, AssignToItselfChangesNothing)
{
    auto a = MakeDIB(3, 3, 24);
    TChangeCounter changes(*a);
    TNkInternalDIB* storage = a->InternalDIB;
    a->Assign(a.get());
    EXPECT_EQ(a->InternalDIB, storage);
    EXPECT_EQ(storage->RefCount, 1);
    EXPECT_EQ(changes.Count, 0);
}

// Assigning nullptr is a valid way to reset a DIB. It counts as one change and gives the same
// image as a new object: one pixel, 8 bits, 256 palette entries.
TEST(NkDIBObject, AssignOfNothingGivesTheDefaultImage)
{
    auto a = MakeDIB(3, 3, 24);
    TChangeCounter changes(*a);
    a->Assign(nullptr);
    EXPECT_EQ(a->GetWidth(), 1);
    EXPECT_EQ(a->GetPixelFormat(), nkPf8Bit);
    EXPECT_EQ(a->GetPaletteSize(), 256);
    EXPECT_EQ(changes.Count, 1);
}

TEST(NkDIBObject, AssignToAnotherDIBGoesThroughItsAssign)
{
    auto a = MakeDIB(3, 3, 24);
    TNkDIB b;
    // Entering from the source's side must end in the same sharing as a direct Assign, not in a
    // copy of the pixels.
    TPersistent::CallAssignTo(a.get(), &b);
    EXPECT_EQ(b.InternalDIB, a->InternalDIB);
}

TEST(NkDIBObject, SizeSettersReplaceTheImage)
{
    auto dib = MakeDIB(10, 10, 4);
    dib->SetPaletteSize(5);
    RowOf(*dib, 0)[0] = 0x12;
    TChangeCounter changes(*dib);
    TNkInternalDIB* storage = dib->InternalDIB;

    // Setting the current value must neither replace the storage nor notify, as the image would be
    // lost for nothing.
    dib->SetWidth(10);
    EXPECT_EQ(dib->InternalDIB, storage);
    EXPECT_EQ(changes.Count, 0);

    dib->SetWidth(12);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(dib->GetWidth(), 12);
    EXPECT_EQ(dib->GetBitCount(), 4);
    EXPECT_EQ(dib->GetPaletteSize(), 5);
    // A new size does not scale or crop the old picture. Bit count and palette size carry over,
    // but the pixels start at zero.
    EXPECT_EQ(RowOf(*dib, 0)[0], 0);
    // Twelve 4-bit pixels take 6 bytes, padded to 8, in each of 10 rows.
    EXPECT_EQ(InfosOf(*dib).BitsSize, 10 * 8);

    // A negative biHeight marks a top-down DIB. GetHeight returns the size without the sign, so
    // the direction has to be read from the header.
    dib->SetHeight(-10);
    EXPECT_EQ(dib->GetHeight(), 10);
    EXPECT_EQ(InfosOf(*dib).Header.biHeight, -10);
    dib->SetWidth(3);  // bottom-up again
    EXPECT_EQ(InfosOf(*dib).Header.biHeight, 10);

    dib->SetBitCount(24);
    // A new bit count also resets the palette size: none for 24 bits, and 2 for the single bit
    // below, although 5 had been set before.
    EXPECT_EQ(dib->GetPaletteSize(), 0);
    EXPECT_EQ(dib->GetPixelFormat(), nkPf24Bit);
    dib->SetBitCount(1);
    EXPECT_EQ(dib->GetPaletteSize(), 2);
    // Three 1-bit pixels fit in one byte, padded to 4, in each of 10 rows.
    EXPECT_EQ(InfosOf(*dib).BitsSize, 10 * 4);
}

TEST(NkDIBObject, InvalidArgumentsRaiseAndKeepTheImage)
{
    auto dib = MakeDIB(5, 6, 8);
    // Kept to show at the end that no failed call replaced the storage.
    TNkInternalDIB* storage = dib->InternalDIB;
    EXPECT_EQ(ErrorOf<ENkDIBInvalidDIBPara>([&] { dib->SetWidth(0); }), "TNkDIB.SetWidth: Invalid Width");
    EXPECT_EQ(ErrorOf<ENkDIBInvalidDIBPara>([&] { dib->SetHeight(0); }), "TNkDIB.SetWidth: Invalid Height");
    EXPECT_EQ(ErrorOf<ENkDIBInvalidDIBPara>([&] { dib->SetBitCount(16); }),
              "TNkDIB.SetBitCount: Invalid BitCount");
    // A palette image needs 1 to 256 entries. A 24-bit image may have none, which is why 0 is
    // accepted for tc further down and just the upper limit raises there.
    EXPECT_EQ(ErrorOf<ENkDIBPaletteIndexRange>([&] { dib->SetPaletteSize(0); }),
              "TNkDIB.SetPaletteSize: Palette Index is Out of Range 2");
    EXPECT_EQ(ErrorOf<ENkDIBPaletteIndexRange>([&] { dib->SetPaletteSize(257); }),
              "TNkDIB.SetPaletteSize: Palette Index is Out of Range 2");
    // An image too large for memory fails before anything is allocated.
    EXPECT_THROW(dib->SetWidth(1 << 30), EOutOfResources);
    EXPECT_EQ(dib->InternalDIB, storage);
    EXPECT_EQ(dib->GetWidth(), 5);

    auto tc = MakeDIB(2, 2, 24);
    tc->SetPaletteSize(0);
    EXPECT_EQ(tc->GetPaletteSize(), 0);
    EXPECT_EQ(ErrorOf<ENkDIBPaletteIndexRange>([&] { tc->SetPaletteSize(257); }),
              "TNkDIB.SetPaletteSize: Palette Index is Out of Range 1");

    // CreateDIB checks its arguments itself, in the order width, height, palette size, bits. The
    // first call fails on 257 entries, the second on a bit count of 16.
    TNkInternalDIB raw(false);
    raw.FreeDIB();
    EXPECT_EQ(ErrorOf<ENkDIBInvalidDIBPara>([&] { raw.CreateDIB(1, 1, 257, 8); }),
              "TNkInternalDIB.CreateDIB: Invalid Parameters");
    EXPECT_EQ(ErrorOf<ENkDIBInvalidDIBPara>([&] { raw.CreateDIB(1, 1, 0, 16); }),
              "TNkInternalDIB.CreateDIB: Invalid Parameters");
}

TEST(NkDIBObject, PaletteSizeKeepsWhatTheTableHeld)
{
    auto dib = MakeDIB(2, 2, 8);
    // Slot 220 lies beyond the 200 entries set next. Shrinking just lowers the count and clears
    // nothing, so the colour is there again once the size is back at 256.
    InfosOf(*dib).Palette[220] = RGBQUAD{9, 8, 7, 0};
    dib->SetPaletteSize(200);
    dib->SetPaletteModified(false);
    TChangeCounter changes(*dib);
    // The same size again is no change and sends no notification.
    dib->SetPaletteSize(200);
    EXPECT_EQ(changes.Count, 0);
    dib->SetPaletteSize(256);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(dib->GetPaletteModified());
    EXPECT_EQ(InfosOf(*dib).Palette[220].rgbRed, 7);
    // Zero in this header field means that every colour counts as important, which stays right for
    // whatever size is set.
    EXPECT_EQ(InfosOf(*dib).Header.biClrImportant, 0u);
}

TEST(NkDIBObject, GetPaletteFollowsTheDrawMode)
{
    auto dib = MakeDIB(2, 2, 24);
    // Without a colour table there is nothing to build a palette from, so the handle is 0 in
    // normal mode.
    EXPECT_EQ(dib->GetPalette(), 0u);

    dib->SetDrawMode(nkDmHalfTone);
    const HPALETTE halftone = dib->GetPalette();
    ASSERT_NE(halftone, 0u);
    PALETTEENTRY e[256];
    ASSERT_EQ(GetPaletteEntries(halftone, 0, 256, e), 215u);
    // Entry (i * 7 + j) * 5 + k: red level i, green level j, blue level k.
    EXPECT_EQ((std::array<int, 3>{e[(3 * 7 + 2) * 5 + 4].peRed, e[(3 * 7 + 2) * 5 + 4].peGreen,
                                  e[(3 * 7 + 2) * 5 + 4].peBlue}),
              (std::array<int, 3>{153, 85, 255}));
    // The last cube slot is white, (5 * 7 + 6) * 5 + 4 = 209; the slots from 210 on are the extra
    // colours.
    EXPECT_EQ(e[209].peRed + e[209].peGreen + e[209].peBlue, 3 * 255);
    EXPECT_EQ((std::array<int, 3>{e[211].peRed, e[211].peGreen, e[211].peBlue}),
              (std::array<int, 3>{128, 128, 0}));
    EXPECT_EQ(e[213].peBlue, 192);
    TNkDIB other;
    other.SetDrawMode(nkDmHalfTone);
    // The handle belongs to no single DIB, so a DIB must not delete it when it is destroyed or
    // changes its mode.
    EXPECT_EQ(other.GetPalette(), halftone);  // one palette for the whole unit

    dib->SetDrawMode(nkDmHalfToneBW);
    ASSERT_EQ(GetPaletteEntries(dib->GetPalette(), 0, 256, e), 2u);
    EXPECT_EQ(e[0].peRed + e[0].peGreen + e[0].peBlue, 0);
    EXPECT_EQ(e[1].peRed + e[1].peGreen + e[1].peBlue, 3 * 255);

    // Normal mode builds the palette from the colour table once and keeps it.
    auto pal = MakeDIB(2, 2, 4);
    // Blue comes first in RGBQUAD and red first in PALETTEENTRY, so the same colour reads 10, 20,
    // 30 below.
    InfosOf(*pal).Palette[1] = RGBQUAD{30, 20, 10, 0};
    const HPALETTE h = pal->GetPalette();
    ASSERT_EQ(GetPaletteEntries(h, 0, 256, e), 16u);
    EXPECT_EQ((std::array<int, 3>{e[1].peRed, e[1].peGreen, e[1].peBlue}), (std::array<int, 3>{10, 20, 30}));
    // The same handle comes back as long as the colour table is not changed through the DIB.
    EXPECT_EQ(pal->GetPalette(), h);
    pal->SetPaletteSize(3);  // the table changed: the handle is rebuilt
    EXPECT_EQ(GetPaletteEntries(pal->GetPalette(), 0, 256, e), 3u);
}

// Builds a GDI palette from the entries. LOGPALETTE ends in an array declared with one element, so
// the buffer is made larger to hold the rest. The caller owns the returned handle until it passes
// it on.
HPALETTE MakeTestPalette(std::initializer_list<PALETTEENTRY> Entries)
{
    std::vector<uint8_t> buf(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * Entries.size());
    auto* p = reinterpret_cast<LOGPALETTE*>(buf.data());
    // The version number that Windows requires in a LOGPALETTE.
    p->palVersion = 0x300;
    p->palNumEntries = uint16_t(Entries.size());
    std::copy(Entries.begin(), Entries.end(), p->palPalEntry);
    return CreatePalette(p);
}

TEST(NkDIBObject, SetPaletteTakesOverTheHandle)
{
    auto dib = MakeDIB(2, 2, 8);
    TNkDIB shared;
    shared.Assign(dib.get());
    // Both DIBs share one storage here, so this handle is cached for shared as well.
    const HPALETTE cached = dib->GetPalette();
    const HPALETTE mine = MakeTestPalette({{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}});
    TChangeCounter changes(*dib);
    // The DIB is shared, so it must get its own storage before its table changes. It then keeps
    // this very handle rather than a duplicate, and from here on the DIB owns it.
    dib->SetPalette(mine);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(dib->GetPaletteSize(), 3);
    EXPECT_EQ(dib->GetPalette(), mine);
    // Three entries were copied from the handle into the colour table, with red and blue swapped
    // into RGBQUAD order.
    EXPECT_EQ(InfosOf(*dib).Palette[2].rgbBlue, 90);
    EXPECT_EQ(InfosOf(*dib).Palette[2].rgbRed, 70);
    EXPECT_EQ(shared.GetPaletteSize(), 256);  // copied before the change
    EXPECT_EQ(shared.GetPalette(), cached);   // the shared storage kept its handle
    // DeleteObject succeeds just for a live handle, so the call doubles as a check. It also leaves
    // the storage of shared with a dead handle, which the last line of the test clears.
    EXPECT_TRUE(DeleteObject(cached));        // still alive: the copy did not delete it

    // Zero removes the colour table altogether, even from an 8-bit image, where SetPaletteSize(0)
    // raises.
    dib->SetPalette(0);
    EXPECT_EQ(dib->GetPaletteSize(), 0);
    EXPECT_EQ(dib->GetPalette(), 0u);
    // The failure is wanted: the DIB had taken the handle over and deleted it when its table was
    // removed.
    EXPECT_FALSE(DeleteObject(mine));  // deleted with the table

    EXPECT_EQ(ErrorOf<ENkDIBInvalidPalette>([&] { dib->SetPalette(HPALETTE(0xBAD)); }),
              "TNkDIB.SetPalette: Invalid Palette");
    // Without this, the storage would still hold a handle that no longer exists when it is
    // released.
    shared.InternalDIB->PaletteHandle = 0;  // deleted above
}

TEST(NkDIBObject, PixelFormatGetterRejectsInvalidStorage)
{
    // One combination of header fields that does not describe a valid image, with the expected
    // message. BI_RLE8 belongs to 8 bits and BI_RLE4 to 4 bits.
    struct TCase {
        int Bits;
        uint32_t Compression;
        const char* Message;
    };
    const TCase cases[] = {
        {8, BI_RLE4, "TNkInternalDIB.GetPixelFormat: Invalid DIB(8Bit)"},
        {8, BI_BITFIELDS, "TNkInternalDIB.GetPixelFormat: Invalid DIB(8Bit)"},
        {4, BI_RLE8, "TNkInternalDIB.GetPixelFormat: Invalid DIB(4Bit)"},
        {1, BI_RLE8, "TNkInternalDIB.GetPixelFormat: Invalid DIB(1Bit)"},
        {24, BI_RLE8, "TNkInternalDIB.GetPixelFormat: Invalid DIB(24Bit)"},
        {16, BI_RGB, "TNkInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)"},
    };
    TNkDIB dib;
    for (const TCase& c : cases) {
        // The header is overwritten in place, past the setters, because those would reject such
        // values or convert the image.
        InfosOf(dib).Header.biBitCount = uint16_t(c.Bits);
        InfosOf(dib).Header.biCompression = c.Compression;
        EXPECT_EQ(ErrorOf<ENkDIBInvalidDIB>([&] { dib.GetPixelFormat(); }), c.Message);
    }
    // The header is made valid again, so that the DIB is destroyed in the state in which it was
    // created.
    InfosOf(dib).Header.biBitCount = 8;
    InfosOf(dib).Header.biCompression = BI_RGB;
}

}  // namespace

namespace {

TEST(NkDIBObject, BrokenInvariantsFailTheirAssertions)
{
    auto a = MakeDIB(2, 2, 8);
    TNkDIB b;
    // The count is now 2. Both calls below alter the storage in place, which the other DIB would
    // see, so they insist on a count of 1.
    b.Assign(a.get());
    EXPECT_EQ(ErrorOf<EAssertionFailed>([&] { a->UpdatePaletteModified(); }),
              "TNkDIB.UpdatePaletteModified RefCount Must be 1");
    EXPECT_EQ(ErrorOf<EAssertionFailed>([&] { a->InternalDIB->UpdatePalette(); }),
              "TNkInternalDIB.UpdatePalette: RefCount Must be 1");

    // Every operation checks that the DIB holds a storage.
    TNkDIB empty;
    // This leaves the DIB without a storage, a state the operations below must detect before they
    // touch it.
    empty.ReleaseInternalDIB();
    TNkDIB other;
    TMemoryStream stream;
    // These three stay unset: the assertion fires before SaveToClipboardFormat gets to fill them.
    uint16_t format;
    HANDLE data;
    HPALETTE pal;
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { empty.Assign(&other); }, "TNkDIB.Assign: InternalDIB Should not be Nil"},
        {[&] { TPersistent::CallAssignTo(&empty, &other); },
         "TNkDIB.AssignTo: InternalDIB Should not be Nil"},
        {[&] { empty.SaveToStream(&stream); }, "TNkDIB.SaveToStream: InternalDIB Should not be Nil"},
        {[&] { empty.SaveToClipboardFormat(format, data, pal); },
         "TNkDIB.SaveToClipboardFormat: InternalDIB Should not be Nil"},
        {[&] { empty.GetEmpty(); }, "TNkDIB.GetEmpty: InternalDIB Should not be Nil"},
        {[&] { empty.GetHeight(); }, "TNkDIB.GetHeight: InternalDIB Should not be Nil"},
        {[&] { empty.GetWidth(); }, "TNkDIB.GetWidth: InternalDIB Should not be Nil"},
        {[&] { empty.SetWidth(3); }, "TNkDIB.SetWidth: InternalDIB Should not be Nil"},
        {[&] { empty.SetHeight(3); }, "TNkDIB.SetWidth: InternalDIB Should not be Nil"},
        {[&] { empty.SetBitCount(4); }, "TNkDIB.SetBitCount: InternalDIB Should not be Nil"},
        {[&] { empty.GetBitCount(); }, "TNkDIB.GetBitCount: InternalDIB Should not be Nil"},
        {[&] { empty.GetPalette(); }, "TNkDIB.GetPalette: InternalDIB Should not be Nil"},
        {[&] { empty.GetPaletteSize(); }, "TNkDIB.GetPalette: InternalDIB Should not be Nil"},
        {[&] { empty.SetPalette(0); }, "TNkDIB.SetPalette: InternalDIB Should not be Nil"},
        {[&] { empty.SetPaletteSize(2); }, "TNkDIB.SetPaletteSize: InternalDIB Should not be Nil"},
        {[&] { empty.UniqueDIB(); }, "TNkDIB.UniqueDIB: InternalDIB Should not be Nil"},
        {[&] { empty.GetUseFMO(); }, "TNkDIB.GetUseFMO: InternalDIB Should not be Nil"},
        {[&] { empty.ReleaseInternalDIB(); }, "TNKDIB.ReleaseInternalDIB: InternalDIB should not be Nil"},
    };
    // A failed assertion leaves empty as it was, so the same object serves the whole table, in any
    // order.
    for (const auto& [operation, message] : cases) EXPECT_EQ(ErrorOf<EAssertionFailed>(operation), message);
    // Releasing a DIB without storage raises, as the last case shows, so empty gets one back
    // before it goes out of scope.
    empty.InternalDIB = new TNkInternalDIB(false);  // owned by empty from here on
}

}  // namespace
