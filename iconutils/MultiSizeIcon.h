// Icons with several sizes of one square picture, 32 bits per pixel with alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"

namespace zintaro {

// The sizes a multi-size icon holds, smallest first.
inline constexpr int MultiSizeIconSizes[] = {16, 24, 32, 48, 64, 256};

// One image of such an icon: Size x Size pixels, top row first, 4 bytes each in the order
// blue, green, red, alpha (0 transparent, 255 opaque), colour not multiplied by alpha.
struct TIconImage {
    int Size = 0;
    std::vector<uint8_t> Pixels;
};

// Resamples Square (24 bits per pixel) to each of Sizes by area averaging. Alpha, when given,
// is a 24-bit bitmap of Square's size whose blue channel holds each pixel's alpha; without it
// every pixel is opaque. Colour and alpha are averaged each on its own (colour is not weighted
// by alpha: in 8 bits that would lose the colour of nearly transparent pixels); wholly
// transparent pixels are written black. Sizes lie in 1..256.
std::vector<TIconImage> MakeIconImages(TBitmap* Square, TBitmap* Alpha, const std::vector<int>& Sizes);

// Writes Images as one icon file, in the given order: an image of 256 as a PNG (written by
// TGLDPNG, colour type RGBA), smaller ones as 32-bit bitmaps with their AND mask set where
// alpha is 0. An existing file is replaced.
void SaveMultiSizeIconFile(const std::vector<TIconImage>& Images, const std::string& FileName);

}  // namespace zintaro
