/*
 * Connects the format readers to the picture loader by mapping file extensions to factories that
 * make a fresh picture object, and gives the readers a shared check to run on a picture's
 * dimensions before they allocate for it.
 */
#include "Formats.h"

#include <algorithm>

#include "GIFImage.h"
#include "Graphics.h"
#include "HeifImage.h"
#include "IcnsImage.h"
#include "TIFFImage.h"
#include "WebPImage.h"

namespace zintaro {

void RegisterFormatPictures()
{
    TPicture::RegisterFileFormat("webp", Tr("WebP イメージ"), "TWebPImage",
                                 [] { return std::make_unique<TWebPImage>(); });
    for (const char* Extension : {"heic", "heif", "avif"})
        TPicture::RegisterFileFormat(Extension, Tr("HEIF/AVIF イメージ"), "THeifImage",
                                     [] { return std::make_unique<THeifImage>(); });
    for (const char* Extension : {"tif", "tiff"})
        TPicture::RegisterFileFormat(Extension, Tr("TIFF イメージ"), "TTIFFImage",
                                     [] { return std::make_unique<TTIFFImage>(); });
    TPicture::RegisterFileFormat("gif", Tr("GIF イメージ"), "TGIFImage",
                                 [] { return std::make_unique<TGIFImage>(); });
    TPicture::RegisterFileFormat("icns", Tr("Apple アイコン"), "TIcnsImage",
                                 [] { return std::make_unique<TIcnsImage>(); });
}

void CheckPictureSize(int64_t Width, int64_t Height, uint64_t FileBytes, uint64_t MaxPixelsPerByte,
                      bool WithMask, uint64_t OtherBytes)
{
    // Readers report a bad file as EInvalidGraphic, so running over the limit is translated to
    // that type, whether CheckedImageSize or the sum finds it.
    try {
        // The min keeps the unsigned subtraction from wrapping: when OtherBytes exceeds the limit,
        // 0 bytes remain.
        if (CheckedImageSize(Width, Height, 24) + (WithMask ? CheckedImageSize(Width, Height, 8) : 0) >
            MaxPixelBytes - std::min(OtherBytes, MaxPixelBytes))
            throw EOutOfResources(Tr(SImageTooLarge));
    } catch (const EOutOfResources&) {
        throw EInvalidGraphic(Tr(SImageTooLarge));
    }
    if (!BytesCanHoldPixels(Width, Height, FileBytes, MaxPixelsPerByte))
        throw EInvalidGraphic(Tr(SImageTooLarge));
}

}  // namespace zintaro
