// Memory for pictures and the other large buffers of a decode, on transparent huge pages.
// Writing a picture into new memory costs a fault per page; with 2 MiB pages instead of 4 KiB
// ones there are 512 times fewer, and reading it back misses the address cache less often.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zintaro {

// The size of a huge page, and the least a block must hold to be given them.
inline constexpr size_t HugePageBytes = size_t(2) << 20;

// Under AddressSanitizer large blocks stay on the heap, where a write past their end is caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool HeapOnlyMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool HeapOnlyMemory = true;
#else
inline constexpr bool HeapOnlyMemory = false;
#endif
#else
inline constexpr bool HeapOnlyMemory = false;
#endif

// What the system gives: whether a program that asks gets huge pages, and the call that asks
// (madvise, or a stand-in that tests put there).
struct THugePageSystem {
    bool Available = false;
    int (*Advise)(void* Address, size_t Length, int Advice) = nullptr;
    // Writes the first byte of a block just advised and tells whether a huge page came for it:
    // a kernel may take the advice and still give small pages (its memory too fragmented, or
    // huge pages turned off for the process). Null takes it that one did.
    bool (*FirstPageHuge)(void* Block) = nullptr;
};

// Whether the kernel's settings let a program have huge pages by asking: the text of
// transparent_hugepage/enabled ("always [madvise] never") and of the 2 MiB size's own
// setting (empty where the kernel has none; "[inherit]" defers to the first).
bool HugePagesFromSetting(const std::string& Enabled, const std::string& SizeEnabled);
// The system's answer (its settings, read once) unless SetHugePageSystem replaced it.
THugePageSystem HugePageSystem();
// Replaces what the allocation functions below go by, and returns what it was.
THugePageSystem SetHugePageSystem(const THugePageSystem& System);

// Zeroed anonymous memory of Bytes bytes (HugePageBytes or more) starting on a 2 MiB
// boundary and asked for huge pages; null when the system has none to give, refuses the
// request, gives small pages for it, or the heap is to be used (HeapOnlyMemory). Freed by
// FreeHugeBlock(Block, Bytes).
void* AllocateHugeBlock(size_t Bytes);
void FreeHugeBlock(void* Block, size_t Bytes);

// A buffer of Bytes bytes (contents undefined): a huge-page block when it is large enough and
// the system gives one, anonymous memory from the system when it is large enough but does
// not, the heap otherwise. Raises std::bad_alloc. Freed by FreeLarge(Block, Bytes).
void* AllocateLarge(size_t Bytes);
void FreeLarge(void* Block, size_t Bytes) noexcept;

// An allocator for the large vectors of a decode. Elements are left uninitialised by
// resize(n), as the decoders write every one before reading it: zeroing would touch the
// memory once more for nothing.
template <class T>
struct TLargeAllocator {
    using value_type = T;
    TLargeAllocator() = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t N)
    {
        if (N > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLarge(N * sizeof(T)));
    }
    void deallocate(T* P, size_t N) noexcept { FreeLarge(P, N * sizeof(T)); }
    template <class U, class... Args>
    void construct(U* P, Args&&... A)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(P)) U;
        else
            ::new (static_cast<void*>(P)) U(std::forward<Args>(A)...);
    }
    template <class U>
    bool operator==(const TLargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using TLargeVector = std::vector<T, TLargeAllocator<T>>;

}  // namespace zintaro
