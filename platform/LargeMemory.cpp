#include "LargeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace zintaro {

namespace {

size_t PageRounded(size_t Bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (Bytes + page - 1) / page * page;
}

// Anonymous memory of Bytes bytes (rounded up to whole pages) starting on a 2 MiB boundary,
// so that each of its whole 2 MiB spans can be one huge page; null if the system refuses.
// The rounding stops at the page: a tail shorter than a huge page takes small pages rather
// than a huge one mostly unused.
void* MapAligned(size_t Bytes)
{
    const size_t length = PageRounded(Bytes), slack = HugePageBytes - size_t(sysconf(_SC_PAGESIZE));
    if (length > SIZE_MAX - slack) return nullptr;
    void* p = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = uintptr_t(p), end = start + length + slack;
    const uintptr_t from = (start + HugePageBytes - 1) / HugePageBytes * HugePageBytes, to = from + length;
    if (from > start) munmap(p, from - start);
    if (end > to) munmap(reinterpret_cast<void*>(to), end - to);
    return reinterpret_cast<void*>(from);
}

std::string FirstLine(const char* Path)
{
    std::ifstream f(Path);
    std::string line;
    std::getline(f, line);
    return line;
}

// The word of a setting's text in brackets, the one in force ("" if none).
std::string Chosen(const std::string& Text)
{
    const size_t open = Text.find('['), close = Text.find(']', open);
    return open == std::string::npos || close == std::string::npos ? ""
                                                                   : Text.substr(open + 1, close - open - 1);
}

// The kernel's count of huge pages given at page faults, or -1 where it cannot be read.
long HugePagesFaulted()
{
    std::ifstream f("/proc/vmstat");
    std::string name;
    long value;
    while (f >> name >> value)
        if (name == "thp_fault_alloc") return value;
    return -1;
}

// The count rises when this block's first page comes as a huge one. Another process's fault
// at the same moment raises it too, which errs only towards keeping the block.
bool FirstPageHugeByCount(void* Block)
{
    const long before = HugePagesFaulted();
    *static_cast<volatile uint8_t*>(Block) = 0;
    return before < 0 || HugePagesFaulted() > before;
}

THugePageSystem KernelSystem()
{
    const char* Dir = "/sys/kernel/mm/transparent_hugepage/";
    return THugePageSystem{
        HugePagesFromSetting(FirstLine((std::string(Dir) + "enabled").c_str()),
                             FirstLine((std::string(Dir) + "hugepages-2048kB/enabled").c_str())),
        [](void* Address, size_t Length, int Advice) { return madvise(Address, Length, Advice); },
        FirstPageHugeByCount};
}

struct TSystemChoice {
    std::mutex Lock;
    bool Replaced = false;
    THugePageSystem System;
};

TSystemChoice& Choice()
{
    static auto* c = new TSystemChoice;  // never destroyed: blocks may be freed at exit
    return *c;
}

}  // namespace

bool HugePagesFromSetting(const std::string& Enabled, const std::string& SizeEnabled)
{
    const std::string own = Chosen(SizeEnabled);
    const std::string word = own.empty() || own == "inherit" ? Chosen(Enabled) : own;
    return word == "always" || word == "madvise";
}

THugePageSystem HugePageSystem()
{
    static const THugePageSystem kernel = KernelSystem();
    TSystemChoice& c = Choice();
    std::lock_guard Guard(c.Lock);
    return c.Replaced ? c.System : kernel;
}

THugePageSystem SetHugePageSystem(const THugePageSystem& System)
{
    const THugePageSystem was = HugePageSystem();
    TSystemChoice& c = Choice();
    std::lock_guard Guard(c.Lock);
    c.System = System;
    c.Replaced = true;
    return was;
}

void* AllocateHugeBlock(size_t Bytes)
{
    if (HeapOnlyMemory || Bytes < HugePageBytes) return nullptr;
    const THugePageSystem system = HugePageSystem();
    if (!system.Available || !system.Advise) return nullptr;
    void* p = MapAligned(Bytes);
    if (p && (system.Advise(p, PageRounded(Bytes), MADV_HUGEPAGE) != 0 ||
              (system.FirstPageHuge && !system.FirstPageHuge(p)))) {
        munmap(p, PageRounded(Bytes));
        return nullptr;
    }
    return p;
}

void FreeHugeBlock(void* Block, size_t Bytes)
{
    if (Block) munmap(Block, PageRounded(Bytes));
}

void* AllocateLarge(size_t Bytes)
{
    void* p;
    if (!HeapOnlyMemory && Bytes >= HugePageBytes) {
        p = AllocateHugeBlock(Bytes);
        if (!p) p = MapAligned(Bytes);
    } else {
        p = std::malloc(Bytes ? Bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

void FreeLarge(void* Block, size_t Bytes) noexcept
{
    if (!HeapOnlyMemory && Bytes >= HugePageBytes)
        FreeHugeBlock(Block, Bytes);
    else
        std::free(Block);
}

}  // namespace zintaro
