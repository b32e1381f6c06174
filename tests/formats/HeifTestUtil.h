// Writes HEIF files (AV1 or HEVC) with libheif's own encoders, for the HEIF picture tests.
#pragma once

#include <libheif/heif.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"

namespace zintaro::test {

// Turns a TRgba picture into the bytes of a HEIF file in memory, and helps tests inspect or alter
// such bytes. EncodeHeif fills an interleaved libheif image as THeifSpec asks, encodes it into a
// context and has the context written out through AppendTo. LumaBits reads a finished file back
// through libheif, while FindBox and PutBe32 work on the raw bytes, so a test can find a box and
// overwrite a number in it.
struct THeifSpec {
    heif_compression_format Format = heif_compression_AV1;
    bool Alpha = false;
    bool Lossless = false;  // 4:4:4 and the RGB matrix: within 1 of the source
    heif_orientation Orientation = heif_orientation_normal;
    // Has no effect when Lossless is set.
    int Quality = 90;
    int BitDepth = 8;            // 10: each value v stored as v * 4 + v / 64
    bool Premultiplied = false;  // the colour is stored multiplied by alpha
};

// The write callback for libheif: Out is the vector EncodeHeif passes to heif_context_write.
// Appending keeps the data whole even if it comes in several pieces.
inline heif_error AppendTo(heif_context*, const void* Data, size_t Size, void* Out)
{
    auto* Bytes = static_cast<std::vector<uint8_t>*>(Out);
    Bytes->insert(Bytes->end(), static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// P stored as the file's coded image; the file asks for it to be shown by S.Orientation.
inline std::vector<uint8_t> EncodeHeif(const TRgba& P, const THeifSpec& S)
{
    heif_image* Image = nullptr;
    const bool Deep = S.BitDepth > 8;
    heif_image_create(
        P.Width, P.Height, heif_colorspace_RGB,
        Deep ? (S.Alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
             : (S.Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
        &Image);
    heif_image_add_plane(Image, heif_channel_interleaved, P.Width, P.Height, S.BitDepth);
    heif_image_set_premultiplied_alpha(Image, S.Premultiplied);
    int Stride = 0;
    uint8_t* Plane = heif_image_get_plane(Image, heif_channel_interleaved, &Stride);
    const int N = S.Alpha ? 4 : 3;
    for (int y = 0; y < P.Height; ++y)
        for (int x = 0; x < P.Width; ++x)
            for (int c = 0; c < N; ++c) {
                const uint8_t* Pixel = P.At(x, y);
                unsigned V = Pixel[c];
                // Only the colour is multiplied; channel 3 keeps the alpha itself. With V = 200
                // and alpha 128 this is (25600 + 127) / 255 = 100.
                if (S.Premultiplied && c < 3) V = (V * Pixel[3] + 127) / 255;
                if (Deep) {
                    // Repeating the top two bits at the bottom makes the 8-bit range fill the
                    // 10-bit one: 255 becomes 1020 + 3 = 1023, 128 becomes 512 + 2 = 514, and 0
                    // stays 0.
                    V = V << 2 | V >> 6;
                    // High byte first, as the _BE layouts need. Stride counts bytes, so only the
                    // sample index is doubled.
                    Plane[y * Stride + (x * N + c) * 2] = uint8_t(V >> 8);
                    Plane[y * Stride + (x * N + c) * 2 + 1] = uint8_t(V);
                } else {
                    Plane[y * Stride + x * N + c] = uint8_t(V);
                }
            }

    heif_context* Context = heif_context_alloc();
    heif_encoder* Encoder = nullptr;
    std::vector<uint8_t> Bytes;
    // Without an encoder for the format Bytes stays empty, and the check at the end reports it.
    if (heif_context_get_encoder_for_format(Context, S.Format, &Encoder).code == heif_error_Ok) {
        heif_encoding_options* Options = heif_encoding_options_alloc();
        heif_color_profile_nclx* Nclx = heif_nclx_color_profile_alloc();
        if (S.Lossless) {
            // The lossless switch is not enough by itself: subsampled chroma would merge the
            // colour of neighbouring pixels, and a YCbCr matrix would add rounding.
            heif_encoder_set_lossless(Encoder, 1);
            heif_encoder_set_parameter(Encoder, "chroma", "444");
            Nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
            Options->output_nclx_profile = Nclx;
        } else {
            heif_encoder_set_lossy_quality(Encoder, S.Quality);
        }
        Options->image_orientation = S.Orientation;
        const heif_error Error = heif_context_encode_image(Context, Image, Encoder, Options, nullptr);
        if (Error.code == heif_error_Ok) {
            heif_writer Writer{1, AppendTo};
            heif_context_write(Context, &Writer, &Bytes);
        } else {
            ADD_FAILURE() << Error.message;
        }
        // Options holds just a pointer to Nclx, so Nclx has to live until the encoding is over.
        heif_nclx_color_profile_free(Nclx);
        heif_encoding_options_free(Options);
        heif_encoder_release(Encoder);
    }
    heif_context_free(Context);
    heif_image_release(Image);
    EXPECT_FALSE(Bytes.empty()) << "libheif did not encode";
    return Bytes;
}

// Bits per sample of the primary image's luma as the file declares them; -1 when unreadable.
inline int LumaBits(const std::vector<uint8_t>& File)
{
    heif_context* Context = heif_context_alloc();
    heif_image_handle* Handle = nullptr;
    int Bits = -1;
    // The context reads straight from File's memory, so File must stay in place until the context
    // is freed.
    if (heif_context_read_from_memory_without_copy(Context, File.data(), File.size(), nullptr).code ==
            heif_error_Ok &&
        heif_context_get_primary_image_handle(Context, &Handle).code == heif_error_Ok) {
        Bits = heif_image_handle_get_luma_bits_per_pixel(Handle);
        heif_image_handle_release(Handle);
    }
    heif_context_free(Context);
    return Bits;
}

// Offset of the first box of type Type (its size field), or npos.
inline size_t FindBox(const std::vector<uint8_t>& File, const char* Type)
{
    // i stands on the type, four bytes after the box's start, so a match at 4 returns 0. This is a
    // plain byte search: the same four letters inside earlier data would match too.
    for (size_t i = 4; i + 4 <= File.size(); ++i)
        if (std::memcmp(&File[i], Type, 4) == 0) return i - 4;
    return std::string::npos;
}

// Overwrites four bytes in place, highest first: 258 is stored as 0, 0, 1, 2. File must already
// reach At + 4, as nothing grows it.
inline void PutBe32(std::vector<uint8_t>& File, size_t At, uint32_t V)
{
    for (int i = 0; i < 4; ++i) File[At + i] = uint8_t(V >> (24 - 8 * i));
}

}  // namespace zintaro::test
