// The object table, palettes, bitmaps and device contexts.
#include "GdiObjects.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "LargeMemory.h"
#include "RowThreads.h"
#include "SysUtils.h"

namespace zintaro {
namespace gdi {

namespace {

// Handles are never reused, so a stale handle can only miss, never hit another object.
// Pictures are also decoded away from the user-interface thread (file previews), so every
// thread's bitmaps live in this table: the lock guards the table, not the objects, each of
// which stays with the thread that made it.
struct Table {
    std::mutex Lock;
    std::unordered_map<uintptr_t, std::unique_ptr<Object>> Objects;
    uintptr_t Next = 0x1000;
};

// Never destroyed: graphics held in static storage may free their handles after the
// table's own destruction would have run.
Table& TheTable()
{
    static Table* t = new Table;
    return *t;
}

}  // namespace

uintptr_t AddObject(std::unique_ptr<Object> Obj)
{
    Table& t = TheTable();
    std::lock_guard Guard(t.Lock);
    uintptr_t h = t.Next++;
    t.Objects.emplace(h, std::move(Obj));
    return h;
}

Object* FindObject(uintptr_t Handle)
{
    if (!Handle) return nullptr;
    Table& t = TheTable();
    std::lock_guard Guard(t.Lock);
    auto it = t.Objects.find(Handle);
    return it == t.Objects.end() ? nullptr : it->second.get();
}

bool RemoveObject(uintptr_t Handle)
{
    Table& t = TheTable();
    std::unique_ptr<Object> obj;
    {
        std::lock_guard Guard(t.Lock);
        auto it = t.Objects.find(Handle);
        if (!Handle || it == t.Objects.end() || it->second->Stock) return false;
        obj = std::move(it->second);
        t.Objects.erase(it);
    }
    return true;  // obj is destroyed here, outside the lock (its destructor may free handles)
}

PixelFile::~PixelFile()
{
    close(Fd);
}

BitmapObject::~BitmapObject()
{
    std::free(Owned);
    if (HugeBytes) FreeHugeBlock(S.Bits, HugeBytes);
    if (View) UnmapViewOfFile(View);
    if (File) munmap(S.Bits, FileLength);
}

namespace {

// Below this size a copy of the pixels costs less than the mappings would.
constexpr uint64_t FileBackedBytes = uint64_t(1) << 20;

// Maps Size bytes of File (shared or private) into B; false if the system refuses.
bool MapPixelFile(BitmapObject& B, std::shared_ptr<PixelFile> File, size_t Size, bool Private)
{
    void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, Private ? MAP_PRIVATE : MAP_SHARED, File->Fd, 0);
    if (p == MAP_FAILED) return false;
    B.S.Bits = static_cast<uint8_t*>(p);
    B.File = std::move(File);
    B.FileLength = Size;
    B.FilePrivate = Private;
    return true;
}

// Zeroed pixel memory for B. A large bitmap gets huge pages where the system gives them: it
// is written at a fraction of the cost of small pages, and a copy of it is a whole copy
// made at memory speed. Where it does not, a memory file, whose copies share its pages until
// either side writes one (small pages cost too much to copy a picture whole). The heap
// otherwise, or when the system has no file to give (out of descriptors, a file size limit).
void AllocatePixels(BitmapObject& B, uint64_t Size)
{
    if (void* p = AllocateHugeBlock(size_t(Size))) {
        B.S.Bits = static_cast<uint8_t*>(p);
        B.HugeBytes = size_t(Size);
        return;
    }
    if (!HeapOnlyMemory && Size >= FileBackedBytes) {
        rlimit Limit{};
        const int Fd = getrlimit(RLIMIT_FSIZE, &Limit) == 0 &&
                               (Limit.rlim_cur == RLIM_INFINITY || Limit.rlim_cur >= Size)
                           ? memfd_create("zintaro-bitmap", MFD_CLOEXEC)
                           : -1;
        if (Fd >= 0) {
            auto File = std::make_shared<PixelFile>(Fd);
            if (ftruncate(Fd, off_t(Size)) == 0 && MapPixelFile(B, std::move(File), size_t(Size), false))
                return;
        }
    }
    B.Owned = static_cast<uint8_t*>(std::calloc(Size, 1));
    if (!B.Owned) throw EOutOfMemory(Tr(SOutOfMemory));
    B.S.Bits = B.Owned;
}

}  // namespace

HPALETTE StockPalette()
{
    static HPALETTE h = [] {
        auto p = std::make_unique<PaletteObject>();
        for (const RGBQUAD& q : DefaultColors(4))
            p->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        p->Stock = true;
        return AddObject(std::move(p));
    }();
    return h;
}

HBITMAP StockBitmap()
{
    static HBITMAP h = [] {
        HBITMAP b = NewBitmap(1, 1, 1, nullptr, DefaultColors(1), true);
        Find<BitmapObject>(b)->Stock = true;
        return b;
    }();
    return h;
}

HBITMAP NewBitmap(int Width, int Height, int BitCount, const uint32_t* Masks,
                  const std::vector<RGBQUAD>& Colors, bool DeviceDependent)
{
    uint64_t size = CheckedImageSize(Width, Height, BitCount);
    auto b = std::make_unique<BitmapObject>();
    AllocatePixels(*b, size);
    Surface& s = b->S;
    s.Width = Width;
    s.Height = Height;
    s.BitCount = BitCount;
    if (BitCount == 16) std::memcpy(s.Masks, Masks ? Masks : Masks555, sizeof s.Masks);
    if (BitCount <= 8) s.Colors = Colors;
    s.Stride = size_t(CheckedStride(Width, BitCount));
    b->DeviceDependent = DeviceDependent;
    return AddObject(std::move(b));
}

void PrepareToWrite(uint8_t* Bits, size_t Bytes)
{
    if (Bytes >= PrepareMinBytes) MakePresent(Bits, Bytes);
}

void MakePresent(uint8_t* Bits, size_t Bytes)
{
    // Whole pages inside the range only: the pages at its ends may hold other data.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(Bits) + page - 1) / page * page,
                    to = (uintptr_t(Bits) + Bytes) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

HBITMAP CopyBitmap(HBITMAP Bmp)
{
    BitmapObject* from = Find<BitmapObject>(Bmp);
    if (!from) return 0;
    auto b = std::make_unique<BitmapObject>();
    b->S = from->S;
    b->DeviceDependent = from->DeviceDependent;
    // A file already mapped privately may hold pages of its own that the file lacks.
    if (from->File && !from->FilePrivate && MapPixelFile(*b, from->File, from->FileLength, true)) {
        // The file stops changing once its first owner maps it privately too: a private
        // mapping of it, with the same contents, takes the place of the shared one.
        void* p = mmap(nullptr, from->FileLength, PROT_READ | PROT_WRITE, MAP_PRIVATE, from->File->Fd, 0);
        if (p != MAP_FAILED && mremap(p, from->FileLength, from->FileLength, MREMAP_MAYMOVE | MREMAP_FIXED,
                                      from->S.Bits) != MAP_FAILED) {
            from->FilePrivate = true;
            return AddObject(std::move(b));
        }
        if (p != MAP_FAILED) munmap(p, from->FileLength);
        munmap(b->S.Bits, b->FileLength);
        b->File.reset();
    }
    const size_t size = from->S.Stride * size_t(from->S.Height);
    AllocatePixels(*b, size);
    // Huge pages fault in a few hundred times: making them present first would only add a pass.
    if (!b->HugeBytes) PrepareToWrite(b->S.Bits, size);
    // A whole picture copied by one core leaves half of what the memory gives unused.
    constexpr size_t Chunk = size_t(1) << 20;
    uint8_t* const to = b->S.Bits;
    const uint8_t* const source = from->S.Bits;
    ForEachRow(int32_t((size + Chunk - 1) / Chunk), size,
               [&](int32_t c) {
                   const size_t at = size_t(c) * Chunk;
                   std::memcpy(to + at, source + at, std::min(Chunk, size - at));
               },
               {});
    return AddObject(std::move(b));
}

Surface* BitmapSurface(HBITMAP Bmp)
{
    BitmapObject* b = Find<BitmapObject>(Bmp);
    return b ? &b->S : nullptr;
}

Surface* DCSurface(HDC DC)
{
    // The stock bitmap of a fresh memory DC is shared by all of them: nothing draws there.
    DCObject* d = Find<DCObject>(DC);
    return d && d->Bitmap != StockBitmap() ? BitmapSurface(d->Bitmap) : nullptr;
}

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE Pal)
{
    PaletteObject* p = Find<PaletteObject>(Pal);
    return p ? p->Entries : std::vector<PALETTEENTRY>();
}

HPALETTE NewPalette(const std::vector<RGBQUAD>& Colors)
{
    if (Colors.empty()) return 0;
    auto p = std::make_unique<PaletteObject>();
    for (const RGBQUAD& q : Colors) p->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    return AddObject(std::move(p));
}

}  // namespace gdi

using namespace gdi;

HPALETTE CreatePalette(const LOGPALETTE* Pal)
{
    if (!Pal || Pal->palVersion != 0x300 || Pal->palNumEntries == 0) return 0;
    auto p = std::make_unique<PaletteObject>();
    p->Entries.assign(Pal->palPalEntry, Pal->palPalEntry + Pal->palNumEntries);
    return AddObject(std::move(p));
}

uint32_t GetPaletteEntries(HPALETTE Pal, uint32_t Start, uint32_t Count, PALETTEENTRY* Entries)
{
    PaletteObject* p = Find<PaletteObject>(Pal);
    if (!p) return 0;
    if (!Entries) return uint32_t(p->Entries.size());
    if (Start >= p->Entries.size()) return 0;
    uint32_t n = std::min<uint32_t>(Count, uint32_t(p->Entries.size()) - Start);
    std::memcpy(Entries, p->Entries.data() + Start, n * sizeof(PALETTEENTRY));
    return n;
}

uint32_t GetNearestPaletteIndex(HPALETTE Pal, COLORREF Color)
{
    PaletteObject* p = Find<PaletteObject>(Pal);
    if (!p) return uint32_t(-1);  // CLR_INVALID
    return NearestIndex(p->Entries.data(), p->Entries.size(), ColorRefToRgb(Color));
}

HPALETTE CopyPalette(HPALETTE Pal)
{
    PaletteObject* p = Find<PaletteObject>(Pal);
    if (!p) return 0;
    auto c = std::make_unique<PaletteObject>();
    c->Entries = p->Entries;
    return AddObject(std::move(c));
}

bool DeleteObject(HGDIOBJ Obj)
{
    if (!Find<PaletteObject>(Obj) && !Find<BitmapObject>(Obj)) return false;
    return RemoveObject(Obj);
}

int GetObject(HGDIOBJ Obj, int Size, void* Out)
{
    if (BitmapObject* b = Find<BitmapObject>(Obj)) {
        if (Size < int(sizeof(BITMAP)) || !Out) return 0;
        BITMAP bm{};
        bm.bmWidth = b->S.Width;
        bm.bmHeight = b->S.Height;
        bm.bmWidthBytes = int32_t(b->S.Stride);
        bm.bmPlanes = 1;
        bm.bmBitsPixel = uint16_t(b->S.BitCount);
        bm.bmBits = b->Section ? b->S.Bits : nullptr;
        std::memcpy(Out, &bm, sizeof bm);
        return int(sizeof bm);
    }
    if (PaletteObject* p = Find<PaletteObject>(Obj)) {
        if (Size < int(sizeof(uint16_t)) || !Out) return 0;
        uint16_t n = uint16_t(p->Entries.size());
        std::memcpy(Out, &n, sizeof n);
        return int(sizeof n);
    }
    return 0;
}

HBITMAP CreateCompatibleBitmap(HDC /*DC*/, int Width, int Height)
{
    try {
        return NewBitmap(Width, Height, 32, nullptr, {}, true);
    } catch (const Exception&) {
        return 0;
    }
}

static HDC NewDC(bool Screen)
{
    auto d = std::make_unique<DCObject>();
    d->Screen = Screen;
    d->Bitmap = Screen ? 0 : StockBitmap();
    d->Palette = StockPalette();
    return AddObject(std::move(d));
}

HDC GetDC(uintptr_t /*Wnd*/)
{
    return NewDC(true);
}

int ReleaseDC(uintptr_t /*Wnd*/, HDC DC)
{
    DCObject* d = Find<DCObject>(DC);
    return d && d->Screen && RemoveObject(DC) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC /*DC*/)
{
    return NewDC(false);
}

bool DeleteDC(HDC DC)
{
    DCObject* d = Find<DCObject>(DC);
    return d && !d->Screen && RemoveObject(DC);
}

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Obj)
{
    DCObject* d = Find<DCObject>(DC);
    if (!d || d->Screen || !Find<BitmapObject>(Obj)) return 0;
    HGDIOBJ old = d->Bitmap;
    d->Bitmap = Obj;
    return old;
}

HPALETTE SelectPalette(HDC DC, HPALETTE Pal, bool /*ForceBackground*/)
{
    DCObject* d = Find<DCObject>(DC);
    if (!d || !Find<PaletteObject>(Pal)) return 0;
    HPALETTE old = d->Palette;
    d->Palette = Pal;
    return old;
}

uint32_t RealizePalette(HDC DC)
{
    DCObject* d = Find<DCObject>(DC);
    if (!d) return uint32_t(-1);  // GDI_ERROR
    // A true-colour display maps every entry without changing the system palette.
    PaletteObject* p = Find<PaletteObject>(d->Palette);
    return p ? uint32_t(p->Entries.size()) : 0;
}

int SetStretchBltMode(HDC DC, int Mode)
{
    DCObject* d = Find<DCObject>(DC);
    if (!d || Mode < BLACKONWHITE || Mode > HALFTONE) return 0;
    int old = d->StretchMode;
    d->StretchMode = Mode;
    return old;
}

int GetStretchBltMode(HDC DC)
{
    DCObject* d = Find<DCObject>(DC);
    return d ? d->StretchMode : 0;
}

int GetDeviceCaps(HDC DC, int Index)
{
    if (!Find<DCObject>(DC)) return 0;
    switch (Index) {
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case RASTERCAPS:
            return 0;  // true colour: no RC_PALETTE
        default:
            return 0;
    }
}

}  // namespace zintaro
