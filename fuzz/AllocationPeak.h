// The memory a fuzzed open holds at its peak, judged against the input's bytes: a file may
// cost memory in proportion to its bytes, never to what its header claims. libFuzzer's own
// limits miss such files, as fuzzers try small inputs and a decoder's untouched blocks take
// no resident memory. Under AddressSanitizer every block counts (the libraries' too), read
// from its allocator at each allocation; elsewhere nothing is judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define ZINTARO_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTARO_FUZZ_ASAN 1
#endif
#endif

#ifdef ZINTARO_FUZZ_ASAN
#include <sanitizer/allocator_interface.h>

#include <atomic>
#endif

namespace zintaro::fuzz {

// Any file may claim a picture of 4 megapixels; beyond, a byte may carry at most 2^17 pixels
// (the densest codes the readers accept); a pixel costs at most 16 bytes in the open's
// buffers (bitmap, mask and the decoders' own); and nothing passes the 1 GiB guard of one
// image by more than the decoders' small buffers.
inline uint64_t AllowedPeakBytes(size_t InputSize)
{
    constexpr uint64_t Free = (uint64_t(1) << 22) * 16, PerByte = (uint64_t(1) << 17) * 16;
    constexpr uint64_t Ceiling = (uint64_t(1) << 30) + (uint64_t(64) << 20);
    return InputSize >= (Ceiling - Free) / PerByte ? Ceiling : Free + uint64_t(InputSize) * PerByte;
}

#ifdef ZINTARO_FUZZ_ASAN
inline std::atomic<size_t> PeakAllocated{0};

inline void OnAllocation(const volatile void*, size_t)
{
    const size_t Now = __sanitizer_get_current_allocated_bytes();
    size_t Peak = PeakAllocated.load(std::memory_order_relaxed);
    while (Now > Peak && !PeakAllocated.compare_exchange_weak(Peak, Now, std::memory_order_relaxed)) {
    }
}

inline void OnFree(const volatile void*) {}
#endif

// Measures from its making to its end; aborts there when the peak passed what the input's
// bytes allow.
class TAllocationPeak {
public:
    explicit TAllocationPeak(size_t InputSize) : FInputSize(InputSize)
    {
#ifdef ZINTARO_FUZZ_ASAN
        static const bool Installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
        (void)Installed;
        FBase = __sanitizer_get_current_allocated_bytes();
        PeakAllocated.store(FBase, std::memory_order_relaxed);
#endif
    }
    ~TAllocationPeak()
    {
#ifdef ZINTARO_FUZZ_ASAN
        const uint64_t Used = PeakAllocated.load(std::memory_order_relaxed) - FBase;
        if (Used > AllowedPeakBytes(FInputSize)) {
            std::fprintf(stderr, "%zu bytes of input held %llu bytes at once (at most %llu allowed)\n", FInputSize,
                         static_cast<unsigned long long>(Used),
                         static_cast<unsigned long long>(AllowedPeakBytes(FInputSize)));
            std::abort();
        }
#endif
    }
    TAllocationPeak(const TAllocationPeak&) = delete;
    TAllocationPeak& operator=(const TAllocationPeak&) = delete;

private:
    size_t FInputSize;
#ifdef ZINTARO_FUZZ_ASAN
    size_t FBase = 0;
#endif
};

}  // namespace zintaro::fuzz
