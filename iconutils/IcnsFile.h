// Apple icon files (.icns): a chunked container of PNG images, with the packed 24-bit images
// and 8-bit masks of 16 and 32 pixels that older readers take.
#pragma once

#include <cstdint>
#include <vector>

#include "MultiSizeIcon.h"

namespace zintaro {

// The sizes an .icns file holds, smallest first.
inline constexpr int IcnsSizes[] = {16, 32, 64, 128, 256, 512, 1024};

// Images (each of a size in IcnsSizes, each size at most once) as an .icns file: for 16 and
// 32 the packed types is32/s8mk and il32/l8mk, then every PNG type that stands for one of
// the sizes given (icp4 16, icp5 32, ic07 128, ic08 256, ic09 512, ic10 1024, ic11 32, ic12
// 64, ic13 256, ic14 512); a PNG is encoded once for all the types of its size. Another size
// raises EInvalidGraphic.
std::vector<uint8_t> IcnsFileBytes(const std::vector<TIconImage>& Images);

// The run-length code of the packed types, one channel: a byte below 0x80 is followed by that
// many plus one bytes as they are; a byte B from 0x80 by one byte repeated B - 0x80 + 3 times.
std::vector<uint8_t> IcnsPackChannel(const uint8_t* Bytes, size_t Count, size_t Step);

}  // namespace zintaro
