// The rows of a resampling pass split between the calling thread and a second one: the passes
// are bound by memory loads, and one core alone does not draw what the memory can give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zintaro {

// Below this many bytes read by a pass, one thread is kept. Waking a second thread costs 10-25 us
// (more when it must wait for a busy core) and saves half the row work only while a core is
// free: at this size that cost stays within a few percent of the pass.
inline constexpr size_t TwoThreadBytes = size_t(4) << 20;

// Runs Row(r) for every r in [0, Count) and Done(r) after it, Done always on the calling thread
// and in order of r (an empty Done is not called). When Bytes, what the rows read in all, is
// enough (see SetRowThreads) and two threads are allowed, a spare thread (see SpareThreads.h)
// shares the rows with the calling thread, band by band. Row must then only touch memory of
// its own row: addresses are taken beforehand, since asking a bitmap for a row can change the
// bitmap. An exception from Row on either thread stops both; once both have stopped it is
// raised here (the calling thread's if both failed).
void ForEachRow(int32_t Count, size_t Bytes, const std::function<void(int32_t)>& Row,
                const std::function<void(int32_t)>& Done);

// The most threads ForEachRow uses, 1 or 2 (never more than the cores this process may run
// on), and the fewest bytes a pass must read to use two. The defaults: 2 and TwoThreadBytes.
void SetRowThreads(int32_t Threads, size_t MinBytes = TwoThreadBytes);

}  // namespace zintaro
