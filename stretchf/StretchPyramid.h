// Halves of a picture, for showing it small: each level is the one before averaged to half
// its size (rounded up) by the area-average passes. Made on a spare thread while the
// picture is shown, and stopped when another picture takes its place.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "Graphics.h"

namespace zintaro {

// Source averaged into Dest, which must be smaller both ways: the pixels ShrinkHorizontal
// then ShrinkVertical give, but made a band of Dest's rows at a time, so that beside the two
// bitmaps only one band of the horizontal pass is held (exact halves in one pass). Source is read in place
// through ScanLineToRead. Polls Cancel (when given) between bands and raises EAbort once it is set.
void ShrinkAverageInBands(TBitmap* Source, TBitmap* Dest, const std::atomic<bool>* Cancel);

class TPyramidBuilder {
public:
    using TLevelReady = std::function<void(std::shared_ptr<TBitmap> Level)>;
    // Starts making the 24-bit halves of Picture (a bitmap whose image it shares and only
    // reads), each until one fits in FitWidth x FitHeight or cannot be halved. OnLevel runs on
    // the builder's thread with each level as it is ready, largest first; the level is no
    // longer touched by the builder.
    TPyramidBuilder(TBitmap* Picture, int FitWidth, int FitHeight, TLevelReady OnLevel);
    // Stops the work and waits for its thread (which stops at the next band).
    ~TPyramidBuilder();
    TPyramidBuilder(const TPyramidBuilder&) = delete;
    TPyramidBuilder& operator=(const TPyramidBuilder&) = delete;
    // Waits until every level has been handed over (or the work failed).
    void Wait();

private:
    void Run(int FitWidth, int FitHeight, const TLevelReady& OnLevel);
    TBitmap FPicture;
    std::atomic<bool> FCancel{false};
    std::future<void> FThread;  // the work, on a spare thread
};

}  // namespace zintaro
