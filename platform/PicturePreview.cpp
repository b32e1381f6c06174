#include "PicturePreview.h"

#include <algorithm>
#include <vector>

#include "PixelRuns.h"

namespace zintaro {

namespace {

void PollCancel(const TCancelFlag& Cancel)
{
    if (Cancel.load(std::memory_order_relaxed)) throw EAbort("preview stopped");
}

// Rows converted from any pixel format are read this many at a time, so that the memory a
// shrink takes is a band of rows whatever the picture's size.
constexpr uint32_t BandRows = 16;

}  // namespace

TPreviewSize FitPreview(int32_t Width, int32_t Height, int32_t BoxWidth, int32_t BoxHeight)
{
    if (Width <= 0 || Height <= 0 || BoxWidth <= 0 || BoxHeight <= 0) return {};
    if (Width <= BoxWidth && Height <= BoxHeight) return {Width, Height};
    // The side that meets the box first takes its length; the other one is rounded to nearest.
    const int64_t W = Width, H = Height;
    if (W * BoxHeight >= H * BoxWidth)
        return {BoxWidth, int32_t(std::max<int64_t>(1, (2 * H * BoxWidth + W) / (2 * W)))};
    return {int32_t(std::max<int64_t>(1, (2 * W * BoxHeight + H) / (2 * H))), BoxHeight};
}

std::unique_ptr<TBitmap> ShrinkForPreview(TBitmap& Source, TPreviewSize Size, const TCancelFlag& Cancel)
{
    const int32_t W = Source.GetWidth(), H = Source.GetHeight();
    Assert(Size.Width > 0 && Size.Height > 0 && Size.Width <= W && Size.Height <= H,
           "ShrinkForPreview: size out of range");
    auto Out = std::make_unique<TBitmap>();
    Out->SetPixelFormat(pf24bit);
    Out->SetSize(Size.Width, Size.Height);

    // Source column x belongs to preview column x * Size.Width / W, so the columns of each
    // preview column follow one another; rows likewise.
    std::vector<uint32_t> ColumnCount(size_t(Size.Width), 0);
    for (int32_t x = 0; x < W; ++x) ++ColumnCount[size_t(int64_t(x) * Size.Width / W)];
    std::vector<uint64_t> Sum(size_t(Size.Width) * 3, 0);
    int32_t Row = 0;
    uint32_t RowsSummed = 0;
    auto Flush = [&] {
        auto* D = static_cast<uint8_t*>(Out->ScanLineToWrite(Row));
        for (int32_t c = 0; c < Size.Width; ++c) {
            const uint64_t N = uint64_t(ColumnCount[size_t(c)]) * RowsSummed;
            for (int k = 0; k < 3; ++k) D[3 * c + k] = uint8_t((Sum[3 * size_t(c) + k] + N / 2) / N);
        }
        std::fill(Sum.begin(), Sum.end(), 0);
        RowsSummed = 0;
    };

    // 24-bit rows are read in place; any other format is converted to 24 bits a band at a time.
    const bool InPlace = Source.GetPixelFormat() == pf24bit;
    std::vector<uint8_t> Band;
    BITMAPINFO Info{};
    HDC DC = 0;
    size_t Stride = 0;
    if (!InPlace) {
        Stride = size_t(CheckedStride(W, 24));
        Band.resize(Stride * BandRows);
        Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        Info.bmiHeader.biWidth = W;
        Info.bmiHeader.biHeight = -H;  // top-down: scan lines count from the top
        Info.bmiHeader.biPlanes = 1;
        Info.bmiHeader.biBitCount = 24;
        Info.bmiHeader.biCompression = BI_RGB;
        DC = GetDC(0);
    }
    struct Release {
        HDC DC;
        ~Release()
        {
            if (DC) ReleaseDC(0, DC);
        }
    } ReleaseDC{DC};

    for (int32_t y = 0; y < H; ++y) {
        PollCancel(Cancel);
        const uint8_t* S;
        if (InPlace) {
            S = static_cast<const uint8_t*>(Source.ScanLineToRead(y));
        } else {
            if (uint32_t(y) % BandRows == 0 &&
                GetDIBits(DC, Source.GetHandle(), uint32_t(y), BandRows, Band.data(), Band.size(), &Info,
                          DIB_RGB_COLORS) == 0)
                throw EInvalidGraphic(Tr(SInvalidBitmap));
            S = Band.data() + Stride * (uint32_t(y) % BandRows);
        }
        const int32_t Target = int32_t(int64_t(y) * Size.Height / H);
        if (Target != Row) {
            Flush();
            Row = Target;
        }
        for (size_t c = 0; c < ColumnCount.size(); S += 3 * size_t(ColumnCount[c]), ++c)
            AddPixelRun(S, int32_t(ColumnCount[c]), Sum[3 * c], Sum[3 * c + 1], Sum[3 * c + 2]);
        ++RowsSummed;
    }
    Flush();
    return Out;
}

std::unique_ptr<TBitmap> MakePicturePreview(const std::string& FileName, int32_t BoxWidth, int32_t BoxHeight,
                                            const TCancelFlag& Cancel)
{
    std::unique_ptr<TGraphic> Graphic = TPicture::NewGraphicForFile(FileName);
    // A decoder that reports its progress can be stopped through that report as well.
    Graphic->OnProgress = [&Cancel](TObject*, TProgressStage, uint8_t, bool, const TRect&,
                                    const std::string&) { PollCancel(Cancel); };
    {
        TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
        if (auto* Reduced = dynamic_cast<TReducedLoader*>(Graphic.get()))
            Reduced->LoadPreviewFromStream(&Stream, BoxWidth, BoxHeight, Cancel);
        else
            Graphic->LoadFromStream(&Stream);
    }
    PollCancel(Cancel);
    TBitmap Image;
    Image.Assign(Graphic.get());
    const TPreviewSize Size = FitPreview(Image.GetWidth(), Image.GetHeight(), BoxWidth, BoxHeight);
    if (Size.Width == 0) return std::make_unique<TBitmap>();
    return ShrinkForPreview(Image, Size, Cancel);
}

}  // namespace zintaro
