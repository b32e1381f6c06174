// Decoding large PNG files through TGLDPNG from a memory stream (with each inflater), beside
// libpng's simplified API, libspng and plain zlib and ISA-L inflate of the same IDAT data, all
// in one run. The files are made here with libpng's writer from photograph-like pixels of our
// own.
#include <malloc.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>
#ifdef ZINTARO_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "GLDPNG.h"
#include "LargeMemory.h"

using namespace zintaro;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t W = 5120, H = 3072;  // 15.7 megapixels

// Smooth shapes, edges and sensor-like noise: compresses about as well as a photograph.
Bytes MakePhoto(int Channels, int Depth)
{
    // The generator restarts from the same seed on each call, so a given format gets the same
    // pixels in every run.
    std::mt19937 Random(7);
    std::normal_distribution<float> Noise(0.f, 3.f);
    int Bytes_ = Depth / 8;
    // Starting with size_t keeps the product out of 32-bit arithmetic. Eight-bit RGB takes 5120 *
    // 3072 * 3 = 47,185,920 bytes, and 16-bit RGB twice that.
    Bytes Out(size_t(W) * H * Channels * Bytes_);
    size_t i = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            float Base = 120 + 50 * std::sin(x * 0.0021f) * std::cos(y * 0.0033f) +
                         25 * std::sin((x + 2 * y) * 0.011f);
            // Brightens whole tiles of 640 x 512 pixels to make hard edges. Pixel (1300, 600) lies
            // in tile column 2, row 1; the sum 3 divides by 3, so it gets the extra 40.
            bool Edge = ((x / 640) + (y / 512)) % 3 == 0;
            for (int c = 0; c < Channels; ++c) {
                float v;
                // The fourth channel is alpha: a smooth wave between 0 and 255, without the noise
                // of the colour channels.
                if (c == 3)
                    v = 255 * (0.5f + 0.5f * std::sin(x * 0.004f + y * 0.002f));
                else
                    v = Base + (Edge ? 40.f : 0.f) + 20 * std::sin(c * 1.7f + y * 0.001f) + Noise(Random);
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                if (Bytes_ == 2) {
                    // Multiplying by 257 stretches 0..255 over 0..65535, as 255 * 257 = 65535. The
                    // second noise has a deviation of about 60 steps, so the low byte varies on
                    // its own. The high byte goes first because PNG stores samples big-endian.
                    uint16_t s = uint16_t(v * 257 + Noise(Random) * 20);
                    Out[i++] = uint8_t(s >> 8);
                    Out[i++] = uint8_t(s);
                } else {
                    Out[i++] = uint8_t(v);
                }
            }
        }
    return Out;
}

// A 6 x 7 x 6 colour cube index for each pixel of an RGB image.
Bytes ToIndexed(const Bytes& Rgb, std::vector<png_color>& Palette)
{
    // Appends 6 * 7 * 6 = 252 colours, few enough for a one-byte index. Entry r * 42 + g * 6 + b
    // holds colour (r, g, b), the formula used for the pixels below, so the loop order must not
    // change and Palette must be empty on entry.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                Palette.push_back(png_color{uint8_t(r * 51), uint8_t(g * 255 / 6), uint8_t(b * 51)});
    Bytes Out(Rgb.size() / 3);
    // Each sample is scaled to its number of levels by integer division. For (200, 100, 50) the
    // levels are 4, 2 and 1, giving index 4 * 42 + 2 * 6 + 1 = 181.
    for (size_t i = 0; i < Out.size(); ++i)
        Out[i] =
            uint8_t((Rgb[3 * i] * 6 / 256) * 42 + (Rgb[3 * i + 1] * 7 / 256) * 6 + Rgb[3 * i + 2] * 6 / 256);
    return Out;
}

// The write callback for libpng, which hands over the file in many pieces; each is added at the
// end of the Bytes object that Encode registered as the I/O pointer.
void Append(png_structp Png, png_bytep Data, png_size_t Length)
{
    auto* Out = static_cast<Bytes*>(png_get_io_ptr(Png));
    Out->insert(Out->end(), Data, Data + Length);
}

// Pixels must hold exactly Height rows of equal length, top row first and without padding, because
// the row size is found by dividing. Samples of 16 bits must already be big-endian.
Bytes Encode(const Bytes& Pixels, int ColorType, int Depth, bool Interlace,
             const std::vector<png_color>& Palette = {}, uint32_t Width = W, uint32_t Height = H)
{
    Bytes Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // libpng reports an error by jumping back to this point, so it has to be set before the first
    // call that can fail. Going on without a test image would make the timings meaningless, hence
    // the exit.
    if (setjmp(png_jmpbuf(Png))) {
        std::fprintf(stderr, "libpng could not write the test image\n");
        std::exit(1);
    }
    png_set_write_fn(Png, &Out, Append, nullptr);
    png_set_IHDR(Png, Info, Width, Height, Depth, ColorType,
                 Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette must be set before png_write_info, which writes the chunks that come ahead of
    // the image data.
    if (!Palette.empty()) png_set_PLTE(Png, Info, Palette.data(), int(Palette.size()));
    png_write_info(Png, Info);
    size_t RowBytes = Pixels.size() / Height;
    std::vector<png_bytep> Rows(Height);
    for (uint32_t y = 0; y < Height; ++y) Rows[y] = const_cast<png_bytep>(Pixels.data() + y * RowBytes);
    // Given all rows at once, png_write_image makes the seven Adam7 passes itself, so interlaced
    // and plain files take the same path.
    png_write_image(Png, Rows.data());
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return Out;
}

// The IDAT payloads of a file, concatenated.
Bytes IdatData(const Bytes& File)
{
    Bytes Out;
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, so the step is 12 + Len: IHDR with 13 bytes of data leads from 8 to 33. File
    // must be a complete PNG, such as Encode returns.
    for (size_t Pos = 8; Pos + 12 <= File.size();) {
        uint32_t Len =
            (uint32_t(File[Pos]) << 24) | (File[Pos + 1] << 16) | (File[Pos + 2] << 8) | File[Pos + 3];
        // One zlib stream may be split over many IDAT chunks at arbitrary points; only the joined
        // payloads can be inflated on their own.
        if (std::memcmp(&File[Pos + 4], "IDAT", 4) == 0)
            Out.insert(Out.end(), File.begin() + long(Pos + 8), File.begin() + long(Pos + 8 + Len));
        Pos += 12 + Len;
    }
    return Out;
}

// One test image with the output format asked of each peer library. RawSize counts the filter byte
// in front of each row, since it sizes the buffers for plain inflate.
struct Case {
    std::string Name;
    Bytes File;
    uint32_t SimplifiedFormat;
    int SpngFormat;
    size_t RawSize;  // inflated size of the image data
};

// Extra resident memory while Fn runs, in MiB.
double PeakExtraMiB(const std::function<void()>& Fn)
{
    // The peak is reset before the baseline is read, so memory used earlier does not count. Freed
    // blocks still held by malloc would raise the baseline and hide what Fn takes, which is why
    // main sets the malloc thresholds first.
    benchutil::ResetPeakRss();
    double Before = benchutil::RssMiB();
    Fn();
    return benchutil::PeakRssMiB() - Before;
}

// A 1 x 1 grey image after Count tEXt chunks of one byte each (CRCs left zero: never checked).
Bytes ManyTextChunks(int Count)
{
    Bytes Out = {137, 80, 78, 71, 13, 10, 26, 10};
    // Appends one chunk. The length counts the data alone, while for a chunk with data the CRC
    // runs on from the type into the data and leaves the length out.
    auto Put = [&](const char* Type, const Bytes& Data) {
        uint32_t L = uint32_t(Data.size());
        Out.insert(Out.end(), {uint8_t(L >> 24), uint8_t(L >> 16), uint8_t(L >> 8), uint8_t(L)});
        Out.insert(Out.end(), Type, Type + 4);
        Out.insert(Out.end(), Data.begin(), Data.end());
        uLong Crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(Type), 4), Data.data(), uInt(Data.size()));
        Out.insert(Out.end(), {uint8_t(Crc >> 24), uint8_t(Crc >> 16), uint8_t(Crc >> 8), uint8_t(Crc)});
    };
    // Width 1, height 1, 8 bits per sample, colour type 0 (grey), then compression, filter and
    // interlace methods, all 0.
    Put("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    for (int i = 0; i < Count; ++i) Put("tEXt", {uint8_t('a' + i % 26)});
    // The image data is one filter byte and one grey sample. compress takes the room available in
    // ZSize and puts the real length back there, so Z is cut to it afterwards.
    Bytes Row = {0, 0}, Z(64);
    uLongf ZSize = Z.size();
    compress(Z.data(), &ZSize, Row.data(), uLong(Row.size()));
    Z.resize(ZSize);
    Put("IDAT", Z);
    Put("IEND", {});
    return Out;
}

// Text chunks cost time in proportion to their bytes, however many chunks carry them.
void BenchManyTextChunks()
{
    // The second count is four times the first, so a decoder whose cost is proportional takes
    // about four times as long; a much larger factor would show work that grows with the square of
    // the count.
    for (int Count : {60000, 240000}) {
        Bytes File = ManyTextChunks(Count);
        TMemoryStream Stream;
        Stream.Write(File.data(), int64_t(File.size()));
        auto Ours = [&] {
            // Writing leaves the position at the end, and each load moves it again, so every run
            // has to rewind first.
            Stream.SetPosition(0);
            TGLDPNG Png;
            Png.LoadFromStream(&Stream);
        };
        auto Libpng = [&] {
            png_image Image{};
            // The structure must be zeroed and carry the version before the read begins. The
            // format is set afterwards because beginning the read fills it in from the file's
            // header.
            Image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&Image, File.data(), File.size());
            Image.format = PNG_FORMAT_GRAY;
            uint8_t Out[4];
            if (!png_image_finish_read(&Image, nullptr, Out, 0, nullptr))
                std::fprintf(stderr, "libpng: %s\n", Image.message);
        };
        std::printf("\n%d one-byte tEXt chunks: file %.1f MiB\n", Count, File.size() / 1048576.0);
        double TOurs = benchutil::BestSeconds(Ours, 3), TLibpng = benchutil::BestSeconds(Libpng, 3);
        benchutil::PrintRow("  TGLDPNG (memory stream)", TOurs, TLibpng, "libpng");
        benchutil::PrintRow("  libpng simplified API", TLibpng, TLibpng, "libpng");
    }
}

// Narrow pictures of as many pixels in many short rows: the decoder keeps rows under 128 bytes
// on its own thread, where handing each row to the worker costs more than it saves. TGLDPNG
// as it chooses, beside it made to take the worker and made to stay on one thread.
void BenchNarrowRows()
{
    for (const uint32_t Width : {16u, 32u, 48u, 64u, 128u}) {
        // Keeps the pixel count equal for all widths: 16 gives 983,040 rows and 128 gives 122,880.
        // The height for 16 is just below the 1,000,000 rows that libpng accepts by default, so a
        // narrower picture would need that limit raised.
        const uint32_t Height = W * H / Width;
        Bytes Rgb(size_t(Width) * Height * 3);
        std::mt19937 Rng(7);
        for (uint32_t y = 0; y < Height; ++y)
            benchutil::PhotoLikeRow(int(Width), int(Height), int(y), Rng, &Rgb[size_t(y) * Width * 3]);
        const Bytes File = Encode(Rgb, PNG_COLOR_TYPE_RGB, 8, false, {}, Width, Height);
        TMemoryStream Stream;
        Stream.Write(File.data(), int64_t(File.size()));
        const int64_t Chosen = GetRowWorkerThreshold();
        // The decoder's own setting, then the two extremes: 0 sends even the shortest rows to the
        // worker, and the largest value keeps all work on one thread.
        const int64_t Thresholds[] = {Chosen, 0, INT64_MAX};
        double Best[3] = {1e300, 1e300, 1e300};
        // The three settings take turns within each round, so a change in machine load falls on
        // all of them.
        for (int Round = 0; Round < 5; ++Round)
            for (int i = 0; i < 3; ++i) {
                SetRowWorkerThreshold(Thresholds[i]);
                Best[i] = std::min(Best[i], benchutil::BestSeconds(
                                                [&] {
                                                    Stream.SetPosition(0);
                                                    TGLDPNG Png;
                                                    Png.LoadFromStream(&Stream);
                                                },
                                                1));
            }
        // The threshold outlives each decoder object, so it is put back before the next width
        // reads it as the chosen value.
        SetRowWorkerThreshold(Chosen);
        // The byte count includes the filter byte: 49, 97, 145, 193 and 385 for the five widths,
        // so the first two fall under the decoder's limit of 128.
        std::printf("\n8-bit RGB, %u x %u (rows of %u bytes): file %.1f MiB\n", Width, Height, 3 * Width + 1,
                    File.size() / 1048576.0);
        const char* Names[] = {"  TGLDPNG as it chooses", "  TGLDPNG with the row worker",
                               "  TGLDPNG on one thread"};
        for (int i = 0; i < 3; ++i) benchutil::PrintRow(Names[i], Best[i], Best[2], "one thread");
    }
}

}  // namespace

// An argument names the images to decode (those whose name contains it); without one, all
// images and the text-chunk case.
int main(int argc, char** argv)
{
    // An empty string is found in any name, so without an argument every image passes the test in
    // the loop below. The word narrow is a special case: it runs that benchmark alone and returns
    // before the large images are made.
    const std::string Only = argc > 1 ? argv[1] : "";
    if (Only.empty()) BenchManyTextChunks();
    if (Only.empty() || Only == "narrow") BenchNarrowRows();
    if (Only == "narrow") return 0;

    // Large blocks always come from and go back to the system, so that the peak resident
    // memory of each decoder can be told apart.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Setting these by hand also stops glibc from raising its mmap threshold when a large block is
    // freed, after which later image buffers could stay in the heap.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    std::printf("Making %u x %u test images (%.1f megapixels) with libpng's writer...\n", W, H, W * H / 1e6);
    Bytes Rgb8 = MakePhoto(3, 8), Rgb16 = MakePhoto(3, 16), Rgba8 = MakePhoto(4, 8);
    std::vector<png_color> Palette;
    Bytes Indexed = ToIndexed(Rgb8, Palette);
    // Computes the inflated size, with one filter byte for each row. Plain 8-bit RGB gives 3072 *
    // (15360 + 1) = 47,188,992 bytes.
    auto Raw = [](int BytesPerPixel, bool Interlace) {
        if (!Interlace) return size_t(H) * (size_t(W) * BytesPerPixel + 1);
        // For each Adam7 pass: first column, column step, first row, row step.
        static const int Pass[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                       {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
        size_t Size = 0;
        for (auto& P : Pass) {
            // Rounds up, so a partly filled last step still counts. The first pass has 640 columns
            // and 384 rows, which adds 384 * (640 * 3 + 1) = 737,664 bytes for 8-bit RGB.
            size_t Cols = (W - P[0] + P[1] - 1) / P[1], Rows = (H - P[2] + P[3] - 1) / P[3];
            Size += Rows * (Cols * BytesPerPixel + 1);
        }
        return Size;
    };
    // The peers are asked for 8-bit output even for the 16-bit file, and for the palette file they
    // return indices instead of expanded colours.
    std::vector<Case> Cases = {
        {"8-bit RGB", Encode(Rgb8, PNG_COLOR_TYPE_RGB, 8, false), PNG_FORMAT_BGR, SPNG_FMT_RGB8,
         Raw(3, false)},
        {"8-bit RGB Adam7", Encode(Rgb8, PNG_COLOR_TYPE_RGB, 8, true), PNG_FORMAT_BGR, SPNG_FMT_RGB8,
         Raw(3, true)},
        {"16-bit RGB", Encode(Rgb16, PNG_COLOR_TYPE_RGB, 16, false), PNG_FORMAT_BGR, SPNG_FMT_RGB8,
         Raw(6, false)},
        {"8-bit palette", Encode(Indexed, PNG_COLOR_TYPE_PALETTE, 8, false, Palette), PNG_FORMAT_RGB_COLORMAP,
         SPNG_FMT_PNG, Raw(1, false)},
        {"8-bit RGBA", Encode(Rgba8, PNG_COLOR_TYPE_RGB_ALPHA, 8, false), PNG_FORMAT_BGRA, SPNG_FMT_RGBA8,
         Raw(4, false)},
    };
    // clear alone keeps a vector's capacity; shrink_to_fit asks for the memory back, so the pixel
    // sources do not stay resident while the decoders are measured.
    Rgb8.clear(), Rgb8.shrink_to_fit(), Rgb16.clear(), Rgb16.shrink_to_fit();
    Rgba8.clear(), Rgba8.shrink_to_fit(), Indexed.clear(), Indexed.shrink_to_fit();

    for (const Case& C : Cases) {
        if (C.Name.find(Only) == std::string::npos) continue;
        std::printf("\n%s: file %.1f MiB\n", C.Name.c_str(), C.File.size() / 1048576.0);
        TMemoryStream Stream;
        Stream.Write(C.File.data(), int64_t(C.File.size()));
        Bytes Idat = IdatData(C.File);

        auto Ours = [&] {
            Stream.SetPosition(0);
            // A new decoder for each run puts allocating and freeing the bitmap inside the
            // measured time.
            TGLDPNG Png;
            Png.LoadFromStream(&Stream);
        };
        // Plain inflate in its two forms: into one image-sized buffer, and into a reused
        // buffer of one row (no page faults, stays in cache); the faster one is the reference.
        auto InflateInto = [&](uint8_t* Out, size_t Room, bool Reuse) {
            z_stream Z{};
            inflateInit(&Z);
            Z.next_in = const_cast<Bytef*>(Idat.data());
            Z.avail_in = uInt(Idat.size());
            int R;
            // With Reuse, each call writes over the same small buffer until the stream ends or
            // fails. Without it, Z_FINISH must complete in one call, so Room has to hold the whole
            // inflated image.
            do {
                Z.next_out = Out;
                Z.avail_out = uInt(Room);
                R = inflate(&Z, Reuse ? Z_NO_FLUSH : Z_FINISH);
            } while (Reuse && R == Z_OK);
            inflateEnd(&Z);
            if (R != Z_STREAM_END) std::fprintf(stderr, "inflate: %d\n", R);
        };
        auto InflateImage = [&] {
            // A plain new[] leaves the bytes unwritten, so the page faults of a fresh buffer are
            // paid during inflating; std::make_unique would zero the memory first and add a second
            // pass over it.
            std::unique_ptr<uint8_t[]> Out(new uint8_t[C.RawSize]);
            InflateInto(Out.get(), C.RawSize, false);
        };
        // About one row, plus one byte to round the division up: 15,362 for 8-bit RGB. It need not
        // match the row boundaries, not even for Adam7, because the bytes are thrown away.
        size_t RowSize = C.RawSize / H + 1;
        auto InflateRow = [&] {
            std::unique_ptr<uint8_t[]> Out(new uint8_t[RowSize]);
            InflateInto(Out.get(), RowSize, true);
        };
#ifdef ZINTARO_ISAL
        // ISA-L in the same two forms.
        auto IsalInto = [&](uint8_t* Out, size_t Room, bool Reuse) {
            // The state contains its own window and tables and is large, so it lives on the heap.
            auto State = std::make_unique<inflate_state>();
            isal_inflate_init(State.get());
            // Makes ISA-L read the zlib header and check the trailer. It must follow the init
            // call, which resets this field.
            State->crc_flag = ISAL_ZLIB;
            State->next_in = const_cast<uint8_t*>(Idat.data());
            State->avail_in = uint32_t(Idat.size());
            int R;
            do {
                State->next_out = Out;
                State->avail_out = uint32_t(Room);
                R = isal_inflate(State.get());
            } while (Reuse && R == ISAL_DECOMP_OK && State->block_state != ISAL_BLOCK_FINISH);
            // isal_inflate returns ISAL_DECOMP_OK both when the output is full and when the stream
            // is complete, so only the block state tells that the end was reached.
            if (R != ISAL_DECOMP_OK || State->block_state != ISAL_BLOCK_FINISH)
                std::fprintf(stderr, "isal_inflate: %d\n", R);
        };
        auto IsalImage = [&] {
            std::unique_ptr<uint8_t[]> Out(new uint8_t[C.RawSize]);
            IsalInto(Out.get(), C.RawSize, false);
        };
        auto IsalRow = [&] {
            std::unique_ptr<uint8_t[]> Out(new uint8_t[RowSize]);
            IsalInto(Out.get(), RowSize, true);
        };
        // Into new memory taken as the decoder's bitmap takes it (huge pages where the system
        // gives them): what writing the image anywhere new costs on this machine.
        auto IsalLarge = [&] {
            void* Out = AllocateLarge(C.RawSize);
            IsalInto(static_cast<uint8_t*>(Out), C.RawSize, false);
            // The size must be the same one that was given to AllocateLarge.
            FreeLarge(Out, C.RawSize);
        };
#endif
        // OneThread: the same decoder with the row worker turned off.
        auto OursWith = [&](TInflateEngine Engine, bool OneThread = false) {
            // Engine and OneThread are copied because they are parameters of a call that is over
            // by the time the function runs; Ours is captured by reference and lives as long as
            // the loop body.
            return [&, Engine, OneThread] {
                // Both settings are shared by all decoders in the process. They are restored after
                // the run so that the other rows, and the memory measurement that calls Ours
                // directly, see the defaults.
                const TInflateEngine Was = GetInflateEngine();
                const int64_t Threshold = GetRowWorkerThreshold();
                SetInflateEngine(Engine);
                if (OneThread) SetRowWorkerThreshold(INT64_MAX);
                Ours();
                SetInflateEngine(Was);
                SetRowWorkerThreshold(Threshold);
            };
        };
        auto Libpng = [&] {
            png_image Image{};
            Image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&Image, C.File.data(), C.File.size());
            Image.format = C.SimplifiedFormat;
            // The size macros work from Image.format, so the buffers can only be allocated once
            // the format is set.
            std::unique_ptr<uint8_t[]> Out(new uint8_t[PNG_IMAGE_SIZE(Image)]);
            std::unique_ptr<uint8_t[]> Map(new uint8_t[PNG_IMAGE_COLORMAP_SIZE(Image)]);
            if (!png_image_finish_read(&Image, nullptr, Out.get(), 0, Map.get()))
                std::fprintf(stderr, "libpng: %s\n", Image.message);
        };
        auto Spng = [&] {
            spng_ctx* Ctx = spng_ctx_new(0);
            // The context keeps a pointer to the file's bytes, which C.File holds for the whole
            // run.
            spng_set_png_buffer(Ctx, C.File.data(), C.File.size());
            size_t Size = 0;
            spng_decoded_image_size(Ctx, C.SpngFormat, &Size);
            std::unique_ptr<uint8_t[]> Out(new uint8_t[Size]);
            int R = spng_decode_image(Ctx, Out.get(), Size, C.SpngFormat, 0);
            if (R) std::fprintf(stderr, "spng: %s\n", spng_strerror(R));
            spng_ctx_free(Ctx);
        };

        // Rounds interleave the decoders, so that a busy machine slows them alike.
        struct Row {
            const char* Name;
            std::function<void()> Fn;
            double Best = 1e300, Worst = 0;
        };
        // The names also act as keys: Best finds rows by their exact text, and the word inflate
        // decides which reference a row is printed against. Changing a name means changing those
        // places as well.
        std::vector<Row> Rows = {
            {"  zlib inflate into an image-sized buffer", InflateImage},
            {"  zlib inflate into a reused row buffer", InflateRow},
#ifdef ZINTARO_ISAL
            {"  ISA-L inflate into an image-sized buffer", IsalImage},
            {"  ISA-L inflate into a reused row buffer", IsalRow},
            {"  ISA-L inflate into new memory as a bitmap's", IsalLarge},
            {"  TGLDPNG through ISA-L (memory stream)", OursWith(TInflateEngine::IsaL)},
            {"  TGLDPNG through ISA-L, one thread (memory stream)", OursWith(TInflateEngine::IsaL, true)},
#endif
            {"  TGLDPNG through zlib (memory stream)", OursWith(TInflateEngine::ZLib)},
            {"  libpng simplified API", Libpng},
            {"  libspng", Spng},
        };
        for (int Round = 0; Round < 5; ++Round)
            for (Row& R : Rows) {
                const double T = benchutil::BestSeconds(R.Fn, 1);
                R.Best = std::min(R.Best, T);
                R.Worst = std::max(R.Worst, T);
            }
        // Adds the two leading spaces of the table names. An unknown name gives 0, which would
        // then become the reference time, so the names built below must match the table exactly.
        auto Best = [&](const std::string& Name) {
            for (const Row& R : Rows)
                if (R.Name == "  " + Name) return R.Best;
            return 0.0;
        };
        // This must agree with ZINTARO_ISAL in this build, since the ISA-L rows are in the table
        // only when that macro is defined.
        const bool Isal = HasInflateEngine(TInflateEngine::IsaL);
        const std::string Inflater = Isal ? "ISA-L" : "zlib";
        const std::string OursName = "TGLDPNG through " + Inflater + " (memory stream)";
        const double TOurs = Best(OursName);
        // The faster of the two buffer forms is the reference, so the ratio for TGLDPNG shows its
        // cost over inflating alone at its best.
        const double TInflate = std::min(Best(Inflater + " inflate into an image-sized buffer"),
                                         Best(Inflater + " inflate into a reused row buffer"));
        for (const Row& R : Rows) {
            const std::string Name = R.Name;
            // The inflate rows and the main TGLDPNG row are compared with plain inflate, the other
            // decoders with TGLDPNG. A peer taking 300 ms against 200 ms is therefore shown as
            // 1.5, meaning that TGLDPNG is ahead.
            if (Name.find("inflate") != std::string::npos || Name == "  " + OursName)
                benchutil::PrintRow(Name, R.Best, TInflate, "best " + Inflater + " inflate");
            else
                benchutil::PrintRow(Name, R.Best, TOurs, OursName + " (>1: it is ahead)");
        }
        std::printf("  range over the rounds, ms:");
        for (const Row& R : Rows) std::printf(" %.0f-%.0f", R.Best * 1e3, R.Worst * 1e3);
        std::printf(" (in the order above)\n");
        // C++ does not fix the order in which these four calls are evaluated; each takes its own
        // baseline, so the order does not matter.
        std::printf(
            "  peak extra memory: TGLDPNG %.1f MiB, libpng %.1f MiB, libspng %.1f MiB, "
            "inflate (image buffer) %.1f MiB\n",
            PeakExtraMiB(Ours), PeakExtraMiB(Libpng), PeakExtraMiB(Spng), PeakExtraMiB(InflateImage));
    }
    return 0;
}
