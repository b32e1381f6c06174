// Icons with several sizes of one square picture, 32 bits per pixel with alpha: the images
// and the .ico file that holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"

namespace zintaro {

// The sizes a multi-size icon holds, smallest first.
inline constexpr int MultiSizeIconSizes[] = {16, 24, 32, 48, 64, 256};
// The largest image MakeIconImages makes.
inline constexpr int MaxIconImageSize = 1024;
// Sizes up to this one are sharpened when sharpening is asked for.
inline constexpr int MaxSharpenedSize = 48;
inline constexpr int MaxIconMargin = 25;

// One image of such an icon: Size x Size pixels, top row first, 4 bytes each in the order
// blue, green, red, alpha (0 transparent, 255 opaque), colour not multiplied by alpha.
struct TIconImage {
    int Size = 0;
    std::vector<uint8_t> Pixels;
};

// How the images are made beyond resampling.
struct TIconImageOptions {
    // False: every pixel laid on Background, so the images are opaque.
    bool Transparent = true;
    TColor Background = clWhite;
    // Transparent padding on each side, in percent of the side (0 to MaxIconMargin).
    int Margin = 0;
    // An unsharp mask after the area average, on sizes up to MaxSharpenedSize.
    bool Sharpen = false;
    // Sizes larger than the square are enlarged by nearest neighbour rather than bilinearly.
    bool Nearest = false;
};

// Resamples Square (24 bits per pixel) to each of Sizes. Alpha, when given, is a 24-bit bitmap
// of Square's size whose blue channel holds each pixel's alpha; without it every pixel is
// opaque. Smaller sizes are area averaged from the whole square, colour and alpha each on its
// own (colour is not weighted by alpha: in 8 bits that would lose the colour of nearly
// transparent pixels); larger ones are enlarged as Options say. Wholly transparent pixels are
// written black. Sizes lie in 1..MaxIconImageSize.
std::vector<TIconImage> MakeIconImages(TBitmap* Square, TBitmap* Alpha, const std::vector<int>& Sizes,
                                       const TIconImageOptions& Options = {});

// How an image is stored inside an .ico file.
enum class TIconStorage { Bmp, Png };

// Image as a PNG file of colour type RGBA.
std::vector<uint8_t> IconPngBytes(const TIconImage& Image);

// Images as one .ico file, in the given order, each stored as Storage says: a PNG, or a 32-bit
// bitmap with its AND mask set where alpha is 0. Sizes of 256 and more are written as 0 in the
// directory (readers take the size from the image).
std::vector<uint8_t> IconFileBytes(const std::vector<TIconImage>& Images,
                                   const std::vector<TIconStorage>& Storage);

// Writes Images as one icon file, an image of 256 as a PNG and smaller ones as bitmaps. An
// existing file is replaced.
void SaveMultiSizeIconFile(const std::vector<TIconImage>& Images, const std::string& FileName);

}  // namespace zintaro
