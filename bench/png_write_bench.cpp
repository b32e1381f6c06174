// Encoding large photograph-like images as PNG through TGLDPNG (adaptive filtering, and no
// filtering, at zlib's default level) beside libpng's writer (its default filter heuristic, same level),
// libspng's encoder (its defaults) and zlib deflate alone on the unfiltered rows, all in one run: time and
// file size of each.
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "GLDPNG.h"

using namespace zintaro;
using Bytes = std::vector<uint8_t>;

namespace {

// Shared by the builders, the encoders and the read-back check, so buffer sizes and loops agree.
// An RGB copy takes 5120 * 3072 * 3 = 47,185,920 bytes; products are widened to size_t before they
// index a buffer.
constexpr int W = 5120, H = 3072;  // 15.7 megapixels

// One test image in the samples the peers take (rows of R, G, B [, A] or indexes) and as
// the bitmap (and mask) TGLDPNG writes.
struct Image {
    std::string Name;
    int Channels;  // 1 for indexed
    // Tightly packed rows of W * Channels bytes, top row first, with no padding and no filter
    // bytes.
    Bytes Samples;
    std::vector<png_color> Palette;
    // Mask stays null unless the image has alpha; Ours takes that null as the sign to write no
    // alpha.
    std::unique_ptr<TBitmap> Bitmap, Mask;
};

Bytes MakeRgb()
{
    Bytes Rgb(size_t(W) * H * 3);
    // The fixed seed and the single generator passed down the rows repeat the same random sequence
    // on every run; making the rows in another order would change the picture.
    std::mt19937 Rng(9);
    for (int y = 0; y < H; ++y) benchutil::PhotoLikeRow(W, H, y, Rng, &Rgb[size_t(y) * W * 3]);
    return Rgb;
}

// Soft alpha: a vignette with a few hard-edged clear holes.
uint8_t AlphaAt(int x, int y)
{
    double dx = (x - W / 2.0) / W, dy = (y - H / 2.0) / H;
    // Tiles of 512 x 384 form a 10 x 8 grid, and those whose column plus row is 3 or 10 are clear.
    // For example x = 1536, y = 0 gives 3 + 0, so alpha is 0.
    if ((x / 512 + y / 384) % 7 == 3) return 0;
    // The centre gives 255 * 1.2 = 306, clamped to 255; the corner at 0, 0 gives 255 * (1.2 - 2.2
    // * 0.5) = 25.5, cut to 25. Without the clamp the conversion to a byte would be out of range.
    return uint8_t(std::clamp(255 * (1.2 - 2.2 * (dx * dx + dy * dy)), 0.0, 255.0));
}

// Kind 0 is RGB, 1 is RGBA and 2 is indexed. Samples and Bitmap are filled from the same Rgb, so
// all the encoders get the same picture.
Image MakeImage(const Bytes& Rgb, int Kind)
{
    Image I;
    I.Bitmap = std::make_unique<TBitmap>();
    if (Kind == 2) {
        // Indexed: a 6 x 7 x 6 colour cube.
        I.Name = "8-bit palette";
        I.Channels = 1;
        RGBQUAD Quads[252];
        for (int r = 0, n = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b, ++n) {
                    I.Palette.push_back(png_color{uint8_t(r * 51), uint8_t(g * 255 / 6), uint8_t(b * 51)});
                    // Same entry as in Palette, but RGBQUAD keeps blue first. Both tables must
                    // stay in this order, since one index is used with either.
                    Quads[n] = RGBQUAD{uint8_t(b * 51), uint8_t(g * 255 / 6), uint8_t(r * 51), 0};
                }
        I.Samples.resize(size_t(W) * H);
        // Each channel is scaled to its number of levels and combined in the order the palette was
        // built, r * 42 + g * 6 + b. Colour (200, 100, 50) gives levels 4, 2, 1 and index 181; the
        // largest is 5 * 42 + 6 * 6 + 5 = 251, the last entry.
        for (size_t i = 0; i < I.Samples.size(); ++i)
            I.Samples[i] = uint8_t((Rgb[3 * i] * 6 / 256) * 42 + (Rgb[3 * i + 1] * 7 / 256) * 6 +
                                   Rgb[3 * i + 2] * 6 / 256);
        I.Bitmap->SetPixelFormat(pf8bit);
        I.Bitmap->SetSize(W, H);
        I.Bitmap->SetPalette(CreatePaletteFromQuads(Quads, 252));
        for (int y = 0; y < H; ++y) std::memcpy(I.Bitmap->ScanLine(y), &I.Samples[size_t(y) * W], W);
        return I;
    }
    const bool Alpha = Kind == 1;
    I.Name = Alpha ? "8-bit RGBA" : "8-bit RGB";
    I.Channels = Alpha ? 4 : 3;
    I.Samples.resize(size_t(W) * H * I.Channels);
    I.Bitmap->SetPixelFormat(pf24bit);
    I.Bitmap->SetSize(W, H);
    if (Alpha) {
        I.Mask = std::make_unique<TBitmap>();
        I.Mask->SetPixelFormat(pf8bit);
        I.Mask->SetSize(W, H);
    }
    for (int y = 0; y < H; ++y) {
        auto* B = static_cast<uint8_t*>(I.Bitmap->ScanLine(y));
        auto* M = Alpha ? static_cast<uint8_t*>(I.Mask->ScanLine(y)) : nullptr;
        const uint8_t* S = &Rgb[size_t(y) * W * 3];
        uint8_t* D = &I.Samples[size_t(y) * W * I.Channels];
        for (int x = 0; x < W; ++x, S += 3, D += I.Channels, B += 3) {
            D[0] = S[0], D[1] = S[1], D[2] = S[2];
            // The 24-bit bitmap holds blue, green, red, so the outer two channels swap places.
            B[0] = S[2], B[1] = S[1], B[2] = S[0];
            if (Alpha) {
                D[3] = AlphaAt(x, y);
                // The mask is the inverse of alpha: 0 is opaque and 255 clear, so alpha 25 is
                // stored as 230.
                M[x] = uint8_t(255 - D[3]);
            }
        }
    }
    return I;
}

// Filling the TGLDPNG object from the bitmap and copying the result out are part of the time main
// measures, not just the compression.
Bytes Ours(const Image& I, uint8_t FilterMode)
{
    TGLDPNG Png;
    Png.Assign(I.Bitmap.get());
    Png.SetFilterMode(FilterMode);
    Png.SetCompressionLevel(1);  // zlib's default level
    if (I.Mask) {
        Png.GetAlphaBitmap()->Assign(I.Mask.get());
        Png.SetAlpha(true);
    }
    TMemoryStream S;
    Png.SaveToStream(&S);
    auto* P = static_cast<const uint8_t*>(S.GetMemory());
    // P points into memory held by the stream, so the bytes are copied before S goes out of scope.
    return Bytes(P, P + S.GetSize());
}

// libpng calls this for each piece of output; the io pointer is the Out vector that Libpng
// registers. The pieces arrive in file order, so appending is enough.
void Append(png_structp Png, png_bytep Data, png_size_t Length)
{
    auto* Out = static_cast<Bytes*>(png_get_io_ptr(Png));
    Out->insert(Out->end(), Data, Data + Length);
}

int ColorTypeOf(const Image& I)
{
    return I.Channels == 1   ? PNG_COLOR_TYPE_PALETTE
           : I.Channels == 3 ? PNG_COLOR_TYPE_RGB
                             : PNG_COLOR_TYPE_RGB_ALPHA;
}

Bytes Libpng(const Image& I)
{
    Bytes Out;
    Out.reserve(I.Samples.size() / 2);
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // libpng reports errors by jumping back here. Ending the process keeps a half-written file out
    // of the table.
    if (setjmp(png_jmpbuf(Png))) {
        std::fprintf(stderr, "libpng could not write\n");
        std::exit(1);
    }
    png_set_write_fn(Png, &Out, Append, nullptr);
    png_set_compression_level(Png, Z_DEFAULT_COMPRESSION);
    png_set_IHDR(Png, Info, W, H, 8, ColorTypeOf(I), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Only the indexed image has a palette. It must be set before png_write_info, which writes the
    // chunks that come ahead of the pixels.
    if (!I.Palette.empty()) png_set_PLTE(Png, Info, I.Palette.data(), int(I.Palette.size()));
    png_write_info(Png, Info);
    for (int y = 0; y < H; ++y)
        png_write_row(Png, const_cast<png_bytep>(&I.Samples[size_t(y) * W * I.Channels]));
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return Out;
}

Bytes Spng(const Image& I)
{
    spng_ctx* Ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(Ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr Ihdr{W, H, 8, uint8_t(ColorTypeOf(I)), 0, 0, 0};
    spng_set_ihdr(Ctx, &Ihdr);
    if (!I.Palette.empty()) {
        spng_plte Plte{};
        Plte.n_entries = uint32_t(I.Palette.size());
        for (size_t i = 0; i < I.Palette.size(); ++i)
            Plte.entries[i] = spng_plte_entry{I.Palette[i].red, I.Palette[i].green, I.Palette[i].blue, 255};
        spng_set_plte(Ctx, &Plte);
    }
    // SPNG_FMT_PNG says the samples already have the layout given in the header, so nothing is
    // converted; the finalize flag also writes the end of the file.
    int R = spng_encode_image(Ctx, I.Samples.data(), I.Samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (R) std::fprintf(stderr, "spng: %s\n", spng_strerror(R));
    size_t Len = 0;
    int Error = 0;
    // With output to a buffer, this call hands ownership to the caller, hence the free after
    // copying; freeing the context would not release it.
    auto* Buf = static_cast<uint8_t*>(spng_get_png_buffer(Ctx, &Len, &Error));
    Bytes Out(Buf, Buf + Len);
    std::free(Buf);
    spng_ctx_free(Ctx);
    return Out;
}

// zlib alone on the rows as an unfiltered PNG would carry them (a zero type byte each), at
// the default level; the rows are laid out before the clock starts.
Bytes DeflateOnly(const Bytes& Rows)
{
    // Sized for the worst case, so that a single deflate call with Z_FINISH can take all the input
    // and reach the end of the stream.
    Bytes Out(deflateBound(nullptr, uLong(Rows.size())) + 64);
    // Zeroed allocator fields make deflateInit use zlib's own allocation functions.
    z_stream Z{};
    deflateInit(&Z, Z_DEFAULT_COMPRESSION);
    Z.next_in = const_cast<Bytef*>(Rows.data());
    Z.avail_in = uInt(Rows.size());
    Z.next_out = Out.data();
    Z.avail_out = uInt(Out.size());
    if (deflate(&Z, Z_FINISH) != Z_STREAM_END) std::fprintf(stderr, "deflate did not finish\n");
    Out.resize(Z.total_out);
    deflateEnd(&Z);
    return Out;
}

// libpng's reading of a written file equals the image: a check of the figures, not a test.
bool ReadsBack(const Bytes& File, const Image& I)
{
    png_image Img{};
    Img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&Img, File.data(), File.size())) return false;
    // Indexed files are read as RGB too, so the comparison below looks up the expected colour in
    // the palette.
    Img.format = I.Channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bytes Out(PNG_IMAGE_SIZE(Img));
    if (!png_image_finish_read(&Img, nullptr, Out.data(), 0, nullptr)) return false;
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        const uint8_t* Want = I.Channels == 1 ? nullptr : &I.Samples[i * I.Channels];
        uint8_t Rgb[3];
        if (!Want) {
            const png_color& C = I.Palette[I.Samples[i]];
            Rgb[0] = C.red, Rgb[1] = C.green, Rgb[2] = C.blue;
            Want = Rgb;
        }
        const uint8_t* Got = &Out[i * (I.Channels == 4 ? 4 : 3)];
        // Colours under full transparency are not kept by the simplified API.
        if (I.Channels == 4 && (Got[3] != Want[3] || (Want[3] != 0 && std::memcmp(Got, Want, 3) != 0)))
            return false;
        if (I.Channels != 4 && std::memcmp(Got, Want, 3) != 0) return false;
    }
    return true;
}

}  // namespace

// Builds one image at a time, times each encoder on it, checks TGLDPNG's file and prints the table
// relative to TGLDPNG.
int main(int argc, char** argv)
{
    // Arguments: rounds (3), and a word that picks the images by name (all).
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string Only = argc > 2 ? argv[2] : "";
    std::printf("Encoding %d x %d photograph-like images (%.1f megapixels), best of %d rounds\n", W, H,
                W * H / 1e6, Rounds);
    Bytes Rgb = MakeRgb();
    for (int Kind = 0; Kind < 3; ++Kind) {
        Image I = MakeImage(Rgb, Kind);
        // Matches any part of the name, so "RGB" picks both RGB and RGBA, and an empty word picks
        // all. The image is built first because MakeImage sets its name.
        if (I.Name.find(Only) == std::string::npos) continue;
        const size_t RowBytes = size_t(W) * I.Channels;
        // The vector starts zeroed, which supplies the filter type byte of each row. For RGB a row
        // takes 15361 bytes, so row 1 starts at 15361 and its pixels at 15362.
        Bytes Rows(size_t(H) * (RowBytes + 1));
        for (int y = 0; y < H; ++y)
            std::memcpy(&Rows[y * (RowBytes + 1) + 1], &I.Samples[y * RowBytes], RowBytes);

        struct Encoder {
            const char* Name;
            std::function<Bytes()> Run;
            double Best = 1e300;
            size_t Size = 0;
        } Encoders[] = {
            {"TGLDPNG (adaptive, default level)", [&] { return Ours(I, 0); }},
            // The encoder's own cost beside deflate's: the same level without filtering.
            {"TGLDPNG (no filter, default level)", [&] { return Ours(I, 1); }},
            {"libpng writer (default filters)", [&] { return Libpng(I); }},
            {"libspng encoder (defaults)", [&] { return Spng(I); }},
            {"zlib deflate alone, unfiltered rows", [&] { return DeflateOnly(Rows); }},
        };
        // Rounds interleave the encoders, so that a busy machine slows them alike.
        Bytes OursFile;
        for (int Round = 0; Round < Rounds; ++Round)
            for (Encoder& E : Encoders) {
                auto T0 = std::chrono::steady_clock::now();
                Bytes File = E.Run();
                // The clock stops before the file is moved or freed, but the encoder's own
                // allocations and copies are counted.
                double T = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
                E.Best = std::min(E.Best, T);
                E.Size = File.size();
                // Only TGLDPNG's file is kept, for ReadsBack after the timing; for the others just
                // the size is needed. This relies on TGLDPNG's adaptive run being first, as does
                // Ref.
                if (&E == &Encoders[0]) OursFile = std::move(File);
            }
        std::printf("\n%s (raw rows %.1f MiB); TGLDPNG's file %s libpng's reading\n", I.Name.c_str(),
                    Rows.size() / 1048576.0, ReadsBack(OursFile, I) ? "matches" : "DOES NOT match");
        const Encoder& Ref = Encoders[0];
        for (const Encoder& E : Encoders)
            std::printf("  %-38s %7.3f s  %9.3f MiB  time %.2fx TGLDPNG's, size %+.2f%% vs TGLDPNG\n", E.Name,
                        E.Best, E.Size / 1048576.0, E.Best / Ref.Best,
                        100.0 * (double(E.Size) / Ref.Size - 1));
    }
    return 0;
}
