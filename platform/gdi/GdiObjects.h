// Inside the GDI-like layer: the table of objects behind the handles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GdiSurface.h"

namespace zintaro::gdi {

struct Object {
    virtual ~Object() = default;
    bool Stock = false;  // shared default objects, never deleted
};

struct PaletteObject : Object {
    std::vector<PALETTEENTRY> Entries;
};

// A memory file holding the pixels of a large bitmap and of its copies.
struct PixelFile {
    explicit PixelFile(int AFd) : Fd(AFd) {}
    PixelFile(const PixelFile&) = delete;
    PixelFile& operator=(const PixelFile&) = delete;
    ~PixelFile();
    int Fd;
};

struct BitmapObject : Object {
    ~BitmapObject() override;
    Surface S;
    bool DeviceDependent = false;
    bool Section = false;      // made by CreateDIBSection: GetObject reports its bits
    void* View = nullptr;      // view of a mapping (DIB section over a mapping)
    uint8_t* Owned = nullptr;  // calloc'd pixel memory
    size_t HugeBytes = 0;      // or a huge-page block of this many bytes (large bitmaps)
    // Or pixels mapped from File (large bitmaps where huge pages are not to be had): shared
    // while only this bitmap writes the file, private once a copy maps it too (see CopyBitmap).
    std::shared_ptr<PixelFile> File;
    size_t FileLength = 0;
    bool FilePrivate = false;
};

struct DCObject : Object {
    HBITMAP Bitmap = 0;
    HPALETTE Palette = 0;
    int StretchMode = BLACKONWHITE;
    bool Screen = false;
};

struct MappingObject : Object {
    ~MappingObject() override;
    int Fd = -1;
    uint64_t Size = 0;
};

struct GlobalObject : Object {
    std::unique_ptr<uint8_t[]> Data;
    uint64_t Size = 0;
    int Locks = 0;
};

uintptr_t AddObject(std::unique_ptr<Object> Obj);
Object* FindObject(uintptr_t Handle);
bool RemoveObject(uintptr_t Handle);  // destroys it; false for 0, stock or unknown handles

template <class T>
T* Find(uintptr_t Handle)
{
    return dynamic_cast<T*>(FindObject(Handle));
}

// Maps a writable shared view of a mapping (Size 0: up to its end); null on failure.
// UnmapViewOfFile releases it.
void* MapShared(HANDLE Mapping, uint64_t Offset, uint64_t Size);

HPALETTE StockPalette();  // the palette a new device context starts with
HBITMAP StockBitmap();    // the 1x1 bitmap a new memory device context starts with

}  // namespace zintaro::gdi
