#include "Jpeg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../PeakRss.h"
#include "GraphicBytes.h"
#include "JpegOrientation.h"
#include "JpegTestUtil.h"

using namespace zintaro;
using jpegtest::JpegSpec;
using jpegtest::Kind;

namespace {

const uint8_t* Pixel(TBitmap* B, int X, int Y)
{
    return static_cast<const uint8_t*>(B->ScanLine(Y)) + 3 * X;
}

}  // namespace

TEST(JpegImage, DecodesExactlyAsLibjpegWithTheSameSettings)
{
    struct Case {
        const char* Name;
        JpegSpec Spec;
    };
    const Case cases[] = {
        {"colour baseline", {}},
        {"colour progressive", {.Progressive = true}},
        {"grey", {.Colours = Kind::Grey}},
        {"grey progressive", {.Width = 64, .Height = 9, .Colours = Kind::Grey, .Progressive = true}},
        {"colour one pixel", {.Width = 1, .Height = 1}},
        {"arithmetic", {.Arithmetic = true}},
        {"arithmetic progressive", {.Progressive = true, .Arithmetic = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> file = jpegtest::Encode(c.Spec);
        int w, h, n;
        bool adobe;
        const std::vector<uint8_t> ref = jpegtest::Decode(file, w, h, n, adobe);

        TJPEGImage jpeg;
        LoadBytes(jpeg, file);
        TBitmap* bmp = jpeg.GetBitmap();
        ASSERT_EQ(jpeg.GetWidth(), c.Spec.Width);
        ASSERT_EQ(jpeg.GetHeight(), c.Spec.Height);
        ASSERT_EQ(bmp->GetPixelFormat(), pf24bit);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* r = ref.data() + (size_t(y) * w + x) * n;
                const uint8_t* p = Pixel(bmp, x, y);
                const uint8_t R = r[0], G = n == 3 ? r[1] : r[0], B = n == 3 ? r[2] : r[0];
                mismatches += p[0] != B || p[1] != G || p[2] != R;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(JpegImage, CmykInvertedAsAdobeWritesItGivesTheInkColours)
{
    // Left half red ink-free of cyan (C0 M255 Y255 K0 = red), right half C255 M255 Y0 K0 = blue;
    // Adobe's writers store 255 minus each value and mark the file. Files without the mark
    // are read the same way, as other readers read them.
    for (bool adobe : {false, true}) {
        SCOPED_TRACE(adobe ? "with Adobe's segment" : "without it");
        JpegSpec s{.Width = 32, .Height = 16, .Colours = Kind::Cmyk, .AdobeMarker = adobe, .Quality = 100};
        std::vector<uint8_t> cmyk;
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x) {
                const uint8_t ink[4] = {uint8_t(x < 16 ? 0 : 255), 255, uint8_t(x < 16 ? 255 : 0), 0};
                for (uint8_t v : ink) cmyk.push_back(uint8_t(255 - v));
            }
        TJPEGImage jpeg;
        LoadBytes(jpeg, jpegtest::Encode(s, &cmyk));
        ASSERT_EQ(jpeg.GetBitmap()->GetPixelFormat(), pf24bit);
        const uint8_t* red = Pixel(jpeg.GetBitmap(), 4, 8);
        const uint8_t* blue = Pixel(jpeg.GetBitmap(), 28, 8);
        EXPECT_NEAR(red[2], 255, 4);
        EXPECT_NEAR(red[1], 0, 4);
        EXPECT_NEAR(red[0], 0, 4);
        EXPECT_NEAR(blue[2], 0, 4);
        EXPECT_NEAR(blue[1], 0, 4);
        EXPECT_NEAR(blue[0], 255, 4);
    }
}

TEST(JpegImage, DamagedDataRaisesAndLeavesTheImageUnchanged)
{
    const std::vector<uint8_t> good = jpegtest::Encode({});
    // SOF0 with its height and width patched to 65000 x 65000.
    std::vector<uint8_t> huge = good;
    for (size_t i = 0; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xFD;
            huge[i + 6] = huge[i + 8] = 0xE8;
            break;
        }
    auto cut = [](const std::vector<uint8_t>& V, size_t N) {
        return std::vector<uint8_t>(V.begin(), V.begin() + N);
    };
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}},
        {"start marker only", {0xFF, 0xD8}},
        {"cut in the headers", cut(good, 100)},
        {"absurd size", huge},
    };
    const std::vector<uint8_t> original = jpegtest::Encode({.Width = 8, .Height = 8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TJPEGImage jpeg;
        LoadBytes(jpeg, original);
        const uint8_t before = Pixel(jpeg.GetBitmap(), 3, 3)[1];
        EXPECT_THROW(LoadBytes(jpeg, c.Data), EInvalidGraphic);
        EXPECT_EQ(jpeg.GetWidth(), 8);
        EXPECT_EQ(jpeg.GetHeight(), 8);
        EXPECT_EQ(Pixel(jpeg.GetBitmap(), 3, 3)[1], before);
        EXPECT_EQ(SavedBytes(jpeg), original);
    }
}

TEST(JpegImage, DataEndingEarlyOpensWhenMostOfTheImageIsThere)
{
    // Huffman's decoder warns where the data runs out; the arithmetic decoder only meets the
    // end of the file, or goes on with zeros at a marker without a word.
    for (bool arithmetic : {false, true}) {
        SCOPED_TRACE(arithmetic ? "arithmetic" : "Huffman");
        // 64 x 256 with 2 x 2 chroma sampling: 16 rows of 16-pixel blocks.
        const std::vector<uint8_t> whole =
            jpegtest::Encode({.Width = 64, .Height = 256, .Arithmetic = arithmetic});
        const std::vector<uint8_t> progressive =
            jpegtest::Encode({.Width = 64, .Height = 256, .Progressive = true, .Arithmetic = arithmetic});
        TJPEGImage reference;
        LoadBytes(reference, whole);
        auto cut = [](const std::vector<uint8_t>& V, size_t N) {
            return std::vector<uint8_t>(V.begin(), V.begin() + long(N));
        };
        auto sameRows = [&](TJPEGImage& J, int Rows) {
            for (int y = 0; y < Rows; ++y)
                if (std::memcmp(J.GetBitmap()->ScanLine(y), reference.GetBitmap()->ScanLine(y), 64 * 3) != 0)
                    return y;
            return Rows;
        };
        // A file cut near its end (a camera file not fully copied) opens with the rows it has.
        for (size_t keep : {whole.size() - 2, whole.size() * 9 / 10}) {
            SCOPED_TRACE(keep);
            TJPEGImage jpeg;
            LoadBytes(jpeg, cut(whole, keep));
            ASSERT_EQ(jpeg.GetHeight(), 256);
            EXPECT_EQ(sameRows(jpeg, keep == whole.size() - 2 ? 256 : 128),
                      keep == whole.size() - 2 ? 256 : 128);
        }
        // A progressive Huffman file that lacks only its end marker has every scan: it opens
        // whole. (The arithmetic decoder reads on to the marker whatever it needs, so there
        // the missing marker cannot be told from a cut inside the last scan.)
        TJPEGImage all, unmarked;
        LoadBytes(all, progressive);
        if (!arithmetic) {
            LoadBytes(unmarked, cut(progressive, progressive.size() - 2));
            for (int y = 0; y < 256; ++y)
                ASSERT_EQ(
                    std::memcmp(unmarked.GetBitmap()->ScanLine(y), all.GetBitmap()->ScanLine(y), 64 * 3), 0)
                    << y;
        }

        // Data that ends before half of the image is a fragment: refused. A progressive file cut
        // inside a scan is refused wherever that scan lies: a quarter into its first one (which
        // holds every block's average colour), or halfway into its second or its last one; each
        // would show the whole picture, blurred.
        std::vector<size_t> scans;
        for (size_t i = 0; i + 1 < progressive.size(); ++i)
            if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
        ASSERT_GE(scans.size(), 3u);
        for (const std::vector<uint8_t>& fragment :
             {cut(whole, whole.size() * 3 / 10), cut(progressive, scans[0] + (scans[1] - scans[0]) / 4),
              cut(progressive, scans[1] + (scans[2] - scans[1]) / 2),
              cut(progressive, scans.back() + (progressive.size() - scans.back()) / 2)}) {
            TJPEGImage jpeg;
            try {
                LoadBytes(jpeg, fragment);
                ADD_FAILURE() << "a fragment opened";
            } catch (const EInvalidGraphic& e) {
                EXPECT_NE(e.Message().find("remature end"), std::string::npos) << e.Message();
            }
        }
    }
}

TEST(JpegImage, TinyFileDeclaringAHugeImageFailsAtASmallPeak)
{
    // The headers of a real file with its size patched to 12605 x 24576 (929 MB of pixels,
    // under the size guard), twenty bytes of scan data and the end marker: a few hundred bytes.
    // The scan data is weighed against the size before the image is allocated: twenty bytes
    // hold at most some 20000 pixels of Huffman codes, and of arithmetic codes, whose decoder
    // would fill the rest with zeros without a word, at most 2.6 million.
    struct Case {
        const char* Name;
        jpegtest::JpegSpec Spec;
        const char* Message;
        size_t ScanBytes = 20;
    };
    const Case cases[] = {
        {"Huffman", {.Width = 64, .Height = 64}, "イメージが大きすぎます"},
        // With scan data enough for the size, a progressive file still keeps every coefficient
        // beside the bitmap: 1.7 GiB together.
        {"Huffman progressive, 400 kB of scan data",
         {.Width = 64, .Height = 64, .Progressive = true},
         "イメージが大きすぎます",
         400000},
        {"arithmetic", {.Width = 64, .Height = 64, .Arithmetic = true}, "イメージが大きすぎます"},
        {"arithmetic progressive",
         {.Width = 64, .Height = 64, .Progressive = true, .Arithmetic = true},
         "イメージが大きすぎます"},
        {"arithmetic CMYK",
         {.Width = 64, .Height = 64, .Colours = Kind::Cmyk, .Arithmetic = true},
         "イメージが大きすぎます"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> file = jpegtest::Encode(c.Spec);
        size_t sos = 0;
        for (size_t i = 0; i + 9 < file.size(); ++i) {
            if (file[i] == 0xFF && (file[i + 1] & 0xF0) == 0xC0 && file[i + 1] != 0xC4 &&
                file[i + 1] != 0xCC) {
                file[i + 5] = 24576 >> 8, file[i + 6] = 24576 & 0xFF;
                file[i + 7] = 12605 >> 8, file[i + 8] = 12605 & 0xFF;
            }
            if (file[i] == 0xFF && file[i + 1] == 0xDA) {
                sos = i + 2 + (file[i + 2] << 8 | file[i + 3]);
                break;
            }
        }
        ASSERT_GT(sos, 0u);
        file.resize(sos + 20);
        file.resize(sos + c.ScanBytes);  // the rest of the scan data zeros
        file.insert(file.end(), {0xFF, 0xD9});
        TJPEGImage jpeg;
        peakrss::Reset();
        const double before = peakrss::MiB();
        try {
            LoadBytes(jpeg, file);
            ADD_FAILURE() << "opened";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_LT(peakrss::MiB() - before, peakrss::AllowedMiB);
        EXPECT_TRUE(jpeg.GetEmpty());
    }
}

TEST(JpegImage, SavesItsDataAssignsAndHandsOverItsBitmap)
{
    const std::vector<uint8_t> file = jpegtest::Encode({});
    TJPEGImage jpeg;
    EXPECT_TRUE(jpeg.GetEmpty());
    EXPECT_TRUE(SavedBytes(jpeg).empty());
    LoadBytes(jpeg, file);
    EXPECT_FALSE(jpeg.GetEmpty());
    EXPECT_EQ(SavedBytes(jpeg), file);
    EXPECT_THROW(jpeg.SetWidth(5), EInvalidGraphicOperation);

    TJPEGImage copy;
    copy.Assign(&jpeg);
    EXPECT_EQ(SavedBytes(copy), file);
    EXPECT_EQ(copy.GetWidth(), 37);

    TBitmap bmp;
    bmp.Assign(&jpeg);
    ASSERT_EQ(bmp.GetPixelFormat(), pf24bit);
    ASSERT_EQ(bmp.GetWidth(), 37);
    ASSERT_EQ(bmp.GetHeight(), 23);
    for (int y : {0, 11, 22})
        EXPECT_EQ(std::memcmp(bmp.ScanLine(y), jpeg.GetBitmap()->ScanLine(y), 37 * 3), 0);
    // Drawing the JPEG at its own size puts its decoded pixels on the canvas.
    TBitmap canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(37, 23);
    canvas.GetCanvas()->StretchDraw(Rect(0, 0, 37, 23), &jpeg);
    for (int y : {0, 11, 22})
        EXPECT_EQ(std::memcmp(canvas.ScanLine(y), jpeg.GetBitmap()->ScanLine(y), 37 * 3), 0);

    // The bitmap has its own image: drawing on it leaves the JPEG's alone.
    const uint8_t was = Pixel(jpeg.GetBitmap(), 0, 0)[0];
    static_cast<uint8_t*>(bmp.ScanLine(0))[0] = uint8_t(was ^ 0xFF);
    EXPECT_EQ(Pixel(jpeg.GetBitmap(), 0, 0)[0], was);
}

namespace {

// A TIFF block as cameras write it into "Exif" APP1 segments: the header, then IFD0 at
// IfdOffset with the given 12-byte entries (tag, type, count, value) and the next-IFD link.
struct TTiffEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    uint16_t Value;
};
std::vector<uint8_t> Tiff(bool BigEndian, const std::vector<TTiffEntry>& Entries, uint32_t Next = 0)
{
    std::vector<uint8_t> t;
    auto u16 = [&](uint16_t V) {
        BigEndian ? t.insert(t.end(), {uint8_t(V >> 8), uint8_t(V)})
                  : t.insert(t.end(), {uint8_t(V), uint8_t(V >> 8)});
    };
    auto u32 = [&](uint32_t V) {
        for (int i = 0; i < 4; ++i) t.push_back(uint8_t(BigEndian ? V >> (24 - 8 * i) : V >> (8 * i)));
    };
    t.insert(t.end(), {uint8_t(BigEndian ? 'M' : 'I'), uint8_t(BigEndian ? 'M' : 'I')});
    u16(42);
    u32(8);
    u16(uint16_t(Entries.size()));
    for (const TTiffEntry& e : Entries) {
        u16(e.Tag), u16(e.Type), u32(e.Count), u16(e.Value), u16(0);
    }
    u32(Next);
    return t;
}

std::vector<uint8_t> Orientation(int Value, bool BigEndian = false)
{
    return Tiff(BigEndian, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, uint16_t(Value)}});
}

// Jpeg with an APP1 segment (Id, then Payload) right after its start marker.
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& Jpeg, const std::vector<uint8_t>& Payload,
                              const std::string& Id = std::string("Exif\0\0", 6))
{
    const size_t length = 2 + Id.size() + Payload.size();
    std::vector<uint8_t> out(Jpeg.begin(), Jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), Id.begin(), Id.end());
    out.insert(out.end(), Payload.begin(), Payload.end());
    out.insert(out.end(), Jpeg.begin() + 2, Jpeg.end());
    return out;
}

// The stored pixel that appears at (X, Y) of the shown image, for the orientation's meaning as
// cameras write it (W x H stored).
std::pair<int, int> StoredPixelAt(int Orientation, int X, int Y, int W, int H)
{
    switch (Orientation) {
        case 2:
            return {W - 1 - X, Y};
        case 3:
            return {W - 1 - X, H - 1 - Y};
        case 4:
            return {X, H - 1 - Y};
        case 5:
            return {Y, X};
        case 6:
            return {Y, H - 1 - X};  // stored top row is the shown right column
        case 7:
            return {W - 1 - Y, H - 1 - X};
        case 8:
            return {W - 1 - Y, X};  // stored top row is the shown left column
        default:
            return {X, Y};
    }
}

// Decodes File and checks it is Stored (an upright decode) shown by Orientation.
void ExpectShownAs(const std::vector<uint8_t>& File, TBitmap* Stored, int Orientation)
{
    TJPEGImage jpeg;
    LoadBytes(jpeg, File);
    const int w = Stored->GetWidth(), h = Stored->GetHeight();
    const bool swap = Orientation >= 5;
    ASSERT_EQ(jpeg.GetWidth(), swap ? h : w);
    ASSERT_EQ(jpeg.GetHeight(), swap ? w : h);
    ASSERT_EQ(jpeg.GetBitmap()->GetPixelFormat(), pf24bit);
    int differing = 0;
    for (int y = 0; y < jpeg.GetHeight(); ++y)
        for (int x = 0; x < jpeg.GetWidth(); ++x) {
            const auto [sx, sy] = StoredPixelAt(Orientation, x, y, w, h);
            differing += std::memcmp(Pixel(jpeg.GetBitmap(), x, y), Pixel(Stored, sx, sy), 3) != 0;
        }
    EXPECT_EQ(differing, 0);
}

}  // namespace

TEST(JpegImage, ExifOrientationTurnsAndMirrorsThePictureUpright)
{
    // 37 x 23: stored rows are turned into columns a strip of 16 at a time, so the second
    // strip is a part one; CMYK goes through its own row conversion.
    for (const JpegSpec& spec : {JpegSpec{}, JpegSpec{.Colours = Kind::Cmyk}}) {
        const std::vector<uint8_t> plain = jpegtest::Encode(spec);
        TJPEGImage stored;
        LoadBytes(stored, plain);
        for (int o = 1; o <= 8; ++o)
            for (bool bigEndian : {false, true}) {
                SCOPED_TRACE(testing::Message() << (spec.Colours == Kind::Cmyk ? "CMYK" : "colour")
                                                << " orientation " << o << (bigEndian ? " MM" : " II"));
                const std::vector<uint8_t> file = WithApp1(plain, Orientation(o, bigEndian));
                ExpectShownAs(file, stored.GetBitmap(), o);
                // What is saved is the file as read: the orientation is applied again on reading.
                TJPEGImage jpeg;
                LoadBytes(jpeg, file);
                EXPECT_EQ(SavedBytes(jpeg), file);
            }
    }
}

TEST(JpegImage, ExifOrientationIsReadOnlyFromASoundTag)
{
    const std::vector<uint8_t> jpeg = jpegtest::Encode({.Width = 8, .Height = 8});
    auto orientation = [](const std::vector<uint8_t>& File) {
        return JpegExifOrientation(File.data(), File.size());
    };
    auto cut = [](std::vector<uint8_t> V, size_t N) { return V.resize(N), V; };
    std::vector<uint8_t> ifdPastEnd = Orientation(6), countPastEnd = Orientation(6), magic = Orientation(6);
    ifdPastEnd[4] = 0xF0;
    countPastEnd[8] = 3;  // three entries declared, two there
    magic[2] = 43;
    // IFD0 links to itself and holds no orientation; orientation in the thumbnail's IFD only.
    const std::vector<uint8_t> loop = Tiff(false, {{0x010F, 2, 4, 0}}, 8);
    std::vector<uint8_t> inIfd1 = Tiff(false, {}, 14);
    const std::vector<uint8_t> ifd1 = Tiff(false, {{0x0112, 3, 1, 6}});
    inIfd1.insert(inIfd1.end(), ifd1.begin() + 8, ifd1.end());
    // An XMP segment first, and a fill byte before its marker.
    std::vector<uint8_t> xmpFirst =
        WithApp1(WithApp1(jpeg, Orientation(3)), {'x', 'm', 'p', 0}, "http://ns.adobe.com/xap/1.0/");
    xmpFirst.insert(xmpFirst.begin() + 2, 0xFF);
    // A segment length running past the end of the file.
    std::vector<uint8_t> longSegment = WithApp1(jpeg, Orientation(6));
    longSegment[4] = 0x7F;
    // An Exif segment after the first scan.
    std::vector<uint8_t> afterScan = WithApp1(jpeg, {});
    size_t sos = 0;
    while (!(afterScan[sos] == 0xFF && afterScan[sos + 1] == 0xDA)) ++sos;
    const std::vector<uint8_t> late = WithApp1({0xFF, 0xD8}, Orientation(6));
    afterScan.insert(afterScan.begin() + long(sos), late.begin() + 2, late.end());

    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        int Want;
    };
    const Case cases[] = {
        {"none", jpeg, 1},
        {"little-endian", WithApp1(jpeg, Orientation(6)), 6},
        {"big-endian", WithApp1(jpeg, Orientation(8, true)), 8},
        {"after an XMP segment and a fill byte", xmpFirst, 3},
        {"value 0", WithApp1(jpeg, Orientation(0)), 1},
        {"value 9", WithApp1(jpeg, Orientation(9)), 1},
        {"as LONG", WithApp1(jpeg, Tiff(false, {{0x0112, 4, 1, 6}})), 1},
        {"count 2", WithApp1(jpeg, Tiff(false, {{0x0112, 3, 2, 6}})), 1},
        {"TIFF cut in its header", WithApp1(jpeg, cut(Orientation(6), 6)), 1},
        {"TIFF cut in the entry", WithApp1(jpeg, cut(Orientation(6), 30)), 1},
        {"IFD0 past the end", WithApp1(jpeg, ifdPastEnd), 1},
        {"entry count past the end", WithApp1(jpeg, countPastEnd), 1},
        {"not a TIFF header", WithApp1(jpeg, magic), 1},
        {"IFD chain looping", WithApp1(jpeg, loop), 1},
        {"only in IFD1", WithApp1(jpeg, inIfd1), 1},
        {"segment past the end", longSegment, 1},
        {"after the first scan", afterScan, 1},
        {"not a JPEG", Orientation(6), 1},
        {"empty", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(orientation(c.File), c.Want);
    }

    // A damaged block is ignored: the picture opens as stored.
    TJPEGImage stored;
    LoadBytes(stored, jpeg);
    for (const std::vector<uint8_t>& file :
         {WithApp1(jpeg, ifdPastEnd), WithApp1(jpeg, cut(Orientation(6), 30))})
        ExpectShownAs(file, stored.GetBitmap(), 1);
}

TEST(JpegImage, TurningAPictureCostsOneBitmapAndAStrip)
{
    // 3000 x 2000 turned a quarter: 18 MB of pixels. Turning after decoding would hold two.
    const std::vector<uint8_t> file =
        WithApp1(jpegtest::Encode({.Width = 3000, .Height = 2000}), Orientation(6));
    TJPEGImage jpeg;
    peakrss::Reset();
    const double before = peakrss::MiB();
    LoadBytes(jpeg, file);
    const double bitmapMiB = 3000.0 * 2000 * 3 / (1 << 20);
    EXPECT_EQ(jpeg.GetWidth(), 2000);
    EXPECT_LT(peakrss::MiB() - before, bitmapMiB * 1.5 + 4) << "MiB for a " << bitmapMiB << " MiB bitmap";
}
