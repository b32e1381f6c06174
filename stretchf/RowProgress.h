// Percentage reached after a row of a resampling loop (internal to the resampler).
#pragma once

#include <cstdint>

namespace zintaro {

// Row Row of Count rows: Row * 100 div (Count - 1), so the last row gives 100. A single row
// is the last one and gives 100 too.
inline int32_t RowPercent(int32_t Row, int32_t Count)
{
    if (Count <= 1) return 100;
    return int32_t(int64_t(Row) * 100 / (Count - 1));
}

}  // namespace zintaro
