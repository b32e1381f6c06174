#include "MultiSizeIcon.h"

#include <cstring>
#include <memory>

#include "Classes.h"
#include "GLDPNG.h"
#include "SysUtils.h"
#include "stretchf.h"

namespace zintaro {

namespace {

std::unique_ptr<TBitmap> NewBitmap24(int Width, int Height)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(Width, Height);
    return B;
}

void PutLE(std::vector<uint8_t>& Out, uint32_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i) Out.push_back(uint8_t(Value >> (8 * i)));
}

// BITMAPINFOHEADER with the doubled height icons use, the colour rows bottom-up, then the
// AND mask rows (1 bit per pixel, rows padded to 4 bytes) bottom-up.
std::vector<uint8_t> BitmapEntry(const TIconImage& Image)
{
    const int S = Image.Size;
    const int MaskStride = (S + 31) / 32 * 4;
    std::vector<uint8_t> Out;
    Out.reserve(size_t(40 + S * S * 4 + MaskStride * S));
    PutLE(Out, 40, 4);
    PutLE(Out, uint32_t(S), 4);
    PutLE(Out, uint32_t(2 * S), 4);
    PutLE(Out, 1, 2);   // planes
    PutLE(Out, 32, 2);  // bits per pixel
    PutLE(Out, 0, 4);   // BI_RGB
    PutLE(Out, uint32_t(S * S * 4), 4);
    for (int i = 0; i < 4; ++i) PutLE(Out, 0, 4);
    for (int y = S - 1; y >= 0; --y) {
        const uint8_t* Row = Image.Pixels.data() + size_t(y) * S * 4;
        Out.insert(Out.end(), Row, Row + S * 4);
    }
    for (int y = S - 1; y >= 0; --y) {
        std::vector<uint8_t> Row(size_t(MaskStride), 0);
        for (int x = 0; x < S; ++x)
            if (Image.Pixels[(size_t(y) * S + x) * 4 + 3] == 0) Row[x / 8] |= uint8_t(0x80 >> (x % 8));
        Out.insert(Out.end(), Row.begin(), Row.end());
    }
    return Out;
}

std::vector<uint8_t> PngEntry(const TIconImage& Image)
{
    const int S = Image.Size;
    std::unique_ptr<TBitmap> Colour = NewBitmap24(S, S);
    // The writer takes alpha as an 8-bit mask of 255 minus alpha.
    TBitmap Mask;
    Mask.SetPixelFormat(pf8bit);
    Mask.SetSize(S, S);
    for (int y = 0; y < S; ++y) {
        auto* C = static_cast<uint8_t*>(Colour->ScanLine(y));
        auto* M = static_cast<uint8_t*>(Mask.ScanLine(y));
        const uint8_t* P = Image.Pixels.data() + size_t(y) * S * 4;
        for (int x = 0; x < S; ++x, P += 4) {
            std::memcpy(C + 3 * x, P, 3);
            M[x] = uint8_t(255 - P[3]);
        }
    }
    TGLDPNG Png;
    Png.Assign(Colour.get());
    Png.SetAlpha(true);
    Png.SetExtAlphaBitmap(&Mask);
    Png.SetCompressionLevel(3);  // best: the icon is written once and read often
    TMemoryStream Stream;
    Png.SaveToStream(&Stream);
    const auto* Bytes = static_cast<const uint8_t*>(Stream.GetMemory());
    return std::vector<uint8_t>(Bytes, Bytes + Stream.GetSize());
}

}  // namespace

std::vector<TIconImage> MakeIconImages(TBitmap* Square, TBitmap* Alpha, const std::vector<int>& Sizes)
{
    const int W = Square->GetWidth(), H = Square->GetHeight();
    if (W <= 0 || H <= 0) throw EInvalidGraphic("MakeIconImages: Empty Picture");
    for (int Size : Sizes)
        if (Size < 1 || Size > 256) throw EInvalidGraphic("MakeIconImages: Invalid Size");
    // The area average rounds down, so a wholly opaque area would come out a few levels short
    // of 255: alpha is averaged as transparency (255 minus alpha) too, and an area with no
    // transparency at all stays fully opaque, one with no opacity fully clear.
    std::unique_ptr<TBitmap> Transparency;
    if (Alpha) {
        Transparency = NewBitmap24(Alpha->GetWidth(), Alpha->GetHeight());
        const size_t RowBytes = size_t(Alpha->GetWidth()) * 3;
        for (int y = 0; y < Alpha->GetHeight(); ++y) {
            const auto* From = static_cast<const uint8_t*>(Alpha->ScanLineToRead(y));
            auto* To = static_cast<uint8_t*>(Transparency->ScanLine(y));
            for (size_t i = 0; i < RowBytes; ++i) To[i] = uint8_t(255 - From[i]);
        }
    }
    std::vector<TIconImage> Images;
    for (int Size : Sizes) {
        std::unique_ptr<TBitmap> Colour = NewBitmap24(Size, Size), Opacity, Clearness;
        StretchBitmap(Square, Colour.get(), 0, nullptr);
        if (Alpha) {
            Opacity = NewBitmap24(Size, Size);
            StretchBitmap(Alpha, Opacity.get(), 0, nullptr);
            Clearness = NewBitmap24(Size, Size);
            StretchBitmap(Transparency.get(), Clearness.get(), 0, nullptr);
        }
        TIconImage Image{Size, std::vector<uint8_t>(size_t(Size) * Size * 4)};
        for (int y = 0; y < Size; ++y) {
            const auto* C = static_cast<const uint8_t*>(Colour->ScanLineToRead(y));
            const auto* A = Opacity ? static_cast<const uint8_t*>(Opacity->ScanLineToRead(y)) : nullptr;
            const auto* T = Clearness ? static_cast<const uint8_t*>(Clearness->ScanLineToRead(y)) : nullptr;
            uint8_t* P = Image.Pixels.data() + size_t(y) * Size * 4;
            for (int x = 0; x < Size; ++x, P += 4) {
                int a = 255;
                if (A) {
                    const int Opaque = A[3 * x], Clear = T[3 * x];
                    a = Clear == 0 ? 255 : Opaque == 0 ? 0 : (Opaque + 255 - Clear + 1) / 2;
                }
                for (int c = 0; c < 3; ++c) P[c] = a == 0 ? 0 : C[3 * x + c];
                P[3] = uint8_t(a);
            }
        }
        Images.push_back(std::move(Image));
    }
    return Images;
}

void SaveMultiSizeIconFile(const std::vector<TIconImage>& Images, const std::string& FileName)
{
    std::vector<std::vector<uint8_t>> Entries;
    for (const TIconImage& Image : Images)
        Entries.push_back(Image.Size == 256 ? PngEntry(Image) : BitmapEntry(Image));
    std::vector<uint8_t> Head;
    PutLE(Head, 0, 2);
    PutLE(Head, 1, 2);  // icon
    PutLE(Head, uint32_t(Images.size()), 2);
    uint32_t Offset = uint32_t(6 + 16 * Images.size());
    for (size_t i = 0; i < Images.size(); ++i) {
        const uint8_t Side = uint8_t(Images[i].Size & 0xFF);  // 256 is written as 0
        Head.push_back(Side);
        Head.push_back(Side);
        Head.push_back(0);  // no palette
        Head.push_back(0);
        PutLE(Head, 1, 2);
        PutLE(Head, 32, 2);
        PutLE(Head, uint32_t(Entries[i].size()), 4);
        PutLE(Head, Offset, 4);
        Offset += uint32_t(Entries[i].size());
    }
    TFileStream File(FileName, fmCreate);
    File.WriteBuffer(Head.data(), int64_t(Head.size()));
    for (const auto& Entry : Entries) File.WriteBuffer(Entry.data(), int64_t(Entry.size()));
}

}  // namespace zintaro
