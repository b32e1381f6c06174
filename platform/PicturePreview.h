// Small previews of picture files, made on any thread (the open dialog makes them away from
// the user interface): a reduced decode where the picture's class offers one, a full decode
// otherwise, then an area average down to the preview's size. Stopping is cooperative: a
// flag set by the caller is polled between rows.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Graphics.h"

namespace zintaro {

struct TPreviewSize {
    int32_t Width = 0, Height = 0;
    bool operator==(const TPreviewSize&) const = default;
};

// The size a Width x Height picture is shown at in a BoxWidth x BoxHeight area: the aspect
// kept, never larger than the picture itself, at least one pixel each way. 0 x 0 when the
// picture or the box has no area.
TPreviewSize FitPreview(int32_t Width, int32_t Height, int32_t BoxWidth, int32_t BoxHeight);

using TCancelFlag = std::atomic<bool>;

// A picture class that can decode less than its full image when only a preview is wanted.
class TReducedLoader {
public:
    virtual ~TReducedLoader() = default;
    // Loads Stream as LoadFromStream does, except that the image may be smaller than the
    // picture (by the same factor both ways) where the format allows, as long as it still
    // covers FitPreview of the picture in the box. Polls Cancel between rows and raises
    // EAbort once it is set; damaged data fails as LoadFromStream does.
    virtual void LoadPreviewFromStream(TStream* Stream, int32_t BoxWidth, int32_t BoxHeight,
                                       const TCancelFlag& Cancel) = 0;
};

// The picture file FileName shown in a BoxWidth x BoxHeight area: a 24-bit bitmap of
// FitPreview's size (empty when the file holds no image). Raises the picture loader's errors
// for a file that does not load, and EAbort once Cancel is set.
std::unique_ptr<TBitmap> MakePicturePreview(const std::string& FileName, int32_t BoxWidth, int32_t BoxHeight,
                                            const TCancelFlag& Cancel);

// Source (any pixel format) averaged down into a new 24-bit bitmap of Size, which may not be
// larger than Source: every source pixel counts towards exactly one preview pixel. Polls
// Cancel between source rows (EAbort).
std::unique_ptr<TBitmap> ShrinkForPreview(TBitmap& Source, TPreviewSize Size, const TCancelFlag& Cancel);

}  // namespace zintaro
