#include "StretchPyramid.h"

#include "SpareThreads.h"
#include "stretchf.h"

namespace zintaro {

TPyramidBuilder::TPyramidBuilder(TBitmap* Picture, int FitWidth, int FitHeight, TLevelReady OnLevel)
{
    if (!Picture || Picture->GetEmpty()) return;
    // Shared, not copied; every row is filled here, so that the thread only reads.
    FPicture.Assign(Picture);
    FPicture.GetHandle();
    FThread = RunOnSpareThread([this, FitWidth, FitHeight, OnLevel = std::move(OnLevel)] {
        try {
            Run(FitWidth, FitHeight, OnLevel);
        } catch (...) {
            // Stopped, or out of memory: the picture shows from the levels made so far.
        }
    });
}

TPyramidBuilder::~TPyramidBuilder()
{
    FCancel = true;
    Wait();
}

void TPyramidBuilder::Wait()
{
    if (FThread.valid()) FThread.get();
}

void TPyramidBuilder::Run(int FitWidth, int FitHeight, const TLevelReady& OnLevel)
{
    TBitmap* Source = &FPicture;
    std::shared_ptr<TBitmap> Level;
    if (FPicture.GetPixelFormat() != pf24bit &&
        (FPicture.GetWidth() > FitWidth || FPicture.GetHeight() > FitHeight)) {
        // The passes average 24-bit rows: a picture of another format is halved from a 24-bit
        // copy, made here and dropped once the first half stands.
        Level = std::make_shared<TBitmap>();
        Level->Assign(&FPicture);
        Level->SetPixelFormat(pf24bit);
        if (FCancel) return;
        Source = Level.get();
    }
    while (Source->GetWidth() > 1 && Source->GetHeight() > 1 &&
           (Source->GetWidth() > FitWidth || Source->GetHeight() > FitHeight)) {
        auto Half = std::make_shared<TBitmap>();
        Half->SetPixelFormat(pf24bit);
        Half->SetSize((Source->GetWidth() + 1) / 2, (Source->GetHeight() + 1) / 2);
        ShrinkAverageInBands(Source, Half.get(), &FCancel);
        if (FCancel) return;
        Level = Half;
        Source = Level.get();
        OnLevel(Half);
    }
}

}  // namespace zintaro
