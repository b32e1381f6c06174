// PNG encoder: what it writes is read back by libpng (and by pngcheck when it is installed)
// with the source's pixels, palette and alpha; chunk layout, sizes and settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "GLDPNGShared.h"
#include "LibpngOracle.h"
#include "PngTestUtil.h"

using namespace zintaro;
using namespace pngtest;
namespace fs = std::filesystem;

namespace {

// Saves bitmaps through TGLDPNG and checks the resulting bytes from several sides: a small chunk
// parser for layout and CRCs, libpng for header, pixels and ancillary data, pngcheck where it is
// installed, and the project's own decoder for round trips. A typical test fills a TSetup and
// calls Encode, which builds a source bitmap and perhaps a mask, applies the settings and saves;
// the sources come back with the file so that pixels can be compared. Files meant for pngcheck are
// first gathered in a PngCheck directory and then judged together by one Run.
struct TChunkView {
    std::string Type;
    Bytes Data;
    // Whether the stored CRC equals the one computed over the type and the data; the length field
    // is not part of it.
    bool CrcOk;
};

// Reads a big-endian 32-bit number, so the bytes 00 00 01 2C give 300. The caller must have four
// readable bytes at P. The casts come before the shifts because a byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t GetLong(const uint8_t* P)
{
    return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}

// The chunks of a file in order; empty when the signature or a length is wrong.
std::vector<TChunkView> ChunksOf(const Bytes& File)
{
    std::vector<TChunkView> Out;
    if (File.size() < 8 || !std::equal(Signature.begin(), Signature.end(), File.begin())) return {};
    size_t Pos = 8;
    while (Pos < File.size()) {
        // Length, type and CRC take 4 bytes apiece, so 12 is the size of a chunk without data.
        // This check also keeps the subtraction in the next one from wrapping below zero.
        if (File.size() - Pos < 12) return {};
        uint32_t Length = GetLong(&File[Pos]);
        // The length is compared with what is left rather than added to Pos, so a huge value
        // cannot wrap round and pass.
        if (Length > File.size() - Pos - 12) return {};
        TChunkView C;
        C.Type.assign(reinterpret_cast<const char*>(&File[Pos + 4]), 4);
        C.Data.assign(File.begin() + long(Pos + 8), File.begin() + long(Pos + 8 + Length));
        // The CRC starts at the type, 4 bytes into the chunk, and runs over 4 + Length bytes.
        uLong Crc = crc32(0, &File[Pos + 4], uInt(4 + Length));
        C.CrcOk = Crc == GetLong(&File[Pos + 8 + Length]);
        Out.push_back(std::move(C));
        // An IHDR with its 13 data bytes takes 25 bytes, so the chunk after it starts at 8 + 25 =
        // 33.
        Pos += 12 + Length;
    }
    return Out;
}

std::vector<std::string> TypesOf(const std::vector<TChunkView>& Chunks)
{
    std::vector<std::string> T;
    for (auto& C : Chunks) T.push_back(C.Type);
    return T;
}

// Returns the first chunk of that type, or nullptr. The pointer leads into the caller's vector,
// which has to outlive it; a temporary ChunksOf result is good for one expression.
const TChunkView* Find(const std::vector<TChunkView>& Chunks, const std::string& Type)
{
    for (auto& C : Chunks)
        if (C.Type == Type) return &C;
    return nullptr;
}

// Copies the bytes out before the stream that owns them goes away. Exceptions from the save pass
// through to the caller.
Bytes Save(TGLDPNG& Png)
{
    TMemoryStream S;
    Png.SaveToStream(&S);
    auto* P = static_cast<const uint8_t*>(S.GetMemory());
    return Bytes(P, P + S.GetSize());
}

// An empty result means that the save went through without an exception; the file itself is
// dropped.
std::string SaveError(TGLDPNG& Png)
{
    try {
        Save(Png);
    } catch (const Exception& E) {
        return E.Message();
    }
    return "";
}

TPixelFormat FormatOf(int Bits)
{
    return BitCountToPixelFormat(Bits);
}

// A bitmap of Bits per pixel whose rows hold many distinct values (so the adaptive filter
// choice has work to do); indexed bitmaps get a palette of Colors entries.
std::unique_ptr<TBitmap> MakeBitmap(int Bits, int W, int H, int Colors = 0)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(FormatOf(Bits));
    B->SetSize(W, H);
    if (Bits <= 8) {
        // From here on Colors is above zero for indexed bitmaps, so the modulus below keeps their
        // pixels inside the palette. It must not exceed 256, the size of Q.
        if (Colors == 0) Colors = 1 << Bits;
        RGBQUAD Q[256];
        for (int i = 0; i < Colors; ++i)
            Q[i] = RGBQUAD{uint8_t(i * 3 + 1), uint8_t(255 - i), uint8_t(i * 41 + 7), 0};
        // RGBQUAD holds blue, green, red in that order: entry 3 is blue 10, green 252, red 130.
        // The transparent colour test relies on these numbers.
        B->SetPalette(CreatePaletteFromQuads(Q, Colors));
    }
    for (int y = 0; y < H; ++y) {
        auto* S = static_cast<uint8_t*>(B->ScanLine(y));
        for (int x = 0; x < W; ++x) {
            // For x = 5, y = 2 the sum is 35 + 26 + 10 = 71; with a palette of 5 colours that
            // becomes index 1.
            int v = (x * 7 + y * 13 + (x * y) % 11) % (Bits <= 8 ? (Colors ? Colors : 256) : 256);
            switch (Bits) {
                case 1:
                    // The leftmost pixel is the highest bit. Pixel 10 lies in byte 1 under mask
                    // 0x20, and the other seven bits of the byte are kept.
                    S[x >> 3] = uint8_t((S[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7))));
                    break;
                case 4:
                    // Two pixels share a byte, the even one in the high half; the other half is
                    // left as it was.
                    S[x >> 1] =
                        (x & 1) ? uint8_t((S[x >> 1] & 0xF0) | v) : uint8_t((S[x >> 1] & 0x0F) | (v << 4));
                    break;
                case 8:
                    S[x] = uint8_t(v);
                    break;
                default: {
                    // Bytes lie in the order blue, green, red; ExpectSamePixels swaps them when it
                    // compares with the file.
                    uint8_t* P = S + x * (Bits / 8);
                    P[0] = uint8_t(x * 9 + y);
                    P[1] = uint8_t((y * 17) ^ x);
                    P[2] = uint8_t(x * y * 3 + 5);
                    if (Bits == 32) P[3] = 0x5A;  // not part of the image
                }
            }
        }
    }
    return B;
}

std::unique_ptr<TBitmap> MakeMask(int W, int H)
{
    auto M = std::make_unique<TBitmap>();
    M->SetPixelFormat(pf8bit);
    M->SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        auto* S = static_cast<uint8_t*>(M->ScanLine(y));
        // The sum wraps at 256, so the mask runs through opaque, clear and in-between values: x =
        // 9 in row 0 gives 279 - 256 = 23.
        for (int x = 0; x < W; ++x) S[x] = uint8_t(x * 31 + y * 57);
    }
    return M;
}

// One encoder set-up: the source bitmap (and mask) assigned to a TGLDPNG.
struct TSetup {
    int Bits = 24;
    bool Grey = false;
    bool Mask = false;
    // A width of 37 ends rows inside a byte at the low depths: 37 bits need 5 bytes with 3 bits
    // spare, and 37 half-bytes need 19 bytes with one half spare.
    int W = 37, H = 11;
    // Filter is the picture's mode, not the type byte in the file: mode 1 writes type 0 (no
    // filtering), modes 2 to 5 write types 1 to 4, and mode 0 chooses row by row.
    uint8_t Interlace = 0, Filter = 1, Level = 1;
};

// What was fed in and what came out. Mask stays null when the set-up has none, so it may be read
// only where alpha was written.
struct TEncoded {
    std::unique_ptr<TBitmap> Source, Mask;
    Bytes File;
};

// Builds the source, applies the settings of S and saves. The bitmaps are handed back because the
// comparisons need the pixels as they went in.
TEncoded Encode(const TSetup& S, const std::function<void(TGLDPNG&)>& Adjust = nullptr)
{
    TEncoded E;
    E.Source = MakeBitmap(S.Bits, S.W, S.H);
    TGLDPNG Png;
    Png.Assign(E.Source.get());
    if (S.Mask) {
        E.Mask = MakeMask(S.W, S.H);
        Png.GetAlphaBitmap()->Assign(E.Mask.get());
        Png.SetAlpha(true);
    }
    Png.SetGrayscale(S.Grey);
    Png.SetInterlace(S.Interlace);
    Png.SetFilterMode(S.Filter);
    Png.SetCompressionLevel(S.Level);
    // Runs after the settings from S and just before the save, so an adjustment overrides whatever
    // S asked for.
    if (Adjust) Adjust(Png);
    E.File = Save(Png);
    return E;
}

int IndexAtBits(TBitmap* B, int X, int Y, int Bits)
{
    return IndexAt(Row(B, Y), X, Bits);
}

// libpng's rows against the source: indexes or grey levels, colours, and alpha.
void ExpectSamePixels(const Oracle& O, const TSetup& S, TBitmap* Source, TBitmap* Mask, bool AlphaWritten)
{
    // Samples per pixel by PNG colour type: 2 is RGB, 6 is RGB with alpha, 4 is grey with alpha;
    // grey (0) and palette (3) have one.
    const int Channels = O.ColorType == 2 ? 3 : O.ColorType == 6 ? 4 : O.ColorType == 4 ? 2 : 1;
    // Both loops stop at the third mismatch, so a wholly wrong image does not flood the log.
    int Mismatches = 0;
    for (int y = 0; y < S.H && Mismatches < 3; ++y)
        for (int x = 0; x < S.W && Mismatches < 3; ++x) {
            const Bytes& R = O.Rows[size_t(y)];
            size_t s = size_t(x) * Channels;
            bool Same;
            if (S.Bits <= 8) {
                // For grey with alpha s steps by two samples, so the level is read at s and the
                // alpha right after it.
                Same = Sample(R, s, O.Depth) == IndexAtBits(Source, x, y, S.Bits);
            } else {
                const uint8_t* P = Row(Source, y) + x * (S.Bits / 8);
                // The file has red first, the bitmap blue first. The fourth byte of a 32-bit pixel
                // is not compared.
                Same = R[s] == P[2] && R[s + 1] == P[1] && R[s + 2] == P[0];
            }
            // The mask holds the opposite of PNG alpha: a mask value of 88 is written as 255 - 88
            // = 167. Indexing by byte works because alpha is expected just with 8-bit samples.
            if (AlphaWritten) Same = Same && R[s + Channels - 1] == 255 - Row(Mask, y)[x];
            if (!Same) {
                ++Mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
}

class PngCheck {
public:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    PngCheck() : Dir(fs::temp_directory_path() / ("zintaro_pngcheck_" + std::to_string(getpid())))
    {
        fs::create_directories(Dir);
    }
    ~PngCheck() { fs::remove_all(Dir); }
    // Name has to end in .png, or the pattern in Run passes it by. The temporary stream closes the
    // file at the end of the statement, so it is complete when Run reads it.
    void Add(const std::string& Name, const Bytes& File)
    {
        std::ofstream(Dir / Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), long(File.size()));
    }
    // pngcheck's complaints about every added file, "" when all are valid; nullopt without pngcheck.
    std::optional<std::string> Run()
    {
        // nullopt says that nothing was checked, which callers must tell apart from the empty
        // string for no complaints.
        if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) return std::nullopt;
        std::string Cmd = "cd '" + Dir.string() + "' && pngcheck -q *.png 2>&1";
        std::string Out;
        FILE* P = popen(Cmd.c_str(), "r");
        char Buf[512];
        while (P && fgets(Buf, sizeof Buf, P)) Out += Buf;
        int Status = P ? pclose(P) : -1;
        // A failing exit status without output, or a popen that did not start, still has to count
        // as a complaint.
        if (Status != 0 && Out.empty()) Out = "pngcheck failed";
        return Out;
    }

private:
    fs::path Dir;
};

struct TKind {
    int Bits;
    bool Grey;
    const char* Name;
};
constexpr TKind Kinds[] = {{1, false, "idx1"},   {4, false, "idx4"},  {8, false, "idx8"},
                           {1, true, "grey1"},   {4, true, "grey4"},  {8, true, "grey8"},
                           {24, false, "rgb24"}, {32, false, "rgb32"}};

}  // namespace

TEST(PngWriter, EverySourceKindReadsBackThroughLibpngWithCorrectChunks)
{
    PngCheck Checker;
    int Files = 0;
    // The narrow sizes leave interlace passes empty: 1x1 has a pixel in the first pass alone, and
    // 1x9 has none in the second, fourth and sixth.
    const std::pair<int, int> Sizes[] = {{37, 11}, {1, 9}, {17, 1}, {1, 1}};
    for (const TKind& K : Kinds)
        for (bool Mask : {false, true})
            for (uint8_t Interlace : {0, 1})
                for (auto [W, H] : Sizes)
                    for (uint8_t Filter = 0; Filter <= 6; ++Filter) {
                        TSetup S;
                        S.Bits = K.Bits, S.Grey = K.Grey, S.Mask = Mask, S.W = W, S.H = H;
                        // Tying the level to the filter covers levels 0 to 3 without another loop.
                        // As it stands this makes 8 kinds x 2 x 2 x 4 sizes x 7 filters = 896
                        // files.
                        S.Interlace = Interlace, S.Filter = Filter, S.Level = uint8_t(Filter % 4);
                        std::string Name = std::string(K.Name) + (Mask ? "_mask" : "") + "_i" +
                                           std::to_string(Interlace) + "_" + std::to_string(W) + "x" +
                                           std::to_string(H) + "_f" + std::to_string(Filter) + ".png";
                        SCOPED_TRACE(Name);
                        TEncoded E = Encode(S);
                        Checker.Add(Name, E.File);
                        ++Files;

                        // Expected header by the colour-type table.
                        const bool Alpha = Mask && (K.Bits > 8 || (K.Grey && K.Bits == 8));
                        // PNG allows grey with alpha at 8 bits or more and has no palette type
                        // with an alpha channel. A mask on an 8-bit grey source therefore gives
                        // type 4, while on a 4-bit grey one the type stays 0 and the mask is left
                        // out.
                        const int Type = !K.Grey && K.Bits <= 8 ? 3
                                         : K.Bits <= 8          ? (Alpha ? 4 : 0)
                                                                : (Alpha ? 6 : 2);
                        const int Depth = K.Bits <= 8 ? K.Bits : 8;

                        auto Chunks = ChunksOf(E.File);
                        ASSERT_FALSE(Chunks.empty());
                        for (auto& C : Chunks) EXPECT_TRUE(C.CrcOk) << C.Type;
                        // The exact list also demands a single IDAT. The largest source here has
                        // 11 rows of 37 x 4 + 1 bytes at most, about 1.6 KB before compression.
                        std::vector<std::string> Want = {"IHDR"};
                        if (Type == 3) Want.push_back("PLTE");
                        Want.push_back("IDAT");
                        Want.push_back("IEND");
                        EXPECT_EQ(TypesOf(Chunks), Want);

                        Oracle O = DecodeWithLibpng(E.File, true);
                        ASSERT_TRUE(O.Ok) << O.Error;
                        // The front() after the expectation is evaluated just when it fails, that
                        // is, when there is a warning to show.
                        EXPECT_TRUE(O.Warnings.empty()) << O.Warnings.front();
                        EXPECT_EQ(O.ColorType, Type);
                        EXPECT_EQ(O.Depth, Depth);
                        EXPECT_EQ(O.Interlace, Interlace);
                        ASSERT_EQ(O.Width, uint32_t(W));
                        ASSERT_EQ(O.Height, uint32_t(H));
                        EXPECT_FALSE(O.HasTrns);
                        if (Type == 3) {
                            auto Pal = PaletteOf(E.Source.get());
                            // Has to be an ASSERT, since the loop below indexes both palettes up
                            // to the same count.
                            ASSERT_EQ(O.Plte.size(), Pal.size());
                            for (size_t i = 0; i < Pal.size(); ++i)
                                EXPECT_TRUE(O.Plte[i].red == Pal[i].peRed &&
                                            O.Plte[i].green == Pal[i].peGreen &&
                                            O.Plte[i].blue == Pal[i].peBlue)
                                    << "entry " << i;
                        }
                        ExpectSamePixels(O, S, E.Source.get(), E.Mask.get(), Alpha);
                    }
    auto Complaints = Checker.Run();
    // A machine without pngcheck does not fail the test; libpng has judged the files already.
    if (!Complaints)
        std::printf("pngcheck is not installed: %d files checked by libpng only\n", Files);
    else
        EXPECT_EQ(*Complaints, "");
}

namespace {

// The filter-type byte of every row, from the inflated IDAT data.
std::vector<int> FilterTypes(const Bytes& File, int PixelBits)
{
    auto Chunks = ChunksOf(File);
    // The IDAT chunks are pieces of one zlib stream, cut without regard to rows, so they must be
    // joined before inflating.
    Bytes Packed;
    for (auto& C : Chunks)
        if (C.Type == "IDAT") Packed.insert(Packed.end(), C.Data.begin(), C.Data.end());
    const TChunkView* Header = Find(Chunks, "IHDR");
    if (!Header) return {};
    // IHDR starts with the width and the height, 4 bytes each; the interlace method is its last
    // byte, at offset 12.
    int W = int(GetLong(Header->Data.data())), H = int(GetLong(Header->Data.data() + 4));
    int Interlace = Header->Data[12];
    size_t Total = 0;
    std::vector<std::pair<int, int>> Passes;  // row bytes, rows
    for (int Pass = 0; Pass <= (Interlace ? 6 : 0); ++Pass) {
        auto P = pngshared::PassGeometry(Interlace, Pass, W, H);
        // An empty pass is absent from the data altogether; it has no filter bytes either.
        if (P.Width == 0 || P.Rows == 0) continue;
        // Bits are rounded up to whole bytes and one is added for the filter type. A row of 97
        // pixels takes 291 + 1 = 292 bytes at 24 bits and 49 + 1 = 50 at 4 bits.
        int RowBytes = (P.Width * PixelBits + 7) / 8 + 1;
        Passes.push_back({RowBytes, P.Rows});
        Total += size_t(RowBytes) * size_t(P.Rows);
    }
    Bytes Raw(Total);
    uLongf Size = uLongf(Total);
    // The buffer has exactly the expected size: a longer stream makes uncompress fail, and a
    // shorter one shows in Size.
    if (uncompress(Raw.data(), &Size, Packed.data(), uLong(Packed.size())) != Z_OK || Size != Total)
        return {};
    std::vector<int> Types;
    size_t Pos = 0;
    for (auto [RowBytes, Rows] : Passes)
        for (int r = 0; r < Rows; ++r, Pos += size_t(RowBytes)) Types.push_back(Raw[Pos]);
    return Types;
}

}  // namespace

TEST(PngWriter, FilterModesGiveTheirRowTypes)
{
    struct Case {
        int Bits;
        uint8_t Filter;
        std::set<int> Types;  // the filter types the rows may carry
        bool AllOfThem;       // every one of Types occurs
    } Cases[] = {
        {24, 1, {0}, true},  // the default: no filtering
        {24, 9, {0}, true},  // unknown modes act as none
        {24, 2, {1}, true},
        {24, 3, {2}, true},
        {24, 4, {3}, true},
        {24, 5, {4}, true},
        {4, 0, {0}, true},                // 4-bit rows are never filtered
        {24, 0, {0, 1, 2, 3, 4}, false},  // adaptive: chooses among all
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE("bits " + std::to_string(C.Bits) + " mode " + std::to_string(C.Filter));
        TSetup S;
        S.Bits = C.Bits, S.W = 97, S.H = 40, S.Filter = C.Filter;
        auto Types = FilterTypes(Encode(S).File, C.Bits);
        // One type per row of the 40, not interlaced. FilterTypes returns an empty list when the
        // file cannot be read, which stops the test here.
        ASSERT_EQ(Types.size(), 40u);
        std::set<int> Seen(Types.begin(), Types.end());
        // A fixed mode must give exactly its one type. The adaptive mode may leave some types
        // unused, so its rows are just checked for valid ones.
        if (C.AllOfThem)
            EXPECT_EQ(Seen, C.Types);
        else
            for (int T : Seen) EXPECT_TRUE(C.Types.count(T)) << T;
    }
    // The adaptive choice filters the rows of a photograph-like 24-bit image.
    TSetup S;
    S.W = 97, S.H = 40, S.Filter = 0;
    auto Types = FilterTypes(Encode(S).File, 24);
    // The table above would also accept an adaptive mode that never filters; this asks for at
    // least one filtered row.
    EXPECT_GT(std::count_if(Types.begin(), Types.end(), [](int T) { return T != 0; }), 0);
}

// The encoder only reads the picture and its mask: a picture that shares its image with
// another (as the one saved shares it with its source) keeps sharing it after the save.
TEST(PngWriter, SavingLeavesThePictureSharedWithItsSource)
{
    for (const int Colors : {0, 5})  // a short palette is scanned for indexes past it
        for (const bool Mask : {false, true}) {
            SCOPED_TRACE(testing::Message() << "colours " << Colors << " mask " << Mask);
            auto Source = MakeBitmap(8, 37, 11, Colors);
            auto Alpha = MakeMask(37, 11);
            TGLDPNG Png;
            Png.Assign(Source.get());
            if (Mask) {
                Png.GetAlphaBitmap()->Assign(Alpha.get());
                Png.SetAlpha(true);
            }
            Png.SetGrayscale(Mask);  // a grey file is the one that takes the mask with indexes
            ASSERT_FALSE(Save(Png).empty());
            // Equal addresses of row 0 mean that both bitmaps still use the same pixel memory. A
            // private copy made during the save would move the picture's rows elsewhere.
            EXPECT_EQ(Png.GetBitmap()->ScanLineToRead(0), Source->ScanLineToRead(0));
            if (Mask) {
                EXPECT_EQ(Png.GetAlphaBitmap()->ScanLineToRead(0), Alpha->ScanLineToRead(0));
            }
        }
}

TEST(PngWriter, ImageDataComesInChunksOfTheChosenSize)
{
    // Stored (level 0) 200 x 200 RGB: 120200 bytes of rows in many chunks of 256.
    TSetup S;
    S.W = 200, S.H = 200, S.Level = 0;
    for (int32_t Size : {256, 100000, 32768}) {
        SCOPED_TRACE(Size);
        auto Chunks = ChunksOf(Encode(S, [Size](TGLDPNG& P) { P.SetIDATSize(Size); }).File);
        std::vector<size_t> Lengths;
        for (auto& C : Chunks)
            if (C.Type == "IDAT") Lengths.push_back(C.Data.size());
        // Even at the largest size, 100000, the 120200 bytes need a second chunk, so the loop
        // below always has a full chunk to look at.
        ASSERT_GE(Lengths.size(), 2u);
        // Every chunk but the last must be full; the last takes the remainder and must not be
        // empty.
        for (size_t i = 0; i + 1 < Lengths.size(); ++i) EXPECT_EQ(Lengths[i], size_t(Size)) << i;
        EXPECT_GE(Lengths.back(), 1u);
        EXPECT_LE(Lengths.back(), size_t(Size));
    }
}

TEST(PngWriter, ImageDataChunkSizeOutsideItsRangeIsRefused)
{
    const std::string Message = "Write PNG Param: Err IDAT Size(min:256  max:100000)";
    TGLDPNGWriteStream W;
    for (int32_t Bad : {255, 100001, 0, -1}) {
        try {
            W.SetIDATSize(Bad);
            ADD_FAILURE() << Bad << " accepted";
        } catch (const EGLDPNG& E) {
            EXPECT_EQ(E.Message(), Message);
        }
        // A refused value leaves the size as it was, here still the default.
        EXPECT_EQ(W.GetIDATSize(), 32768);
    }
    for (int32_t Good : {256, 100000}) {
        W.SetIDATSize(Good);
        EXPECT_EQ(W.GetIDATSize(), Good);
    }
    // The picture class stores any value; saving checks it before anything is written.
    auto B = MakeBitmap(24, 4, 4);
    TGLDPNG Png;
    Png.Assign(B.get());
    Png.SetIDATSize(255);
    TMemoryStream Out;
    EXPECT_THROW(Png.SaveToStream(&Out), EGLDPNG);
    // Not even the signature may have reached the stream when the size is refused.
    EXPECT_EQ(Out.GetSize(), 0);
}

TEST(PngWriter, AncillaryChunksCarryTheSettings)
{
    struct Case {
        uint8_t Unit;
        int32_t X, Y;
        // The conversion from inches cuts the fraction off: 72 / 0.0254 = 2834.6 gives 2834, and
        // 96 gives 3779 from 3779.5.
        png_uint_32 WantX, WantY;
        int WantUnit;
        // False where no pHYs chunk is expected; the wanted values are then not looked at.
        bool Written;
    } Phys[] = {
        {2, 72, 72, 2834, 2834, 1, true},  // dots per inch to pixels per metre
        {2, 300, 96, 11811, 3779, 1, true}, {1, 2835, 1000, 2835, 1000, 1, true},
        {0, 3, 2, 3, 2, 0, true},      // an aspect ratio only
        {7, 10, 20, 10, 20, 0, true},  // unknown unit: no unit
        {1, 0, 100, 0, 0, 0, false},   // both must be set
    };
    for (const Case& C : Phys) {
        SCOPED_TRACE("unit " + std::to_string(C.Unit) + " " + std::to_string(C.X));
        TSetup S;
        Oracle O = DecodeWithLibpng(Encode(S,
                                           [&C](TGLDPNG& P) {
                                               P.SetPhysUnit(C.Unit);
                                               P.SetPhysX(C.X);
                                               P.SetPhysY(C.Y);
                                           })
                                        .File,
                                    true);
        ASSERT_TRUE(O.Ok) << O.Error;
        EXPECT_EQ(O.HasPhys, C.Written);
        if (C.Written) {
            EXPECT_EQ(O.PhysX, C.WantX);
            EXPECT_EQ(O.PhysY, C.WantY);
            EXPECT_EQ(O.PhysUnit, C.WantUnit);
        }
    }

    // Text, gamma, background and significant bits of a 24-bit image, in the order a strict
    // reader wants them.
    TSetup S;
    TEncoded E = Encode(S, [](TGLDPNG& P) {
        P.SetComment("made by a test");
        // The file stores gamma times 100000 as a whole number, hence 45455 below.
        P.SetGamma(0.45455);
        // A TColor has blue in the high byte and red in the low one: 0x203040 is red 0x40, green
        // 0x30, blue 0x20.
        P.SetBkColor(TColor(0x203040));
        // One byte per channel from the low end: red 8, green 7, blue 6. The 5 in the top byte has
        // no place in the sBIT of an image without alpha.
        P.SetSignificantBits(0x05060708);
    });
    auto Chunks = ChunksOf(E.File);
    // PNG wants gAMA, sBIT and bKGD ahead of the image data; a change in the order of writing
    // shows up here.
    EXPECT_EQ(TypesOf(Chunks),
              (std::vector<std::string>{"IHDR", "tEXt", "gAMA", "sBIT", "bKGD", "IDAT", "IEND"}));
    Oracle O = DecodeWithLibpng(E.File, true);
    ASSERT_TRUE(O.Ok) << O.Error;
    EXPECT_TRUE(O.Warnings.empty());
    ASSERT_EQ(O.Texts.size(), 1u);
    // The length is given because the literal contains a zero byte: 7 for the keyword, 1 for the
    // separator and 14 for the text.
    EXPECT_EQ(O.Texts[0], std::string("Comment\0made by a test", 22));
    EXPECT_EQ(O.Gamma, 45455);
    ASSERT_TRUE(O.HasBkgd);
    EXPECT_EQ(O.Bkgd.red, 0x40);
    EXPECT_EQ(O.Bkgd.green, 0x30);
    EXPECT_EQ(O.Bkgd.blue, 0x20);
    ASSERT_TRUE(O.HasSbit);
    EXPECT_EQ(O.Sbit.red, 8);
    EXPECT_EQ(O.Sbit.green, 7);
    EXPECT_EQ(O.Sbit.blue, 6);
}

TEST(PngWriter, TransparentColourIsWrittenForTheFilesKind)
{
    struct Case {
        const char* Name;
        int Bits;
        bool Grey;
        bool BitmapFlag;  // the bitmap's own transparent colour, else the picture's
        // A high byte of 1 names a palette index, so 0x01000005 is entry 5; with a high byte of 0
        // it is a colour, blue first, and -1 means none.
        TColor Color;
        // Indexed files have one alpha byte per entry up to the transparent one, so index 5 takes
        // five times 255 and a 0. Grey and RGB files have two bytes per sample, high byte first.
        Bytes Want;  // tRNS data; empty for none
    } Cases[] = {
        {"index named", 8, false, true, 0x01000005, {255, 255, 255, 255, 255, 0}},
        {"index named by the picture", 4, false, false, 0x01000002, {255, 255, 0}},
        // Entry 3 of the test palette is red 130, green 252, blue 10.
        {"nearest entry", 8, false, false, TColor(130 | 252 << 8 | 10 << 16), {255, 255, 255, 0}},
        {"grey level", 8, true, false, 0x01000009, {0, 9}},
        {"colour", 24, false, false, TColor(0x112233), {0, 0x33, 0, 0x22, 0, 0x11}},
        {"colour from the bitmap", 32, false, true, TColor(0x445566), {0, 0x66, 0, 0x55, 0, 0x44}},
        {"none", 24, false, false, -1, {}},
        // An index past the palette names nothing: no chunk rather than an invalid one.
        {"index past the palette", 1, false, false, 0x01000007, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSetup S;
        S.Bits = C.Bits, S.Grey = C.Grey;
        TEncoded E = Encode(S, [&C](TGLDPNG& P) {
            if (C.BitmapFlag) {
                P.GetBitmap()->SetTransparent(true);
                P.GetBitmap()->SetTransparentColor(C.Color);
            } else {
                P.SetTransColor(C.Color);
            }
        });
        auto Chunks = ChunksOf(E.File);
        const TChunkView* T = Find(Chunks, "tRNS");
        if (C.Want.empty()) {
            EXPECT_EQ(T, nullptr);
        } else {
            ASSERT_NE(T, nullptr);
            EXPECT_EQ(T->Data, C.Want);
        }
        Oracle O = DecodeWithLibpng(E.File, true);
        ASSERT_TRUE(O.Ok) << O.Error;
        EXPECT_TRUE(O.Warnings.empty()) << O.Warnings.front();

        // Our decoder gives one transparent colour back, by index for indexed files.
        TGLDPNG Back;
        Load(Back, E.File);
        EXPECT_EQ(Back.GetBitmap()->GetTransparent(), !C.Want.empty());
        if (!C.Want.empty() && C.Bits <= 8 && !C.Grey) {
            // The transparent entry is the last one in tRNS, so its index is the data size less
            // one: three bytes mean index 2.
            EXPECT_EQ(Back.GetBitmap()->GetTransparentColor(), TColor(0x01000000 + int(C.Want.size()) - 1));
        }
    }
}

TEST(PngWriter, FilesStayValidWhereTheSettingsCannotBeWrittenAsGiven)
{
    struct Case {
        const char* Name;
        TSetup S;
        std::function<void(TGLDPNG&)> Adjust;
        std::function<void(const std::vector<TChunkView>&, const Oracle&)> Check;
    };
    // Makes a check that a chunk type is absent. Type is kept as a bare pointer, which is fine for
    // the string literals passed here.
    auto NoChunk = [](const char* Type) {
        return [Type](const std::vector<TChunkView>& C, const Oracle&) { EXPECT_EQ(Find(C, Type), nullptr); };
    };
    TSetup Grey8;
    Grey8.Bits = 8, Grey8.Grey = true;
    TSetup Grey1 = Grey8;
    Grey1.Bits = 1;
    const Case Cases[] = {
        // Greyscale files take no palette, and no sBIT of the colour channels.
        {"grey palette", Grey8, nullptr, NoChunk("PLTE")},
        {"grey sBIT", Grey8, [](TGLDPNG& P) { P.SetSignificantBits(0x070707); }, NoChunk("sBIT")},
        // A background by palette index on a 1-bit grey file: index 200 is no 1-bit level.
        {"grey background past the depth", Grey1, [](TGLDPNG& P) { P.SetBkColor(0x010000C8); },
         NoChunk("bKGD")},
        // A zero byte ends the text.
        {"text", TSetup{}, [](TGLDPNG& P) { P.SetComment(std::string("one\0two", 7)); },
         [](const std::vector<TChunkView>& C, const Oracle&) {
             // This ASSERT returns from the lambda alone, which is enough to keep the next line
             // from following a null pointer.
             ASSERT_NE(Find(C, "tEXt"), nullptr);
             EXPECT_EQ(Find(C, "tEXt")->Data, (Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'o', 'n', 'e'}));
         }},
        // Gamma too small to show as a stored value of at least 1.
        {"gamma", TSetup{}, [](TGLDPNG& P) { P.SetGamma(0.000001); }, NoChunk("gAMA")},
        // Significant bits beyond the 8-bit samples, or 0, become 8.
        {"sBIT", TSetup{}, [](TGLDPNG& P) { P.SetSignificantBits(0x00100003); },
         [](const std::vector<TChunkView>& C, const Oracle&) {
             ASSERT_NE(Find(C, "sBIT"), nullptr);
             EXPECT_EQ(Find(C, "sBIT")->Data, (Bytes{3, 8, 8}));
         }},
        // pHYs values stop at 2^31 - 1.
        {"pHYs", TSetup{}, [](TGLDPNG& P) { P.SetPhysUnit(2), P.SetPhysX(0x7FFFFFFF), P.SetPhysY(1); },
         [](const std::vector<TChunkView>&, const Oracle& O) {
             // So many dots per inch would be far more than the limit per metre, so the value is
             // held at the limit, while 1 dot per inch becomes 39.37, cut to 39.
             EXPECT_EQ(O.PhysX, 0x7FFFFFFFu);
             EXPECT_EQ(O.PhysY, 39u);
         }},
    };
    PngCheck Checker;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TEncoded E = Encode(C.S, C.Adjust);
        Checker.Add(std::string(C.Name) + ".png", E.File);
        Oracle O = DecodeWithLibpng(E.File, true);
        ASSERT_TRUE(O.Ok) << O.Error;
        EXPECT_TRUE(O.Warnings.empty()) << O.Warnings.front();
        C.Check(ChunksOf(E.File), O);
    }

    auto Complaints = Checker.Run();
    if (Complaints) {
        EXPECT_EQ(*Complaints, "");
    }

    // Pixels that use indexes past a short palette: the palette is lengthened with black.
    auto B = MakeBitmap(8, 20, 3, 256);
    RGBQUAD Few[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    // The pixels keep their old indexes, many of them now past the four entries left.
    B->SetPalette(CreatePaletteFromQuads(Few, 4));
    TGLDPNG Png;
    Png.Assign(B.get());
    Bytes File = Save(Png);
    Oracle O = DecodeWithLibpng(File, true);
    ASSERT_TRUE(O.Ok) << O.Error;
    EXPECT_TRUE(O.Warnings.empty()) << O.Warnings.front();
    int Highest = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x) Highest = std::max(Highest, int(Row(B.get(), y)[x]));
    // The palette reaches just to the highest index in use, not to 256. Here that is 19 x 7 + 2 x
    // 13 + 38 % 11 = 164, so 165 entries are written.
    ASSERT_EQ(O.Plte.size(), size_t(Highest + 1));
    // Entry 3 is the last one given, with red as its third byte; entry 4 is the first black one.
    EXPECT_EQ(O.Plte[3].red, 12);
    EXPECT_EQ(O.Plte[4].red, 0);
}

TEST(PngWriter, SourcesTheEncoderCannotTake)
{
    // 16-bit pixels go through a 24-bit copy and keep their precision in sBIT.
    auto B = MakeBitmap(24, 9, 5);
    // Drops the low bits of the colours: 5 bits remain for red and blue, 6 for green, the counts
    // expected in sBIT below.
    B->SetPixelFormat(pf16bit);
    TGLDPNG Png;
    Png.Assign(B.get());
    Bytes File = Save(Png);
    Oracle O = DecodeWithLibpng(File, true);
    ASSERT_TRUE(O.Ok) << O.Error;
    EXPECT_EQ(O.ColorType, 2);
    ASSERT_TRUE(O.HasSbit);
    EXPECT_EQ(O.Sbit.red, 5);
    EXPECT_EQ(O.Sbit.green, 6);
    EXPECT_EQ(O.Sbit.blue, 5);
    EXPECT_EQ(Png.GetBitmap()->GetPixelFormat(), pf16bit);  // the picture itself is unchanged
    // The source is widened by the bitmap's own conversion to get the expected pixels, so the
    // encoder's copy must expand 16-bit colours in the same way.
    B->SetPixelFormat(pf24bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t* P = Row(B.get(), y) + 3 * x;
            const Bytes& R = O.Rows[size_t(y)];
            ASSERT_TRUE(R[3 * x] == P[2] && R[3 * x + 1] == P[1] && R[3 * x + 2] == P[0]) << x << "," << y;
        }

    struct Case {
        const char* Name;
        // Gets the picture to be saved and a second one, which the last case sets as the external
        // graphic because it is no TBitmap.
        std::function<void(TGLDPNG&, TGLDPNG&)> Set;
        std::string Message;
    } Cases[] = {
        {"no pixels", [](TGLDPNG&, TGLDPNG&) {}, "TGLDPNGWriteStream.SaveStream: Empty Image"},
        {"not a bitmap", [](TGLDPNG& P, TGLDPNG& Other) { P.SetExtGraphic(&Other); },
         "SaveToStream: Not Used GraphicClass"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TGLDPNG P, Other;
        C.Set(P, Other);
        TMemoryStream Out;
        EXPECT_EQ(SaveError(P), C.Message);
    }
}

TEST(PngWriter, ProgressRunsFromStartToEnd)
{
    TSetup S;
    S.W = 50, S.H = 300;
    std::vector<std::pair<TProgressStage, int>> Reports;
    TEncoded E = Encode(S, [&Reports](TGLDPNG& P) {
        P.OnProgress = [&Reports](TObject*, TProgressStage Stage, uint8_t Percent, bool, const TRect&,
                                  const std::string&) {
            Reports.push_back({Stage, Percent});
        };
    });
    // With 300 rows there is plenty to report; the minimum also keeps the loop below from running
    // over nothing.
    ASSERT_GE(Reports.size(), 10u);
    EXPECT_EQ(Reports.front(), std::make_pair(psStarting, 0));
    EXPECT_EQ(Reports.back(), std::make_pair(psEnding, 100));
    for (size_t i = 1; i + 1 < Reports.size(); ++i) {
        EXPECT_EQ(Reports[i].first, psRunning);
        // Percentages must rise strictly, so a value is not reported twice, and the first running
        // report is above the 0 of the start.
        EXPECT_GT(Reports[i].second, Reports[i - 1].second);
        EXPECT_LE(Reports[i].second, 99);
    }
}

namespace {

// A stream that takes Limit bytes and then fails every write.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override
    {
        // A write that would pass the limit is refused whole, not cut short. With a limit of 100
        // and 95 bytes taken, a write of 10 returns 0 and the size stays at 95.
        if (GetSize() + Count > FLimit) return 0;
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    int64_t FLimit;
};

}  // namespace

TEST(PngWriter, AStreamThatFailsEndsTheSaveWithItsError)
{
    TSetup S;
    // Stored rows come to 300 x 901 = 270300 bytes, more than the largest limit below, so none of
    // the saves can finish.
    S.W = 300, S.H = 300, S.Level = 0;  // more than one buffer of output
    auto B = MakeBitmap(24, S.W, S.H);
    TGLDPNG Png;
    Png.Assign(B.get());
    Png.SetCompressionLevel(0);
    // From a failure at the first write to one deep in the image data. The same picture is saved
    // each time, so a failed save must leave it fit for the next.
    for (int64_t Limit : {0, 100, 70000, 200000}) {
        SCOPED_TRACE(Limit);
        TShortStream Out(Limit);
        EXPECT_THROW(Png.SaveToStream(&Out), EWriteError);
        EXPECT_LE(Out.GetSize(), Limit);
    }
}

namespace {

// A colour's palette index in B, for comparing transparent colours of indexed bitmaps.
int IndexOfColor(TBitmap* B, TColor C)
{
    // A high byte of 1 already carries the index in the low byte; other values are looked up as
    // the nearest palette colour.
    if ((uint32_t(C) >> 24) == 1) return C & 0xFF;
    return int(GetNearestPaletteIndex(B->GetPalette(), COLORREF(C & 0xFFFFFF)));
}

}  // namespace

TEST(PngWriter, EverySuiteImageComesBackThroughOurDecoder)
{
    int Files = 0, RoundTrips = 0;
    PngCheck Checker;
    for (auto& Entry : std::filesystem::directory_iterator(ZINTARO_PNGSUITE)) {
        if (Entry.path().extension() != ".png") continue;
        std::string Name = Entry.path().filename().string();
        ++Files;
        TGLDPNG P;
        // Files that the decoder refuses, and pictures left empty, have nothing to save; they
        // count in Files but not in RoundTrips.
        if (!LoadError(P, ReadFile(Entry.path().string())).empty() || P.GetEmpty()) continue;
        SCOPED_TRACE(Name);
        // Every filter mode and level over the suite.
        P.SetFilterMode(uint8_t(RoundTrips % 6));
        // The remainders by 6 and by 4 repeat together after 12 images, so 12 of the 24 pairs
        // occur. Which image gets which pair depends on the order in which the directory is
        // listed.
        P.SetCompressionLevel(uint8_t(RoundTrips % 4));
        Bytes File = Save(P);
        Checker.Add(Name, File);
        ++RoundTrips;

        Oracle O = DecodeWithLibpng(File, true);
        ASSERT_TRUE(O.Ok) << O.Error;
        EXPECT_TRUE(O.Warnings.empty()) << O.Warnings.front();
        for (auto& C : ChunksOf(File)) EXPECT_TRUE(C.CrcOk) << C.Type;

        TGLDPNG Q;
        ASSERT_EQ(LoadError(Q, File), "");
        TBitmap *A = P.GetBitmap(), *B = Q.GetBitmap();
        ASSERT_EQ(B->GetWidth(), A->GetWidth());
        ASSERT_EQ(B->GetHeight(), A->GetHeight());
        ASSERT_EQ(B->GetPixelFormat(), A->GetPixelFormat());
        const int Bits = PixelFormatToBitCount(A->GetPixelFormat());
        EXPECT_EQ(Q.GetInterlace(), P.GetInterlace());
        EXPECT_EQ(Q.GetGrayscale(), P.GetGrayscale());
        const bool Grey = P.GetGrayscale();

        // Indexed: the same palette; greyscale: the grey ramp of the bitmap's depth.
        auto PalA = PaletteOf(A), PalB = PaletteOf(B);
        if (Bits <= 8 && !Grey) {
            ASSERT_EQ(PalB.size(), PalA.size());
            for (size_t i = 0; i < PalA.size(); ++i)
                EXPECT_TRUE(PalA[i].peRed == PalB[i].peRed && PalA[i].peGreen == PalB[i].peGreen &&
                            PalA[i].peBlue == PalB[i].peBlue)
                    << "entry " << i;
        } else if (Grey) {
            EXPECT_EQ(PalB.size(), size_t(1) << Bits);
        }
        // Bits rounded up to whole bytes, so the padding at the end of bitmap rows stays out of
        // the comparison.
        const int RowBytes = (A->GetWidth() * Bits + 7) / 8;
        for (int y = 0; y < A->GetHeight(); ++y)
            ASSERT_EQ(std::memcmp(Row(A, y), Row(B, y), size_t(RowBytes)), 0) << "row " << y;

        // Alpha survives where the file can carry it: grey 8-bit and true colour.
        const bool AlphaKept = P.GetAlpha() && (Bits > 8 || (Grey && Bits == 8));
        EXPECT_EQ(Q.GetAlpha(), AlphaKept);
        if (AlphaKept) {
            for (int y = 0; y < A->GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(Row(P.GetAlphaBitmap(), y), Row(Q.GetAlphaBitmap(), y),
                                      size_t(A->GetWidth())),
                          0)
                    << "mask row " << y;
        }

        // One transparent colour comes back: by index for indexed and grey bitmaps.
        EXPECT_EQ(B->GetTransparent(), A->GetTransparent() && !AlphaKept);
        if (A->GetTransparent() && B->GetTransparent()) {
            // One side may hold an index and the other a colour, so indexed bitmaps are compared
            // by palette index.
            if (Bits <= 8)
                EXPECT_EQ(IndexOfColor(B, B->GetTransparentColor()),
                          IndexOfColor(A, A->GetTransparentColor()));
            else
                EXPECT_EQ(B->GetTransparentColor(), A->GetTransparentColor());
        }
        if (!Grey) {
            EXPECT_EQ(Q.GetBkColor(), P.GetBkColor());
            // Significant bits beyond the 8-bit samples (of 16-bit files) become 8.
            uint32_t Want = 0;
            // The low three bytes are red, green and blue. 0x0D0D0D from a 16-bit file becomes
            // 0x080808; with no significant bits the loop is skipped and Want stays 0.
            for (int i = 0; i < 3 && P.GetSignificantBits(); ++i) {
                uint32_t Bits = (P.GetSignificantBits() >> (8 * i)) & 0xFF;
                Want |= (Bits > 8 ? 8 : Bits) << (8 * i);
            }
            EXPECT_EQ(Q.GetSignificantBits() & 0xFFFFFF, Want);
        }
        // Compared in the units of the file, hundred-thousandths, since finer differences cannot
        // survive the save.
        EXPECT_EQ(std::lround(Q.GetGamma() * 100000), std::lround(P.GetGamma() * 100000));
        EXPECT_EQ(Q.GetPhysX(), P.GetPhysX());
        EXPECT_EQ(Q.GetPhysY(), P.GetPhysY());
        EXPECT_EQ(Q.GetPhysUnit(), P.GetPhysUnit());
    }
    auto Complaints = Checker.Run();
    if (Complaints) {
        EXPECT_EQ(*Complaints, "");
    }
    std::printf("suite files: %d, written and read back: %d\n", Files, RoundTrips);
    // Without this floor the test would pass on an empty directory, or if the decoder refused most
    // of the suite.
    EXPECT_GE(RoundTrips, 150);
}
