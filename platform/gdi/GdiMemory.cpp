// Memory mappings (memfd + mmap), movable global blocks and the process-local clipboard.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "GdiObjects.h"
#include "SysUtils.h"

namespace zintaro {
namespace gdi {

MappingObject::~MappingObject()
{
    if (Fd >= 0) close(Fd);
}

namespace {

// Kept per view because the address handed out may lie inside the mapped pages, while munmap needs
// the original base and length.
struct View {
    void* Base;  // what mmap returned (page aligned)
    size_t Length;
};

// Like the object table, never destroyed, and guarded by its own lock for the same reason.
std::map<void*, View>& Views()
{
    static auto* v = new std::map<void*, View>;
    return *v;
}
std::mutex& ViewsLock()
{
    static auto* m = new std::mutex;
    return *m;
}

// Holds one handle per format and owns it: the handle is freed when replaced by another or when
// the clipboard is emptied.
struct Clipboard {
    bool Open = false;
    std::map<uint16_t, HANDLE> Data;
};

Clipboard& TheClipboard()
{
    static auto* c = new Clipboard;
    return *c;
}

void FreeClipboardData(uint16_t Format, HANDLE Data)
{
    // Palettes and bitmaps are drawing objects; data of other formats is taken to be a global
    // block.
    if (Format == CF_PALETTE || Format == CF_BITMAP)
        DeleteObject(Data);
    else
        GlobalFree(Data);
}

}  // namespace

void* MapShared(HANDLE Mapping, uint64_t Offset, uint64_t Size)
{
    MappingObject* m = Find<MappingObject>(Mapping);
    // Checking Offset first keeps m->Size - Offset from wrapping, and comparing Size with that
    // remainder avoids overflow in Offset + Size. A Size of 0 means everything from Offset on.
    if (!m || Offset > m->Size) return nullptr;
    if (Size == 0) Size = m->Size - Offset;
    if (Size == 0 || Size > m->Size - Offset) return nullptr;
    uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    // mmap accepts only page-aligned offsets, so the mapping starts earlier and the result is
    // moved forward. With 4096-byte pages, Offset 5000 and Size 100 map 1004 bytes from 4096 and
    // return base + 904.
    uint64_t start = Offset / page * page;
    size_t length = size_t(Size + (Offset - start));
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m->Fd, off_t(start));
    if (base == MAP_FAILED) return nullptr;
    void* view = static_cast<uint8_t*>(base) + (Offset - start);
    std::lock_guard Guard(ViewsLock());
    Views()[view] = View{base, length};
    return view;
}

}  // namespace gdi

using namespace gdi;

HANDLE CreateFileMappingAnon(uint64_t Size)
{
    if (Size == 0 || Size > MaxPixelBytes + (uint64_t(1) << 20)) return 0;
    int fd = memfd_create("zintaro-dib", MFD_CLOEXEC);
    if (fd < 0) return 0;
    auto m = std::make_unique<MappingObject>();
    m->Fd = fd;  // closed by the object from here on
    // A new memfd is empty, and touching mapped pages past its end would raise SIGBUS, so it gets
    // its length before any view can exist.
    if (ftruncate(fd, off_t(Size)) != 0) return 0;
    m->Size = Size;
    return AddObject(std::move(m));
}

void* MapViewOfFile(HANDLE Mapping, uint64_t Offset, uint64_t Size)
{
    return MapShared(Mapping, Offset, Size);
}

bool UnmapViewOfFile(void* View)
{
    void* Base = nullptr;
    size_t Length = 0;
    {
        std::lock_guard Guard(ViewsLock());
        auto it = Views().find(View);
        if (it == Views().end()) return false;
        Base = it->second.Base;
        Length = it->second.Length;
        // Erased before munmap: once unmapped, the address can be reused by another thread's
        // mapping, whose new entry a later erase would remove.
        Views().erase(it);
    }
    munmap(Base, Length);
    return true;
}

bool CloseHandle(HANDLE Handle)
{
    // A mapping stays readable through views still mapped, as the system's mappings do.
    if (!Find<MappingObject>(Handle) && !Find<GlobalObject>(Handle)) return false;
    return RemoveObject(Handle);
}

HGLOBAL GlobalAlloc(uint32_t Flags, uint64_t Bytes)
{
    if (Bytes > MaxPixelBytes + (uint64_t(1) << 20)) return 0;
    auto g = std::make_unique<GlobalObject>();
    // An empty request still allocates one byte, so GlobalLock has a real address to return while
    // GlobalSize reports 0.
    uint8_t* p = (Flags & GMEM_ZEROINIT) ? new (std::nothrow) uint8_t[Bytes ? Bytes : 1]()
                                         : new (std::nothrow) uint8_t[Bytes ? Bytes : 1];
    if (!p) return 0;
    g->Data.reset(p);
    g->Size = Bytes;
    return AddObject(std::move(g));
}

void* GlobalLock(HGLOBAL Mem)
{
    GlobalObject* g = Find<GlobalObject>(Mem);
    if (!g) return nullptr;
    // The lock is only a count; the block stays at the same address whether locked or not.
    ++g->Locks;
    return g->Data.get();
}

bool GlobalUnlock(HGLOBAL Mem)
{
    GlobalObject* g = Find<GlobalObject>(Mem);
    if (!g || g->Locks == 0) return false;
    return --g->Locks > 0;  // false once the block is no longer locked, as the system reports
}

uint64_t GlobalSize(HGLOBAL Mem)
{
    GlobalObject* g = Find<GlobalObject>(Mem);
    return g ? g->Size : 0;
}

HGLOBAL GlobalFree(HGLOBAL Mem)
{
    // Success returns 0 and failure returns the handle itself, the reverse of most calls here.
    if (!Find<GlobalObject>(Mem)) return Mem;
    RemoveObject(Mem);
    return 0;
}

bool OpenClipboard(uintptr_t /*Wnd*/)
{
    Clipboard& c = TheClipboard();
    if (c.Open) return false;
    c.Open = true;
    return true;
}

bool CloseClipboard()
{
    Clipboard& c = TheClipboard();
    if (!c.Open) return false;
    c.Open = false;
    return true;
}

bool EmptyClipboard()
{
    Clipboard& c = TheClipboard();
    if (!c.Open) return false;
    for (auto& [format, data] : c.Data) FreeClipboardData(format, data);
    c.Data.clear();
    return true;
}

HANDLE GetClipboardData(uint16_t Format)
{
    Clipboard& c = TheClipboard();
    if (!c.Open) return 0;
    auto it = c.Data.find(Format);
    // The clipboard still owns the returned handle, so the caller must not free it.
    return it == c.Data.end() ? 0 : it->second;
}

HANDLE SetClipboardData(uint16_t Format, HANDLE Data)
{
    Clipboard& c = TheClipboard();
    if (!c.Open || !Data) return 0;
    auto it = c.Data.find(Format);
    // Setting the same handle again must not free it, or the map would keep a dead handle. After
    // success the clipboard owns Data; when 0 is returned the caller still does.
    if (it != c.Data.end() && it->second != Data) FreeClipboardData(Format, it->second);
    c.Data[Format] = Data;
    return Data;
}

}  // namespace zintaro
