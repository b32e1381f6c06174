// GIF pictures: the first frame written by giflib, composed on the logical screen with the
// background and transparency a viewer shows; damaged and oversized files are refused and
// leave the picture as it was.
#include <gif_lib.h>

#include <array>
#include <cstring>

#include "FormatsTestUtil.h"
#include "GIFImage.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// One frame: its place on the screen and its colour indexes (row by row, top first).
struct TFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlace = false;
    // -1 means no transparent index; WriteGif then writes no graphics control extension for the
    // frame.
    int Transparent = -1;
    // Empty means the frame has no map of its own and is drawn with the global colours.
    std::vector<GifColorType> LocalColours;
    // Must hold Width * Height entries, since WriteGif slices rows out of it without checking its
    // length.
    std::vector<uint8_t> Indexes;
};

// Colour I of the test palettes: the global one, and a local one that differs from it.
GifColorType Global(int I)
{
    // The casts wrap modulo 256, so entry 100 is (44, 155, 188): 300 and 700 lose their high bits.
    return {uint8_t(I * 3), uint8_t(255 - I), uint8_t(I * 7)};
}
GifColorType Local(int I)
{
    return {uint8_t(I), uint8_t(I * 5), uint8_t(200 - I / 2)};
}
// Always 256 entries, so any 8-bit index has a colour and the global map takes exactly 3 * 256
// bytes, which the offsets in the damage test count on.
std::vector<GifColorType> Palette(GifColorType (*Colour)(int))
{
    std::vector<GifColorType> P;
    for (int i = 0; i < 256; ++i) P.push_back(Colour(i));
    return P;
}

// Output callback for giflib, which treats a return value other than Size as a write error.
// UserData is the vector handed to EGifOpen.
int Append(GifFileType* Gif, const GifByteType* Data, int Size)
{
    auto* Out = static_cast<std::vector<uint8_t>*>(Gif->UserData);
    Out->insert(Out->end(), Data, Data + Size);
    return Size;
}

// A GIF89a of the screen and frames; GlobalColours empty for none.
std::vector<uint8_t> WriteGif(int ScreenW, int ScreenH, const std::vector<GifColorType>& GlobalColours,
                              int Background, const std::vector<TFrame>& Frames)
{
    std::vector<uint8_t> Out;
    int Error = 0;
    GifFileType* Gif = EGifOpen(&Out, Append, &Error);
    EXPECT_NE(Gif, nullptr);
    // Has to come before the screen descriptor, because giflib writes the version signature
    // together with it.
    EGifSetGifVersion(Gif, true);
    auto MapOf = [](const std::vector<GifColorType>& C) {
        return C.empty() ? nullptr : GifMakeMapObject(int(C.size()), C.data());
    };
    ColorMapObject* Map = MapOf(GlobalColours);
    EXPECT_EQ(EGifPutScreenDesc(Gif, ScreenW, ScreenH, 8, Background, Map), GIF_OK);
    // giflib keeps its own copy of the map, so this one can be freed at once; a null map is
    // accepted too.
    GifFreeMapObject(Map);
    for (const TFrame& F : Frames) {
        if (F.Transparent >= 0) {
            // Flag bit 0 turns transparency on, the delay is 10 hundredths of a second (low byte
            // first), and the last byte is the transparent index. The extension applies to the
            // image that follows, so it goes before the descriptor.
            const GifByteType Control[4] = {1, 10, 0, uint8_t(F.Transparent)};
            EXPECT_EQ(EGifPutExtension(Gif, GRAPHICS_EXT_FUNC_CODE, 4, Control), GIF_OK);
        }
        ColorMapObject* LocalMap = MapOf(F.LocalColours);
        EXPECT_EQ(EGifPutImageDesc(Gif, F.Left, F.Top, F.Width, F.Height, F.Interlace, LocalMap), GIF_OK);
        GifFreeMapObject(LocalMap);
        // giflib does not reorder lines, so an interlaced frame must be fed in pass order. With 19
        // rows the passes give 0, 8, 16, then 4, 12, then 2, 6, 10, 14, 18, then the odd rows.
        const int First[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
        for (int Pass = 0; Pass < (F.Interlace ? 4 : 1); ++Pass)
            for (int y = F.Interlace ? First[Pass] : 0; y < F.Height; y += F.Interlace ? Step[Pass] : 1) {
                // A copy, because EGifPutLine takes a non-const line and may mask its pixels in
                // place.
                std::vector<GifPixelType> Row(F.Indexes.begin() + y * F.Width,
                                              F.Indexes.begin() + (y + 1) * F.Width);
                EXPECT_EQ(EGifPutLine(Gif, Row.data(), F.Width), GIF_OK);
            }
    }
    EXPECT_EQ(EGifCloseFile(Gif, &Error), GIF_OK);
    return Out;
}

TFrame Frame(int Left, int Top, int W, int H, int Seed)
{
    // Seed is the index at (0, 0); later indexes wrap modulo 256.
    TFrame F{Left, Top, W, H, false, -1, {}, {}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) F.Indexes.push_back(uint8_t(x * 13 + y * 29 + Seed));
    return F;
}

TEST(GIFImageTest, TheFirstFrameShowsOnTheScreenAsAViewerShowsIt)
{
    const std::vector<GifColorType> Colours = Palette(Global);
    TFrame Interlaced = Frame(0, 0, 21, 19, 0);
    Interlaced.Interlace = true;
    Interlaced.LocalColours = Palette(Local);
    TFrame Inset = Frame(3, 2, 10, 7, 5);
    Inset.Transparent = 5 + 13 + 29;  // the index at (1, 1) of the frame, and wherever else it falls
    const TFrame Whole = Frame(0, 0, 16, 12, 1);

    const struct {
        const char* Name;
        int ScreenW, ScreenH;
        std::vector<TFrame> Frames;
        bool Mask;
    } Cases[] = {
        {"one frame over the screen", 16, 12, {Whole}, false},
        {"interlaced with its own colours", 21, 19, {Interlaced}, false},
        {"first of two frames", 16, 12, {Whole, Frame(0, 0, 16, 12, 100)}, false},
        {"inset with a transparent colour", 16, 12, {Inset, Whole}, true},
        {"frame reaching past the screen", 8, 8, {Frame(4, 2, 10, 9, 7)}, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGIFImage Image;
        LoadBytes(Image, WriteGif(C.ScreenW, C.ScreenH, Colours, 9, C.Frames));
        EXPECT_EQ(Image.GetAlpha(), C.Mask);
        const TFrame& F = C.Frames[0];
        // A frame reaching past the screen widens the picture: 10 x 9 at (4, 2) on an 8 x 8 screen
        // gives 14 x 11.
        const int W = std::max(C.ScreenW, F.Left + F.Width), H = std::max(C.ScreenH, F.Top + F.Height);
        const TRgba Got = PixelsOf(Image);
        ASSERT_EQ(Got.Width, W);
        ASSERT_EQ(Got.Height, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool Inside = x >= F.Left && y >= F.Top && x < F.Left + F.Width && y < F.Top + F.Height;
                const int Index = Inside ? F.Indexes[(y - F.Top) * F.Width + x - F.Left] : -1;
                // Inside is tested as well because outside pixels have Index -1, which equals
                // Transparent when the frame has none.
                const bool Shows = Inside && Index != F.Transparent;
                // Pixels that do not show still carry the background colour, entry 9 or (27, 246,
                // 63), under alpha 0.
                const GifColorType Want =
                    Shows ? (F.LocalColours.empty() ? Global(Index) : Local(Index)) : Global(9);
                const std::array<int, 4> W4{Want.Red, Want.Green, Want.Blue, Shows ? 255 : 0};
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(Got.At(x, y)[c], W4[c]) << "(" << x << ", " << y << ") channel " << c;
            }
    }
}

TEST(GIFImageTest, DamagedFilesAreRefusedAndThePictureStays)
{
    const std::vector<GifColorType> Colours = Palette(Global);
    const std::vector<uint8_t> Good = WriteGif(16, 12, Colours, 0, {Frame(0, 0, 16, 12, 0)});
    // Screen width and height at 6 and 8; the image descriptor after the global colour map.
    auto Screen = [&](int W, int H) {
        std::vector<uint8_t> F = Good;
        F[6] = uint8_t(W), F[7] = uint8_t(W >> 8), F[8] = uint8_t(H), F[9] = uint8_t(H >> 8);
        return F;
    };
    // 6 signature bytes, 7 of screen descriptor and the 768-byte map put the image descriptor at
    // 781. This holds because the frame has no transparent index, so no extension comes between.
    const size_t Descriptor = 13 + 3 * 256;
    ASSERT_EQ(Good[Descriptor], ',');
    // Screen and frame grow together, so the frame still fits its screen. At 64 x 64 it needs 4096
    // indexes while the data encodes only 192.
    auto FrameSize = [&](int W, int H) {
        std::vector<uint8_t> F = Screen(W, H);
        F[Descriptor + 5] = uint8_t(W), F[Descriptor + 6] = uint8_t(W >> 8);
        F[Descriptor + 7] = uint8_t(H), F[Descriptor + 8] = uint8_t(H >> 8);
        return F;
    };
    // Ends properly with the trailer byte, so the only thing wrong is that it holds no frame.
    std::vector<uint8_t> NoImage(Good.begin(), Good.begin() + long(Descriptor));
    NoImage.push_back(';');
    // The global colour map taken out (giflib writes no frame without one).
    std::vector<uint8_t> NoColours = Good;
    // Bit 7 of the flags announces the global map. It must be cleared along with erasing the map,
    // or the bytes after it would be read as colours.
    NoColours[10] &= 0x7F;
    NoColours.erase(NoColours.begin() + 13, NoColours.begin() + long(Descriptor));

    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"empty", {}, "GIF イメージが不正です"},
        {"signature only", {'G', 'I', 'F', '8', '9', 'a'}, "GIF イメージが不正です"},
        {"not GIF", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0}, "GIF イメージが不正です"},
        {"cut in the image data", {Good.begin(), Good.end() - 40}, "GIF イメージが不正です"},
        {"cut after the descriptor",
         {Good.begin(), Good.begin() + long(Descriptor) + 10},
         "GIF イメージが不正です"},
        {"no image", NoImage, "GIF イメージが不正です (画像がありません)"},
        {"no colour map", NoColours, "GIF イメージが不正です (カラーマップがありません)"},
        {"frame larger than its data", FrameSize(64, 64), "GIF イメージが不正です"},
        {"screen of 65535 x 65535", Screen(65535, 65535), "イメージが大きすぎます"},
        {"screen of 8000 x 8000 in a small file", Screen(8000, 8000), "イメージが大きすぎます"},
        {"frame of 8000 x 8000 in a small file", FrameSize(8000, 8000), "イメージが大きすぎます"},
    };
    // One picture serves all cases, so each refusal is checked against a picture that has already
    // been through the earlier ones.
    TGIFImage Image;
    LoadBytes(Image, Good);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectRefusedAndUnchanged(Image, C.Bytes, C.Message);
    }
}

}  // namespace
