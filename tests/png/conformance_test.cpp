// Every file of the PNG conformance suite against libpng's decode of the same file.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <map>

#include "LibpngOracle.h"
#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;

namespace {

// Red goes in the low byte, as in a Windows colour value: Rgb(1, 2, 3) is 0x030201.
TColor Rgb(int R, int G, int B)
{
    return TColor(R | (G << 8) | (B << 16));
}

// A grey tRNS or bKGD value as the decoder scales it.
int GreyLevel(int Value, int Depth)
{
    // The factors are 255 / (2^Depth - 1), so the highest value of each depth becomes 255; at
    // depth 2 a value of 2 gives 170. 16-bit values keep only their high byte.
    switch (Depth) {
        case 1:
            return Value * 255;
        case 2:
            return Value * 85;
        case 4:
            return Value * 17;
        case 8:
            return Value;
        default:
            return Value >> 8;
    }
}

// Bit 2 of the colour type means colour. Palette images have it too, but their values are indexes,
// so callers handle type 3 before coming here. The multiplication copies a grey level into all
// three bytes: 0x55 becomes 0x555555.
TColor SampleColor(const png_color_16& C, int ColorType, int Depth)
{
    if ((ColorType & 2) == 0) return GreyLevel(C.gray, Depth) * 0x010101;
    if (Depth == 16) return Rgb(C.red >> 8, C.green >> 8, C.blue >> 8);
    return Rgb(C.red, C.green, C.blue);
}

// Expected outcome of the damaged files: the message, or "" for a file that loads.
const std::map<std::string, std::string> DamagedFiles = {
    {"xc1n0g08.png", "Read Header(PNG): Error ColorType"},
    {"xc9n2c08.png", "Read Header(PNG): Error ColorType"},
    {"xcrn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xlfn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xs1n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs2n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs4n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs7n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xd0n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd3n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd9n2c08.png", "Read Header(PNG): Error BitDepth"},
};

// Compares one loaded file with libpng's decode.
void CompareWithOracle(const std::string& Name, TGLDPNG& P, const Oracle& O)
{
    // A failed ASSERT leaves only this function, so the caller goes on with the next file; the
    // trace puts the file name into each failure message.
    SCOPED_TRACE(Name);
    TBitmap* B = P.GetBitmap();
    const int Type = O.ColorType, Depth = O.Depth;
    const bool AlphaChannel = (Type & 4) != 0;
    ASSERT_EQ(B->GetWidth(), int(O.Width));
    ASSERT_EQ(B->GetHeight(), int(O.Height));

    // Colour images other than palette ones become 24-bit. 2-bit images are widened to 4 bits per
    // pixel, and 16-bit grey is cut to 8.
    int Bits = (Type & 2) && Type != 3 ? 24 : Depth == 2 ? 4 : Depth == 16 ? 8 : Depth;
    ASSERT_EQ(B->GetPixelFormat(), BitCountToPixelFormat(Bits));
    // Alpha is not counted: type 6 at depth 16 gives 48, and type 4 at depth 8 gives 8.
    EXPECT_EQ(P.GetSampleBits(), Type == 2 || Type == 6 ? 3 * Depth : Depth);
    EXPECT_EQ(P.GetGrayscale(), (Type & 2) == 0);

    // Palette: PLTE entries when the file has them, else the grey ramp for grey images.
    std::vector<PALETTEENTRY> Expected;
    // The colour type is not asked here, so a PLTE chunk in a true-colour file is expected as the
    // bitmap's palette too.
    for (auto& C : O.Plte) Expected.push_back(PALETTEENTRY{C.red, C.green, C.blue, 0});
    if (Expected.empty() && (Type & 2) == 0) {
        int Count = Depth == 1 ? 2 : Depth == 2 ? 4 : Depth == 4 ? 16 : 256;
        for (int i = 0; i < Count; ++i) {
            // For 4 entries the step is 85, giving 0, 85, 170, 255; for 256 entries it is 1.
            uint8_t v = uint8_t(i * (255 / (Count - 1)));
            Expected.push_back(PALETTEENTRY{v, v, v, 0});
        }
    }
    auto Actual = PaletteOf(B);
    // Has to stop on a mismatch, since the loop indexes both lists by the expected size.
    ASSERT_EQ(Actual.size(), Expected.size());
    for (size_t i = 0; i < Expected.size(); ++i) {
        EXPECT_EQ(Actual[i].peRed, Expected[i].peRed) << "entry " << i;
        EXPECT_EQ(Actual[i].peGreen, Expected[i].peGreen) << "entry " << i;
        EXPECT_EQ(Actual[i].peBlue, Expected[i].peBlue) << "entry " << i;
    }

    // Transparency and the mask they call for.
    std::vector<int> MaskOfIndex;  // palette mask: 255 - alpha by index
    bool ExpectAlpha = AlphaChannel;
    bool ExpectTransparent = false;
    // -1 stands for no transparent colour.
    TColor BitmapTrans = -1, GraphicTrans = -1;
    if (!AlphaChannel && O.HasTrns) {
        if (Type == 3) {
            // tRNS may be shorter than the palette, and entries it leaves out are opaque. 256
            // entries give every 8-bit index a value.
            std::vector<int> A(256, 255);
            for (size_t i = 0; i < O.TrnsAlpha.size(); ++i) A[i] = O.TrnsAlpha[i];
            int Clear = 0, Opaque = 0, ClearIndex = 0;
            for (size_t i = 0; i < O.Plte.size(); ++i) {
                if (A[i] == 0) ++Clear, ClearIndex = int(i);
                if (A[i] == 255) ++Opaque;
            }
            // Exactly one clear entry with all others opaque is expressed as a transparent colour;
            // anything else needs a mask. With four palette entries, tRNS {255, 0} gives Clear 1
            // and Opaque 3, hence index 1. {255, 128} has no clear entry and gives the mask values
            // 0, 127, 0, 0.
            if (Clear == 1 && Opaque == int(O.Plte.size()) - 1) {
                ExpectTransparent = true;
                // The bitmap names the colour by palette index, in the form of the Windows
                // PALETTEINDEX macro, while the graphic reports the RGB value of that entry.
                BitmapTrans = 0x1000000 + ClearIndex;
                auto& C = O.Plte[size_t(ClearIndex)];
                GraphicTrans = Rgb(C.red, C.green, C.blue);
            } else {
                ExpectAlpha = true;
                for (int a : A) MaskOfIndex.push_back(255 - a);
            }
        } else {
            ExpectTransparent = true;
            BitmapTrans = GraphicTrans = SampleColor(O.TrnsColor, Type, Depth);
        }
    }
    EXPECT_EQ(P.GetAlpha(), ExpectAlpha);
    EXPECT_EQ(B->GetTransparent(), ExpectTransparent);
    EXPECT_EQ(P.GetTransparent(), ExpectTransparent);
    if (ExpectTransparent) {
        EXPECT_EQ(B->GetTransparentColor(), BitmapTrans);
    }
    EXPECT_EQ(P.GetTransColor(), GraphicTrans);

    TColor Bk = -1;
    if (O.HasBkgd) {
        if (Type == 3) {
            // at() throws on an index outside the palette instead of reading past it.
            auto& C = O.Plte.at(O.Bkgd.index);
            Bk = Rgb(C.red, C.green, C.blue);
        } else {
            Bk = SampleColor(O.Bkgd, Type, Depth);
        }
    }
    EXPECT_EQ(P.GetBkColor(), Bk);
    // libpng stores gamma times 100000, and 0 here means that the file gave none.
    if (O.Gamma) {
        EXPECT_NEAR(P.GetGamma() * 100000, double(O.Gamma), 0.01);
    }

    TBitmap* M = P.GetAlphaBitmap();
    if (ExpectAlpha) {
        ASSERT_EQ(M->GetWidth(), int(O.Width));
        ASSERT_EQ(M->GetHeight(), int(O.Height));
        ASSERT_EQ(M->GetPixelFormat(), pf8bit);
    }

    // Samples per pixel in libpng's rows, alpha included.
    const int Channels = Type == 0 ? 1 : Type == 2 ? 3 : Type == 3 ? 1 : Type == 4 ? 2 : 4;
    // Stops after five differing pixels so that one bad file does not flood the log.
    int Mismatches = 0;
    for (uint32_t y = 0; y < O.Height && Mismatches < 5; ++y) {
        const uint8_t* S = Row(B, int(y));
        const uint8_t* MaskRow = ExpectAlpha ? Row(M, int(y)) : nullptr;
        const Bytes& Raw = O.Rows[y];
        for (uint32_t x = 0; x < O.Width && Mismatches < 5; ++x) {
            size_t s = size_t(x) * Channels;
            bool Same;
            if (Bits == 24) {
                // Bitmap rows hold blue, green, red, and libpng's hold red, green, blue. For x = 1
                // in an RGB file s is 3, so byte 3 is compared with sample 5.
                Same = S[3 * x] == Sample(Raw, s + 2, Depth) && S[3 * x + 1] == Sample(Raw, s + 1, Depth) &&
                       S[3 * x + 2] == Sample(Raw, s, Depth);
            } else {
                // Indexes and grey levels are compared unscaled: a 2-bit sample of 3 must be
                // stored as 3 in its 4-bit pixel.
                Same = IndexAt(S, int(x), Bits) == Sample(Raw, s, Depth);
            }
            if (MaskRow) {
                // The mask is inverted alpha, so 0 is opaque and 255 is clear. Alpha is the last
                // sample of a pixel; palette images look it up by index.
                int Want = AlphaChannel ? 255 - Sample(Raw, s + Channels - 1, Depth)
                                        : MaskOfIndex[size_t(Sample(Raw, s, Depth))];
                Same = Same && MaskRow[x] == Want;
            }
            if (!Same) {
                ++Mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
            }
        }
    }
}

}  // namespace

TEST(PngConformance, EverySuiteFileMatchesLibpngOrItsExpectedOutcome)
{
    int Files = 0, Compared = 0, Damaged = 0;
    for (auto& Entry : std::filesystem::directory_iterator(ZINTARO_PNGSUITE)) {
        if (Entry.path().extension() != ".png") continue;
        std::string Name = Entry.path().filename().string();
        Bytes Data = ReadFile(Entry.path().string());
        ++Files;
        TGLDPNG P;
        std::string Error = LoadError(P, Data);
        auto Known = DamagedFiles.find(Name);
        if (Known != DamagedFiles.end()) {
            EXPECT_EQ(Error, Known->second) << Name;
            ++Damaged;
            continue;
        }
        if (Name == "xdtn0g01.png") {
            // No image data: a bitmap holding an earlier image keeps it.
            TGLDPNG Q;
            // The earlier image is 24-bit and 32 pixels wide, which the checks after the second
            // load must still find.
            Load(Q, ReadFile(SuitePath("basn2c08.png")));
            EXPECT_EQ(LoadError(Q, Data), "") << Name;
            EXPECT_EQ(Q.GetBitmap()->GetPixelFormat(), pf24bit) << Name;
            EXPECT_EQ(Q.GetWidth(), 32) << Name;
            EXPECT_EQ(Error, "") << Name;
            ++Damaged;
            continue;
        }
        // Ends the whole test, since any file not handled above has to load.
        ASSERT_EQ(Error, "") << Name;
        // With false libpng ignores checksums, so a file with a wrong CRC that loads here can
        // still be compared.
        Oracle O = DecodeWithLibpng(Data, false);
        ASSERT_TRUE(O.Ok) << Name << ": libpng could not read it";
        CompareWithOracle(Name, P, O);
        ++Compared;
    }
    std::printf("suite files: %d, compared with libpng: %d, damaged: %d\n", Files, Compared, Damaged);
    // Keeps a missing or half-empty suite directory from passing with little or nothing compared.
    EXPECT_GE(Files, 170);
    EXPECT_EQ(Compared + Damaged, Files);
}
