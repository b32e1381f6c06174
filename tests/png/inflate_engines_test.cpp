// The zlib and ISA-L inflaters side by side: every file, whole, cut or damaged, must give the
// same message, the same pixels (of a partial image too) and the same mask with either; ISA-L
// with the rows written by the row worker must also give the same progress reports as without.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "GLDPNGShared.h"
#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;

namespace {

// What a load leaves: its message and every byte of the image and of its mask.
struct Outcome {
    std::string Error;
    int32_t Width = 0, Height = 0;
    int PixelFormat = 0;
    bool Transparent = false, Alpha = false;
    Bytes Pixels, Mask;
    bool operator==(const Outcome&) const = default;
};

// The progress reports of a load, stage and percentage each.
using Reports = std::vector<std::pair<int, int>>;

// Each scan line whole, the padding behind the pixels included: whatever an inflater leaves
// beside a row must not reach the picture.
Bytes Rows(TBitmap* B, int32_t Bits)
{
    Bytes Out;
    if (B->GetEmpty()) return Out;
    const int32_t Size = int32_t((int64_t(B->GetWidth()) * Bits + 31) / 32 * 4);
    for (int32_t y = 0; y < B->GetHeight(); ++y) {
        const uint8_t* R = Row(B, y);
        Out.insert(Out.end(), R, R + Size);
    }
    return Out;
}

// Through a file stream the decoder reads the file in blocks: what ISA-L gives up on is read
// again from the file.
// Worker: ISA-L's rows go through the row worker, whatever their size.
Outcome Decode(TInflateEngine Engine, const Bytes& File, bool ThroughFile = false, bool Worker = false,
               Reports* Progress = nullptr)
{
    UseInflateEngine Use(Engine);
    UseRowWorkerThreshold Threshold(Worker ? 0 : INT64_MAX);
    TGLDPNG P;
    if (Progress)
        P.OnProgress = [Progress](TObject*, TProgressStage Stage, uint8_t Percent, bool, const TRect&,
                                  const std::string&) { Progress->emplace_back(Stage, Percent); };
    Outcome O;
    if (ThroughFile) {
        const std::string Path = (std::filesystem::temp_directory_path() /
                                  ("zintaro_engines_" + std::to_string(getpid()) + ".png"))
                                     .string();
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), long(File.size()));
        try {
            P.LoadFromFile(Path);
        } catch (const Exception& E) {
            O.Error = E.Message();
        }
        std::filesystem::remove(Path);
    } else {
        O.Error = LoadError(P, File);
    }
    TBitmap* B = P.GetBitmap();
    O.Width = B->GetWidth();
    O.Height = B->GetHeight();
    O.PixelFormat = B->GetPixelFormat();
    O.Transparent = B->GetTransparent();
    O.Alpha = P.GetAlpha();
    O.Pixels = Rows(B, PixelFormatBits(B->GetPixelFormat()));
    if (O.Alpha) O.Mask = Rows(P.GetAlphaBitmap(), 8);
    return O;
}

// Decodes File with each engine and expects the same outcome; returns zlib's.
Outcome ExpectSameWithBothEngines(const Bytes& File, const std::string& What, bool ThroughFile = false)
{
    const Outcome Z = Decode(TInflateEngine::ZLib, File);
    Reports AloneReports, WorkerReports;
    const Outcome I = Decode(TInflateEngine::IsaL, File, ThroughFile, false, &AloneReports);
    const Outcome W = Decode(TInflateEngine::IsaL, File, ThroughFile, true, &WorkerReports);
    EXPECT_EQ(Z.Error, I.Error) << What;
    EXPECT_TRUE(Z == I) << What << " (" << Z.Error << ")";
    EXPECT_EQ(Z.Error, W.Error) << What << ", row worker";
    EXPECT_TRUE(Z == W) << What << ", row worker (" << Z.Error << ")";
    EXPECT_EQ(AloneReports, WorkerReports) << What;
    return Z;
}

class InflateEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasInflateEngine(TInflateEngine::IsaL)) GTEST_SKIP() << "built without ISA-L";
    }
};

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes B;
    for (const Bytes& P : Parts) B.insert(B.end(), P.begin(), P.end());
    return B;
}

// A Width x Height 8-bit RGB image whose filtered rows mix all five filters over noisy data.
Bytes FilteredRgbRows(uint32_t Width, uint32_t Height)
{
    std::mt19937 Random(Width * 31 + Height);
    Bytes Raw;
    for (uint32_t y = 0; y < Height; ++y) {
        Raw.push_back(uint8_t(y % 5));
        for (uint32_t x = 0; x < 3 * Width; ++x) Raw.push_back(uint8_t((x * y) / 7 + Random() % 3));
    }
    return Raw;
}

// A zlib stream of Data flushed to a byte boundary, then Tail appended as is (a last block,
// damage, a checksum).
Bytes FlushedStream(const Bytes& Data, const Bytes& Tail)
{
    z_stream Z{};
    deflateInit(&Z, 6);
    Bytes Out(compressBound(uLong(Data.size())) + 64);
    Z.next_in = const_cast<Bytef*>(Data.data());
    Z.avail_in = uInt(Data.size());
    Z.next_out = Out.data();
    Z.avail_out = uInt(Out.size());
    deflate(&Z, Z_SYNC_FLUSH);
    Out.resize(Out.size() - Z.avail_out);
    deflateEnd(&Z);
    return Concat({Out, Tail});
}

Bytes BigEndian(uint32_t V)
{
    return {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
}

}  // namespace

TEST_F(InflateEngines, SuiteFilesWholeAndDamaged)
{
    int Loaded = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(ZINTARO_PNGSUITE)) {
        if (Entry.path().extension() != ".png") continue;
        Loaded +=
            ExpectSameWithBothEngines(ReadFile(Entry.path().string()), Entry.path().filename()).Error.empty();
    }
    EXPECT_GT(Loaded, 150);
    for (const auto& Entry : std::filesystem::directory_iterator(std::string(ZINTARO_TESTDATA) + "/damaged"))
        if (Entry.path().extension() == ".png")
            ExpectSameWithBothEngines(ReadFile(Entry.path().string()), Entry.path().filename());
}

TEST_F(InflateEngines, FilesCutAtEveryOffsetAndRandomlyDamaged)
{
    std::mt19937 Random(11);
    for (const char* Name :
         {"basn0g01.png", "basi6a16.png", "tbbn3p08.png", "oi9n2c16.png", "s09i3p02.png"}) {
        const Bytes File = ReadFile(SuitePath(Name));
        ASSERT_FALSE(File.empty()) << Name;
        for (size_t Cut = 8; Cut < File.size(); ++Cut)
            ExpectSameWithBothEngines(Bytes(File.begin(), File.begin() + long(Cut)),
                                      std::string(Name) + " cut at " + std::to_string(Cut));
        for (int Round = 0; Round < 300; ++Round) {
            Bytes Bad = File;
            for (int i = 1 + int(Random() % 6); i > 0; --i)
                Bad[33 + Random() % (Bad.size() - 33)] = uint8_t(Random());
            ExpectSameWithBothEngines(Bad, std::string(Name) + " damaged, round " + std::to_string(Round));
        }
    }
}

// Large images: the data runs through many refills of ISA-L's output and both regions of its
// window, in turn; damage and data beyond the image fall at, before and after row ends.
TEST_F(InflateEngines, DamageAndSurplusDataAroundTheLastRow)
{
    const uint32_t W = 1000, H = 400;  // 3001 bytes a row, 1.2 MB in all
    const Bytes Raw = FilteredRgbRows(W, H);
    const size_t RowBytes = Raw.size() / H;
    const Bytes Header = Png({Ihdr(W, H, 8, 2)}), End = Chunk("IEND", {});
    auto File = [&](const Bytes& Z) { return Concat({Header, Chunk("IDAT", Z), End}); };
    const Bytes InvalidBlock = {0x07};          // a last block of the reserved type
    const Bytes EmptyLastBlock = {0x03, 0x00};  // fixed codes, end of block at once
    auto Adler = [](const Bytes& D, uint32_t Flip) {
        return BigEndian(adler32(1, D.data(), uInt(D.size())) ^ Flip);
    };

    struct Case {
        std::string What;
        size_t DataBytes;  // inflated bytes before the tail
        Bytes Tail;
        bool Loads;
    };
    std::vector<Case> Cases;
    for (size_t Bytes_ : {Raw.size() - RowBytes - 1, Raw.size() - RowBytes, Raw.size() - 1, Raw.size(),
                          Raw.size() + 1, Raw.size() + 5000}) {
        const bool Complete = Bytes_ >= Raw.size();
        Cases.push_back(
            {"invalid block after " + std::to_string(Bytes_), Bytes_, InvalidBlock, Bytes_ > Raw.size()});
        Cases.push_back(
            {"wrong checksum after " + std::to_string(Bytes_), Bytes_, Bytes{}, Bytes_ > Raw.size()});
        Cases.push_back({"right checksum after " + std::to_string(Bytes_), Bytes_, Bytes{}, Complete});
        Cases.push_back({"no end after " + std::to_string(Bytes_), Bytes_, Bytes{}, Complete});
    }
    Bytes Data = Raw;
    Data.resize(Raw.size() + 5000, 0x55);
    for (const Case& C : Cases) {
        const Bytes Part(Data.begin(), Data.begin() + long(C.DataBytes));
        Bytes Tail = C.Tail;
        if (C.What.starts_with("wrong")) Tail = Concat({EmptyLastBlock, Adler(Part, 1)});
        if (C.What.starts_with("right")) Tail = Concat({EmptyLastBlock, Adler(Part, 0)});
        const Bytes F = File(FlushedStream(Part, Tail));
        const Outcome O = ExpectSameWithBothEngines(F, C.What);
        ExpectSameWithBothEngines(F, C.What + " from a file", true);
        EXPECT_EQ(O.Error.empty(), C.Loads) << C.What << ": " << O.Error;
    }
}

// The image data split into IDAT chunks of many sizes (tiny, empty, the size encoders often
// use, larger than what the decoder gathers at once) reads as the same data in one chunk:
// whole, interrupted by another chunk, and cut short inside a chunk, from memory and from a
// file (whose buffer ends fall between chunk headers).
TEST_F(InflateEngines, ImageDataInChunksOfManySizes)
{
    const uint32_t W = 1000, H = 400;
    const Bytes Z = Compress(FilteredRgbRows(W, H));
    const Bytes Head = Png({Ihdr(W, H, 8, 2)}), End = Chunk("IEND", {});
    const size_t Sizes[] = {1, 7, 0, 8192, 70000, 3, 65536, 12345, 0, 8192, 8192, 40000};
    std::vector<Bytes> Chunks;
    for (size_t At = 0, i = 0; At < Z.size(); ++i) {
        const size_t N = std::min(Sizes[i % std::size(Sizes)], Z.size() - At);
        Chunks.push_back(Chunk("IDAT", Bytes(Z.begin() + long(At), Z.begin() + long(At + N))));
        At += N;
    }
    ASSERT_GT(Chunks.size(), 30u);
    // The first Count chunks, and the same data in one chunk.
    auto Split = [&](size_t Count) {
        Bytes F = Head;
        for (size_t i = 0; i < Count; ++i) F = Concat({F, Chunks[i]});
        return F;
    };
    auto Whole = [&](size_t Count) {
        Bytes Data;
        for (size_t i = 0; i < Count; ++i)
            Data.insert(Data.end(), Chunks[i].begin() + 8, Chunks[i].end() - 4);
        return Concat({Head, Chunk("IDAT", Data)});
    };
    const Outcome All = ExpectSameWithBothEngines(Concat({Split(Chunks.size()), End}), "all chunks");
    EXPECT_EQ(All.Error, "");
    EXPECT_TRUE(All == Decode(TInflateEngine::ZLib, Concat({Whole(Chunks.size()), End})));
    // After chunks of 7 and of 3 bytes, which are gathered with those after them.
    for (size_t Count : {size_t(2), size_t(18), Chunks.size() - 1}) {
        const std::string What = std::to_string(Count) + " chunks";
        // A chunk of another type with the next chunk's data ends the image data.
        const Bytes Next = Chunks[Count];
        Bytes Rest = Chunk("abCD", Bytes(Next.begin() + 8, Next.end() - 4));
        for (size_t i = Count + 1; i < Chunks.size(); ++i) Rest = Concat({Rest, Chunks[i]});
        const Outcome Interrupted =
            ExpectSameWithBothEngines(Concat({Split(Count), Rest, End}), What + ", then another chunk", true);
        EXPECT_NE(Interrupted.Error, "") << What;
        EXPECT_TRUE(Interrupted == Decode(TInflateEngine::ZLib, Concat({Whole(Count), Rest, End}))) << What;
        // Cut inside the next chunk: its part is not read, as when the data was one chunk.
        const Outcome Cut = ExpectSameWithBothEngines(
            Concat({Split(Count), Bytes(Next.begin(), Next.begin() + long(8 + (Next.size() - 12) / 2))}),
            What + ", cut in the next", true);
        EXPECT_NE(Cut.Error, "") << What;
        EXPECT_TRUE(Cut == Decode(TInflateEngine::ZLib, Whole(Count))) << What;
    }
}

// Tall images, so that the row worker goes round its ring of rows many times (where the data
// is larger than ISA-L's window), in every
// sample layout, with and without interlace: whole, with an unknown filter type late in the
// data, cut short and damaged in the middle of the compressed data.
TEST_F(InflateEngines, TallImagesWholeCutAndDamaged)
{
    struct Layout {
        uint8_t ColorType, Depth;
    } Layouts[] = {{0, 1}, {0, 16}, {2, 8}, {2, 16}, {3, 2}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const uint32_t W = 61, H = 4000;
    std::mt19937 Random(5);
    for (const Layout& L : Layouts)
        for (uint8_t Interlace : {0, 1}) {
            const int Channels = L.ColorType == 2 ? 3 : L.ColorType == 6 ? 4 : L.ColorType == 4 ? 2 : 1;
            const int32_t PixelBits = Channels * L.Depth;
            // Filtered rows of all five types over noisy samples; the row of an unknown type is
            // placed about two thirds through the data.
            Bytes Raw;
            size_t LateRow = 0;
            for (int32_t Pass = 0; Pass <= (Interlace ? 6 : 0); ++Pass) {
                const pngshared::TPassGeometry P = pngshared::PassGeometry(Interlace, Pass, W, H);
                if (P.Width == 0) continue;
                for (int32_t y = 0; y < P.Rows; ++y) {
                    if (LateRow == 0 && Raw.size() > 2 * size_t(W) * H * PixelBits / 8 / 3)
                        LateRow = Raw.size();
                    Raw.push_back(uint8_t(Random() % 5));
                    for (int64_t x = 0; x < (int64_t(P.Width) * PixelBits + 7) / 8; ++x)
                        Raw.push_back(uint8_t(x * 3 + y + Random() % 9));
                }
            }
            const Bytes Z = Compress(Raw);
            Bytes Head = Png({Ihdr(W, H, L.Depth, L.ColorType, Interlace)});
            if (L.ColorType == 3) {
                Bytes Palette;
                for (int i = 0; i < 256; ++i)
                    Palette.insert(Palette.end(), {uint8_t(i), uint8_t(255 - i), 7});
                Head = Concat({Head, Chunk("PLTE", Palette)});
            }
            auto File = [&](const Bytes& Data) {
                return Concat({Head, Chunk("IDAT", Data), Chunk("IEND", {})});
            };
            Bytes UnknownFilter = Raw;
            UnknownFilter[LateRow] = 5;
            Bytes Damaged = Z;
            for (int i = 0; i < 4; ++i) Damaged[Z.size() / 2 + i] ^= uint8_t(1 + Random() % 255);
            const std::string What = "colour type " + std::to_string(L.ColorType) + ", depth " +
                                     std::to_string(L.Depth) + ", interlace " + std::to_string(Interlace);
            EXPECT_EQ(ExpectSameWithBothEngines(File(Z), What).Error, "") << What;
            EXPECT_NE(
                ExpectSameWithBothEngines(File(Compress(UnknownFilter)), What + ", unknown filter").Error,
                "");
            EXPECT_NE(ExpectSameWithBothEngines(File(Bytes(Z.begin(), Z.begin() + long(Z.size() * 3 / 5))),
                                                What + ", cut short")
                          .Error,
                      "");
            ExpectSameWithBothEngines(File(Damaged), What + ", damaged");
        }
}

// A true-colour Adam7 image whose data ends after the first pass: the rows that pass wrote
// read white wherever no pass wrote yet, with either engine, with or without the row worker.
TEST_F(InflateEngines, InterlacedRowsReadWhiteWhereNoPassWroteYet)
{
    const Bytes FirstPass = {0, 10, 20, 30, 40, 50, 60, 0, 70, 80, 90, 100, 110, 120};  // 2 x 2 pixels
    const Bytes File = Png({Ihdr(16, 16, 8, 2, 1), Chunk("IDAT", Compress(FirstPass)), Chunk("IEND", {})});
    for (TInflateEngine Engine : {TInflateEngine::ZLib, TInflateEngine::IsaL})
        for (bool Worker : {false, true}) {
            const Outcome O = Decode(Engine, File, false, Worker);
            SCOPED_TRACE(std::string(Engine == TInflateEngine::ZLib ? "zlib" : "ISA-L") +
                         (Worker ? ", row worker" : ""));
            EXPECT_EQ(O.Error, "Read Image (PNG): Read Error");
            ASSERT_EQ(O.Pixels.size(), 16u * 16 * 3);
            auto Pixel = [&](int x, int y) {
                const uint8_t* P = &O.Pixels[size_t(y * 16 + x) * 3];
                return Bytes{P[0], P[1], P[2]};
            };
            EXPECT_EQ(Pixel(0, 0), (Bytes{30, 20, 10}));     // first pass, as BGR
            EXPECT_EQ(Pixel(8, 8), (Bytes{120, 110, 100}));  // first pass
            EXPECT_EQ(Pixel(1, 0), (Bytes{255, 255, 255}));  // a row the pass wrote in part
            EXPECT_EQ(Pixel(15, 8), (Bytes{255, 255, 255}));
            EXPECT_EQ(Pixel(3, 5), (Bytes{255, 255, 255}));  // a row no pass reached
        }
}

TEST_F(InflateEngines, StreamHeadersAndDictionaries)
{
    const Bytes Raw = FilteredRgbRows(40, 30);
    const Bytes Z = Compress(Raw);
    auto File = [&](const Bytes& Data) {
        return Png({Ihdr(40, 30, 8, 2), Chunk("IDAT", Data), Chunk("IEND", {})});
    };
    auto WithHeader = [&](uint8_t Cmf, uint8_t Flags) {
        uint8_t Flg = uint8_t(Flags & 0xE0);
        while ((Cmf * 256 + Flg) % 31) ++Flg;
        return Concat({{Cmf, Flg}, Bytes(Z.begin() + 2, Z.end())});
    };
    struct Case {
        const char* What;
        Bytes Data;
        bool Loads;
    } Cases[] = {
        {"window of 256 bytes", WithHeader(0x08, 0), true},  // zlib takes any window size up to 32K
        {"window of 64 KiB", WithHeader(0x88, 0), false},
        {"method 7", WithHeader(0x77, 0), false},
        {"header check wrong", Concat({{0x78, 0x9D}, Bytes(Z.begin() + 2, Z.end())}), false},
        // The dictionary's identifier follows the header.
        {"preset dictionary", Concat({{0x78, 0xBB, 0, 0, 0, 1}, Bytes(Z.begin() + 2, Z.end())}), false},
    };
    for (const Case& C : Cases) {
        const Outcome O = ExpectSameWithBothEngines(File(C.Data), C.What);
        EXPECT_EQ(O.Error.empty(), C.Loads) << C.What << ": " << O.Error;
    }
    // The stream's end in a later chunk, one byte per chunk, with empty chunks between.
    Bytes Idats;
    for (uint8_t b : Z) Idats = Concat({Idats, Chunk("IDAT", {b}), Chunk("IDAT", {})});
    const Bytes Split = Concat({Png({Ihdr(40, 30, 8, 2)}), Idats, Chunk("IEND", {})});
    EXPECT_EQ(ExpectSameWithBothEngines(Split, "one byte per chunk").Error, "");
    Bytes BadSum = Idats;
    BadSum[BadSum.size() - 17] ^= 1;  // the last byte of the checksum, before an empty chunk
    EXPECT_EQ(
        ExpectSameWithBothEngines(Concat({Png({Ihdr(40, 30, 8, 2)}), BadSum, Chunk("IEND", {})}), "").Error,
        "Read Image (PNG): Read Error");
}
