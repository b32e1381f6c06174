// DIB library: true-colour to 256-colour reductions (Low and High) on a 12-megapixel
// photograph-like image beside libimagequant (fastest speed, no dithering) in the same run,
// with the PSNR of each result; and RLE8 encode and decode throughput.
#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BenchUtil.h"
#include "NkDIB.h"

using namespace zintaro;

namespace {

// At this width neither kind of row needs padding to a four-byte boundary: 4000 * 3 = 12000 bytes
// at 24 bits and 4000 bytes at 8 bits. The round-trip check at the end compares whole buffers, so
// a width that needs padding would bring the padding bytes into the comparison too.
constexpr int W = 4000, H = 3000;

// Smooth gradients and soft shapes, a fine texture and sensor-like noise.
std::vector<uint8_t> MakePhoto(int Stride)
{
    std::vector<uint8_t> bits(size_t(Stride) * H, 0);
    // A fixed seed gives the same noise on each run, so timings and PSNR values can be compared
    // between runs.
    std::mt19937 rng(12345);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = bits.data() + size_t(y) * Stride;
        for (int x = 0; x < W; ++x) {
            const float u = float(x) / W, v = float(y) / H;
            const float sky = 1.0f - v;
            const float hill = 0.5f + 0.5f * std::sin(u * 9.0f + std::sin(v * 5.0f) * 2.0f);
            const float blob = std::exp(-((u - 0.6f) * (u - 0.6f) + (v - 0.4f) * (v - 0.4f)) * 18.0f);
            const float texture = 0.5f + 0.5f * std::sin(x * 0.21f) * std::cos(y * 0.17f + u * 3.0f);
            // Worked at pixel (0, 0): sky is 1, hill and texture are 0.5 and blob is almost 0,
            // which gives about r = 130, g = 132.5 and b = 220 before the noise.
            float r = 40 + 150 * sky * 0.6f + 120 * blob + 30 * texture * v;
            float g = 60 + 120 * hill * v + 60 * sky + 25 * texture;
            float b = 50 + 170 * sky + 40 * (1 - hill) * v - 40 * blob;
            r += noise(rng);
            g += noise(rng);
            b += noise(rng);
            // The noise can push a value past either end, and converting an out-of-range float to
            // uint8_t is undefined, so the clamp comes before the cast. Bytes are stored blue,
            // green, red, as a 24-bit DIB holds them.
            row[3 * x] = uint8_t(std::clamp(b, 0.0f, 255.0f));
            row[3 * x + 1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
            row[3 * x + 2] = uint8_t(std::clamp(r, 0.0f, 255.0f));
        }
    }
    return bits;
}

// PSNR over red, green and blue of Colour(x, y, rgb[3]) against the BGR rows of Original.
template <class ColourFn>
double Psnr(const std::vector<uint8_t>& Original, int Stride, ColourFn Colour)
{
    double sum = 0;
    uint8_t rgb[3];
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = Original.data() + size_t(y) * Stride;
        for (int x = 0; x < W; ++x) {
            Colour(x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                // The callback fills rgb red first while the row is blue first, hence 2 - c: c = 0
                // compares red with row[3 * x + 2].
                const double d = double(rgb[c]) - row[3 * x + 2 - c];
                sum += d * d;
            }
        }
    }
    // The mean is taken over samples, three to a pixel. A mean squared error of 10 gives 10 *
    // log10(65025 / 10), about 38.1 dB; identical images divide by zero and give infinity.
    const double mse = sum / (double(W) * H * 3);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Clearing Bits makes a second call do nothing. The timed functions call this before each
// conversion, so repeated runs do not pile up results and the last one survives for the PSNR and
// round-trip checks.
void ReleaseResult(TNkDIBInfos& R)
{
    if (R.Bits) ReleaseMemory(R.MappingHandle, R.Bits, false);
    R.Bits = nullptr;
}

}  // namespace

// The conversions run first and leave their last results in low, high, liqPixels and liqPalette;
// the PSNR pass reads those, so nothing may be released before it.
int main()
{
    // Rows are rounded up to whole 32-bit words: (4000 * 24 + 31) / 32 = 3000 words, times 4 is
    // 12000 bytes.
    const int stride = ((W * 24 + 31) / 32) * 4;
    std::vector<uint8_t> photo = MakePhoto(stride);
    TNkDIBInfos source{};
    source.Header = BITMAPINFOHEADER{40, W, H, 1, 24, BI_RGB, 0, 3780, 3780, 0, 0};
    // The pixels stay owned by the vector, so source must never go to ReleaseResult, and photo has
    // to outlive every conversion.
    source.Bits = photo.data();
    source.BitsSize = int32_t(photo.size());
    std::printf("24-bit to 256 colours, %d x %d synthetic photograph (%.1f megapixels)\n", W, H, W * H / 1e6);

    const TNkProgressProc noProgress = [] {};
    TNkDIBInfos low{}, high{};
    const double lowSeconds = benchutil::BestSeconds([&] {
        ReleaseResult(low);
        ConvertTrueColorTo8BitRGBLow(source, low, false, noProgress);
    });
    const double highSeconds = benchutil::BestSeconds(
        [&] {
            ReleaseResult(high);
            ConvertTrueColorTo8BitRGBHigh(source, high, false, noProgress);
        },
        3);

    // libimagequant takes RGBA; the conversion is made before timing.
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Swaps blue and red and adds an opaque alpha. The RGBA rows are packed without
            // padding, so they are indexed by W and not by stride.
            const uint8_t* p = photo.data() + size_t(y) * stride + 3 * x;
            uint8_t* q = rgba.data() + (size_t(y) * W + x) * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 255;
        }
    std::vector<uint8_t> liqPixels(size_t(W) * H);
    liq_palette liqPalette{};
    const double liqSeconds = benchutil::BestSeconds(
        [&] {
            // Attributes, image and result are created and destroyed inside the timed function, so
            // each run pays for the whole job from pixels to palette and indices.
            liq_attr* attr = liq_attr_create();
            liq_set_speed(attr, 10);
            liq_set_max_colors(attr, 256);
            // The image refers to the caller's pixels instead of copying them, so rgba must stay
            // alive and unchanged until liq_image_destroy. The final 0 selects the library's
            // default gamma.
            liq_image* image = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
            liq_result* result = nullptr;
            if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
                std::printf("libimagequant failed\n");
                std::exit(1);
            }
            // The level has to be set before remapping, which is the step that would dither.
            liq_set_dithering_level(result, 0);
            liq_write_remapped_image(result, image, liqPixels.data(), liqPixels.size());
            // The palette belongs to the result and is therefore copied before the result is
            // destroyed. It is read after remapping because remapping may still refine its
            // colours.
            liqPalette = *liq_get_palette(result);
            liq_result_destroy(result);
            liq_image_destroy(image);
            liq_attr_destroy(attr);
        },
        3);

    // Builds the colour lookup that Psnr calls for one DIB: pixel to index, index to palette
    // entry. The inner function keeps R by reference, so the DIB has to outlive it; low and high
    // last until the end of main.
    auto dibColour = [](const TNkDIBInfos& R) {
        const int dstStride = ((W * 8 + 31) / 32) * 4;
        return [&R, dstStride](int x, int y, uint8_t* rgb) {
            const RGBQUAD& q = R.Palette[R.Bits[size_t(y) * dstStride + x]];
            rgb[0] = q.rgbRed;
            rgb[1] = q.rgbGreen;
            rgb[2] = q.rgbBlue;
        };
    };
    const double lowPsnr = Psnr(photo, stride, dibColour(low));
    const double highPsnr = Psnr(photo, stride, dibColour(high));
    const double liqPsnr = Psnr(photo, stride, [&](int x, int y, uint8_t* rgb) {
        // These indices were written without row padding, so the row step is W here and not a DIB
        // stride.
        const liq_color& c = liqPalette.entries[liqPixels[size_t(y) * W + x]];
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
    });

    benchutil::PrintRow("libimagequant (speed 10, no dithering)", liqSeconds, liqSeconds, "of libimagequant");
    benchutil::PrintRow("ConvertTrueColorTo8BitRGBLow", lowSeconds, liqSeconds, "of libimagequant");
    benchutil::PrintRow("ConvertTrueColorTo8BitRGBHigh", highSeconds, liqSeconds, "of libimagequant");
    std::printf("Low is %.1f times faster than libimagequant\n", liqSeconds / lowSeconds);
    std::printf(
        "PSNR: Low %.2f dB (%u colours), High %.2f dB (%u colours), libimagequant %.2f dB (%u colours)\n",
        lowPsnr, low.Header.biClrUsed, highPsnr, high.Header.biClrUsed, liqPsnr, liqPalette.count);

    // RLE8: an 8-bit picture of flat areas and short literal stretches, as drawings have.
    const int stride8 = ((W * 8 + 31) / 32) * 4;
    std::vector<uint8_t> drawing(size_t(stride8) * H, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = drawing.data() + size_t(y) * stride8;
        int x = 0;
        while (x < W) {
            // Stretches are 1 to 48 pixels long and cut at the end of the row: at x = 3990 no more
            // than 10 pixels are left.
            const int length = std::min(W - x, 1 + int(rng() % 48));
            // About one stretch in four gets a random byte for each pixel, which leaves the
            // encoder few runs; the others repeat a single value.
            const bool literal = rng() % 4 == 0;
            const uint8_t value = uint8_t(rng());
            for (int i = 0; i < length; ++i) row[x + i] = literal ? uint8_t(rng()) : value;
            x += length;
        }
    }
    TNkDIBInfos plain{};
    // No palette is filled in, since the round trip compares pixel indices and never looks at
    // colours.
    plain.Header = BITMAPINFOHEADER{40, W, H, 1, 8, BI_RGB, 0, 3780, 3780, 256, 0};
    plain.Bits = drawing.data();
    plain.BitsSize = int32_t(drawing.size());
    TNkDIBInfos encoded{}, decoded{};
    const double encodeSeconds = benchutil::BestSeconds([&] {
        ReleaseResult(encoded);
        Convert8BitRGBTo8BitRLE(plain, encoded, false);
    });
    // Decoding reads what the last encoding run left in encoded, so the encoder has to be timed
    // first.
    const double decodeSeconds = benchutil::BestSeconds([&] {
        ReleaseResult(decoded);
        Convert8BitRLETo8BitRGB(encoded, decoded, false);
    });
    // Both speeds are counted in uncompressed bytes, 12 MB here, so an encode of 0.01 s prints as
    // 1200 MB/s however small its output is.
    const double mb = double(drawing.size()) / 1e6;
    std::printf("\nRLE8 on a %d x %d 8-bit drawing (%.1f MB, encoded to %.1f%%)\n", W, H, mb,
                100.0 * encoded.BitsSize / double(drawing.size()));
    benchutil::PrintRow("Convert8BitRGBTo8BitRLE", encodeSeconds, decodeSeconds, "of decoding");
    benchutil::PrintRow("Convert8BitRLETo8BitRGB", decodeSeconds, decodeSeconds, "of decoding");
    std::printf("RLE8 encode %.0f MB/s, decode %.0f MB/s (uncompressed bytes); round trip %s\n",
                mb / encodeSeconds, mb / decodeSeconds,
                std::memcmp(decoded.Bits, drawing.data(), drawing.size()) == 0 ? "exact" : "DIFFERS");

    // source and plain are left out because their Bits point into vectors, which free their own
    // memory.
    for (TNkDIBInfos* r : {&low, &high, &encoded, &decoded}) ReleaseResult(*r);
    return 0;
}
