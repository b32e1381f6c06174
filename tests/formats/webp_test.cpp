// WebP pictures: lossless, lossy and animated files written by libwebp's encoders open with
// their pixels and alpha; damaged files are refused and leave the picture as it was.
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "Formats.h"
#include "FormatsTestUtil.h"
#include "WebPImage.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// Takes over a buffer that libwebp allocated: the bytes are copied and the original goes back
// through WebPFree, so Data must not be used afterwards. A failed encode (null, size 0) gives an
// empty vector.
std::vector<uint8_t> Take(uint8_t* Data, size_t Size)
{
    std::vector<uint8_t> Bytes(Data, Data + Size);
    WebPFree(Data);
    return Bytes;
}

std::vector<uint8_t> Lossless(const TRgba& P)
{
    uint8_t* Out = nullptr;
    const size_t Size = WebPEncodeLosslessRGBA(P.Pixels.data(), P.Width, P.Height, P.Width * 4, &Out);
    return Take(Out, Size);
}

// Alpha picks the encoder call. The RGBA one writes an alpha channel if the picture has
// transparency; the RGB one never sees alpha.
std::vector<uint8_t> Lossy(const TRgba& P, bool Alpha)
{
    uint8_t* Out = nullptr;
    if (Alpha) {
        const size_t Size = WebPEncodeRGBA(P.Pixels.data(), P.Width, P.Height, P.Width * 4, 80, &Out);
        return Take(Out, Size);
    }
    std::vector<uint8_t> Rgb;
    // Copies bytes i to i+2 of each four; the end pointer &P.Pixels[i + 3] is the alpha byte and
    // is left out. The stride below is therefore Width * 3.
    for (size_t i = 0; i < P.Pixels.size(); i += 4) Rgb.insert(Rgb.end(), &P.Pixels[i], &P.Pixels[i + 3]);
    const size_t Size = WebPEncodeRGB(Rgb.data(), P.Width, P.Height, P.Width * 3, 80, &Out);
    return Take(Out, Size);
}

// libwebp's own decode of a still file, as RGBA.
TRgba LibwebpDecode(const std::vector<uint8_t>& File)
{
    TRgba P;
    uint8_t* Out = WebPDecodeRGBA(File.data(), File.size(), &P.Width, &P.Height);
    EXPECT_NE(Out, nullptr);
    // EXPECT_NE records a failure but goes on, so a null Out still has to be kept from the copy.
    // The size_t cast makes the product be computed in size_t instead of int.
    if (Out) P.Pixels.assign(Out, Out + size_t(P.Width) * P.Height * 4);
    WebPFree(Out);
    return P;
}

// An animation of Frames, each a whole canvas, lossless.
std::vector<uint8_t> Animation(const std::vector<TRgba>& Frames)
{
    WebPAnimEncoderOptions Options;
    WebPAnimEncoderOptionsInit(&Options);
    // The canvas takes its size from the first frame, so Frames must not be empty, and the encoder
    // rejects a later frame of another size.
    WebPAnimEncoder* Encoder = WebPAnimEncoderNew(Frames[0].Width, Frames[0].Height, &Options);
    WebPConfig Config;
    WebPConfigInit(&Config);
    Config.lossless = 1;
    int Time = 0;
    for (const TRgba& F : Frames) {
        WebPPicture Picture;
        WebPPictureInit(&Picture);
        // Must be set before the import: it makes libwebp keep the pixels as ARGB. Without it they
        // would be converted to YUV, which loses colour before the lossless coder runs.
        Picture.use_argb = 1;
        Picture.width = F.Width;
        Picture.height = F.Height;
        WebPPictureImportRGBA(&Picture, F.Pixels.data(), F.Width * 4);
        EXPECT_TRUE(WebPAnimEncoderAdd(Encoder, &Picture, Time, &Config));
        WebPPictureFree(&Picture);
        Time += 100;
    }
    // A null frame closes the animation, and its time gives the last frame its duration. Two
    // frames start at 0 and 100 ms and the closing call comes at 200, so each lasts 100 ms.
    WebPAnimEncoderAdd(Encoder, nullptr, Time, nullptr);
    WebPData Data;
    WebPDataInit(&Data);
    EXPECT_TRUE(WebPAnimEncoderAssemble(Encoder, &Data));
    // Copied before WebPDataClear, which frees the assembled bytes.
    std::vector<uint8_t> Bytes(Data.bytes, Data.bytes + Data.size);
    WebPDataClear(&Data);
    WebPAnimEncoderDelete(Encoder);
    return Bytes;
}

TEST(WebPImageTest, LosslessFilesGiveTheirPixelsAndAlphaExactly)
{
    for (const bool Opaque : {true, false}) {
        SCOPED_TRACE(Opaque ? "opaque" : "alpha");
        const TRgba Source = TestPicture(37, 23, Opaque);
        TWebPImage Image;
        LoadBytes(Image, Lossless(Source));
        // The alpha flag has to follow the content: false for the opaque picture, true for the
        // other.
        EXPECT_EQ(Image.GetAlpha(), !Opaque);
        ExpectSamePixels(PixelsOf(Image), Source);
    }
}

// Lossy coding changes the pixels, so the source cannot be the reference; libwebp's decode of the
// same bytes is. The odd sides, 41 x 19, leave chroma samples at the right and bottom edges that
// cover only part of a 2 x 2 block.
TEST(WebPImageTest, LossyFilesGiveLibwebpsDecode)
{
    for (const bool Alpha : {false, true}) {
        SCOPED_TRACE(Alpha ? "alpha" : "opaque");
        const std::vector<uint8_t> File = Lossy(TestPicture(41, 19, !Alpha), Alpha);
        TWebPImage Image;
        LoadBytes(Image, File);
        EXPECT_EQ(Image.GetAlpha(), Alpha);
        ExpectSamePixels(PixelsOf(Image), LibwebpDecode(File));
    }
}

TEST(WebPImageTest, AnAnimationGivesItsFirstFrameOnTheCanvas)
{
    // The first frame leaves a transparent border; the second covers everything.
    TRgba First = TestPicture(20, 16, false), Second = TestPicture(20, 16, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            if (x < 3 || y < 2) First.Pixels[(size_t(y) * 20 + x) * 4 + 3] = 0;
    // Setting the high bit keeps each byte, alpha included, at 128 or more: 255 becomes 128 and 0
    // becomes 255. If the second frame showed through, the border's alpha would not be 0 and the
    // comparison below would fail.
    for (uint8_t& V : Second.Pixels) V = uint8_t(255 - V) | 0x80;
    TWebPImage Image;
    LoadBytes(Image, Animation({First, Second}));
    ASSERT_TRUE(Image.GetAlpha());
    const TRgba Got = PixelsOf(Image);
    ASSERT_EQ(Got.Width, 20);
    ASSERT_EQ(Got.Height, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t *G = Got.At(x, y), *W = First.At(x, y);
            ASSERT_EQ(G[3], W[3]) << x << "," << y;
            // Colour is compared only where something is visible, since the encoder may change the
            // colour under alpha 0 unless told to be exact.
            if (W[3]) {
                ASSERT_TRUE(std::equal(G, G + 3, W)) << x << "," << y;
            }
        }
}

TEST(WebPImageTest, DamagedFilesAreRefusedAndThePictureStays)
{
    const std::vector<uint8_t> Good = Lossless(TestPicture(30, 20, false));
    const std::vector<uint8_t> Photo = Lossy(TestPicture(64, 48, true), false);
    const std::vector<uint8_t> Moving = Animation({TestPicture(8, 8, true), TestPicture(8, 8, false)});
    // The patches below write at bytes 21 to 25, so the file has to reach past them.
    ASSERT_GT(Good.size(), 30u);
    ASSERT_EQ(Moving[12], 'V');  // VP8X first: canvas size at 24

    // File comes by value, so the original stays whole for the next case. Bytes are overwritten,
    // not inserted: the length stays the same, and At plus the patch must fit in the file.
    auto Patched = [](std::vector<uint8_t> File, size_t At, std::vector<uint8_t> Bytes) {
        std::copy(Bytes.begin(), Bytes.end(), File.begin() + long(At));
        return File;
    };
    // VP8L: width-1 and height-1 in 14 bits each from byte 21; 16384 x 16384 in a small file.
    std::vector<uint8_t> Huge = Good;
    // The 28 size bits fill bytes 21 to 23 and the low half of byte 24. All ones give 16383 twice,
    // thus 16384 x 16384. The mask 0xF0 keeps the upper four bits, which hold the alpha hint and
    // the version.
    Huge[21] = 0xFF, Huge[22] = 0xFF, Huge[23] = 0xFF, Huge[24] = uint8_t((Huge[24] & 0xF0) | 0x0F);
    // 16384 x 8192, under the memory limit but more than a file of a few dozen bytes holds.
    std::vector<uint8_t> Large = Lossless(TestPicture(4, 4, false));
    ASSERT_LT(Large.size(), 1000u);
    // One bit fewer than above: 14 ones give width 16383 + 1, and 13 ones give height 8191 + 1.
    Large[21] = 0xFF, Large[22] = 0xFF, Large[23] = 0xFF, Large[24] = uint8_t((Large[24] & 0xF0) | 0x07);

    // The canvas cases store each side minus one in three little-endian bytes: 7F 3E 00 is 15999,
    // so 16000, and 03 00 00 is 4, too small for the 8 x 8 frames.
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } Cases[] = {
        {"empty", {}, "WebP イメージが不正です"},
        {"header only", {Good.begin(), Good.begin() + 12}, "WebP イメージが不正です"},
        {"lossless cut in half",
         {Good.begin(), Good.begin() + long(Good.size() / 2)},
         "WebP イメージが不正です"},
        {"lossy cut in half",
         {Photo.begin(), Photo.begin() + long(Photo.size() / 2)},
         "WebP イメージが不正です"},
        {"animation cut", {Moving.begin(), Moving.end() - 20}, "WebP イメージが不正です"},
        {"not RIFF", Patched(Good, 0, {'R', 'I', 'F', 'X'}), "WebP イメージが不正です"},
        {"image data damaged", Patched(Good, 25, std::vector<uint8_t>(Good.size() - 25, 0xFF)),
         "WebP イメージが不正です"},
        {"huge size in the header", Huge, "イメージが大きすぎます"},
        {"size the bytes cannot hold", Large, "イメージが大きすぎます"},
        {"canvas of 16000 x 16000", Patched(Moving, 24, {0x7F, 0x3E, 0x00, 0x7F, 0x3E, 0x00}),
         "イメージが大きすぎます"},
        {"canvas smaller than the frame", Patched(Moving, 24, {0x03, 0x00, 0x00, 0x03, 0x00, 0x00}),
         "WebP イメージが不正です"},
    };
    TWebPImage Image;
    // A good picture is loaded first, so that each refusal has something to leave unchanged. The
    // same Image goes through all the cases.
    LoadBytes(Image, Good);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectRefusedAndUnchanged(Image, C.Bytes, C.Message);
    }
}

}  // namespace
