// Picture classes for the formats phones and the web give, each over the library made for
// its format, and their registration with the picture loader.
#pragma once

#include <cstdint>

namespace zintaro {

// Registers every picture class of this folder with the picture loader; the program calls it
// at start, after the PNG class.
void RegisterFormatPictures();

// The size guard of these readers, before anything image-sized is allocated: the 1 GiB limit
// of the 24-bit image and, WithMask, its 8-bit mask, with OtherBytes of the other buffers the
// open holds at its peak (the libraries' included); and a Width x Height that FileBytes bytes
// could not hold when the format packs at most MaxPixelsPerByte pixels into a byte. Pictures
// up to 4 megapixels pass the second test whatever their size in bytes. Both raise
// EInvalidGraphic with SImageTooLarge; a non-positive size raises it with SInvalidImageSize.
void CheckPictureSize(int64_t Width, int64_t Height, uint64_t FileBytes, uint64_t MaxPixelsPerByte,
                      bool WithMask = true, uint64_t OtherBytes = 0);

}  // namespace zintaro
