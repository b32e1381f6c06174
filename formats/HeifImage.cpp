#include "HeifImage.h"

#include <dlfcn.h>
#include <libheif/heif.h>

#include <algorithm>
#include <memory>

#include "Formats.h"
#include "HeifCodedSizes.h"

namespace zintaro {

namespace {

constexpr TText SInvalidHeif = N_("HEIF/AVIF イメージが不正です");
// AV1 codes a picture of one colour in very few bits: libheif's AV1 encoder gives about 65000
// pixels a byte for 8192 x 8192 (HEVC about 4000 at 4096 x 4096). Twice the AV1 figure.
constexpr uint64_t MaxPixelsPerByte = uint64_t(1) << 17;
// HEVC needs more: x265 gives about 4000 pixels a byte for 4096 x 4096 of one colour. Four
// times that bounds the pictures its parameter sets may declare.
constexpr uint64_t MaxHevcPixelsPerByte = uint64_t(1) << 14;
// libheif's own refusal of wider or taller images, before it reads their data.
constexpr int MaxSide = 1 << 15;

[[noreturn]] void InvalidHeif(const std::string& Detail)
{
    throw EInvalidGraphic(std::string(Tr(SInvalidHeif)) + " (" + Detail + ")");
}

// libheif is opened when the first HEIF picture is decoded, not when the program starts:
// loading it and the codecs it links costs every start some milliseconds, most of them in
// the HEVC decoder's own setup.
#define ZINTARO_HEIF_FUNCTIONS(F)                 \
    F(heif_init)                                  \
    F(heif_context_alloc)                         \
    F(heif_context_free)                          \
    F(heif_context_set_maximum_image_size_limit)  \
    F(heif_context_set_max_decoding_threads)      \
    F(heif_context_read_from_memory_without_copy) \
    F(heif_context_get_primary_image_handle)      \
    F(heif_image_handle_release)                  \
    F(heif_image_handle_has_alpha_channel)        \
    F(heif_image_handle_get_ispe_width)           \
    F(heif_image_handle_get_ispe_height)          \
    F(heif_image_handle_get_width)                \
    F(heif_image_handle_get_height)               \
    F(heif_decoding_options_alloc)                \
    F(heif_decoding_options_free)                 \
    F(heif_decode_image)                          \
    F(heif_image_release)                         \
    F(heif_image_get_plane_readonly)              \
    F(heif_image_get_width)                       \
    F(heif_image_get_height)                      \
    F(heif_image_get_bits_per_pixel_range)        \
    F(heif_image_is_premultiplied_alpha)

struct THeifLibrary {
#define ZINTARO_HEIF_POINTER(Name) decltype(&::Name) Name = nullptr;
    ZINTARO_HEIF_FUNCTIONS(ZINTARO_HEIF_POINTER)
#undef ZINTARO_HEIF_POINTER
};

// The library, opened and set up once: pictures may be decoded on two threads at once (the
// open dialog makes its preview on a worker), never racing to do it.
const THeifLibrary& Heif()
{
    static const THeifLibrary* const Library = []() -> const THeifLibrary* {
        void* Handle = dlopen(ZINTARO_LIBHEIF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!Handle) return nullptr;
        static THeifLibrary Loaded;
        bool Complete = true;
#define ZINTARO_HEIF_RESOLVE(Name) \
    Complete = (Loaded.Name = reinterpret_cast<decltype(Loaded.Name)>(dlsym(Handle, #Name))) && Complete;
        ZINTARO_HEIF_FUNCTIONS(ZINTARO_HEIF_RESOLVE)
#undef ZINTARO_HEIF_RESOLVE
        if (!Complete || Loaded.heif_init(nullptr).code != heif_error_Ok) return nullptr;
        return &Loaded;
    }();
    if (!Library) InvalidHeif(FormatS(Tr("ライブラリ %s を読み込めません"), ZINTARO_LIBHEIF_SONAME));
    return *Library;
}

void Check(const heif_error& Error)
{
    if (Error.code == heif_error_Ok) return;
    if (Error.code == heif_error_Memory_allocation_error ||
        Error.subcode == heif_suberror_Security_limit_exceeded)
        throw EInvalidGraphic(Tr(SImageTooLarge));
    InvalidHeif(Error.message && *Error.message ? Error.message : Tr("データが壊れています"));
}

struct THeifFree {
    void operator()(heif_context* P) const { Heif().heif_context_free(P); }
    void operator()(const heif_image_handle* P) const { Heif().heif_image_handle_release(P); }
    void operator()(const heif_image* P) const { Heif().heif_image_release(P); }
    void operator()(heif_decoding_options* P) const { Heif().heif_decoding_options_free(P); }
};
template <class T>
using THeifPtr = std::unique_ptr<T, THeifFree>;

}  // namespace

void THeifImage::Decode(const std::vector<uint8_t>& Data, TBitmap& Target, TBitmap& Mask)
{
    if (Data.empty()) InvalidHeif(Tr("データがありません"));
    const THeifLibrary& H = Heif();
    THeifPtr<heif_context> context(H.heif_context_alloc());
    if (!context) throw EOutOfMemory(Tr("メモリが不足しています"));
    H.heif_context_set_maximum_image_size_limit(context.get(), MaxSide);
    // The tiles of a grid are decoded one after the other on this thread, so a file of many
    // tiles never has several decoders at work at once.
    H.heif_context_set_max_decoding_threads(context.get(), 0);
    // libheif only reads the bytes it is given (no callbacks of ours run inside it), and the
    // data outlives the context.
    Check(H.heif_context_read_from_memory_without_copy(context.get(), Data.data(), Data.size(), nullptr));

    // libheif allocates a grid's canvas by the grid's descriptor and the HEVC decoder its
    // pictures by the parameter sets, and neither is compared with the image boxes. So every
    // image box must state a size the bytes can hold, a grid the size its image box states (or
    // that size turned: libheif's own writer states the turned size for a turned grid), and
    // the parameter sets sizes the bytes can hold at HEVC's rate.
    // These sizes are the decoders' pictures, not ours: no mask is counted for them.
    const TDeclaredSizes declared = DeclaredSizes(Data.data(), Data.size());
    for (const TCodedSize& image : declared.Images)
        CheckPictureSize(image.Width, image.Height, Data.size(), MaxPixelsPerByte, false);
    // Sorted, so that many grids against many image boxes cost no more than sorting them.
    std::vector<std::pair<uint32_t, uint32_t>> images;
    for (const TCodedSize& image : declared.Images) images.push_back({image.Width, image.Height});
    std::sort(images.begin(), images.end());
    for (const TCodedSize& grid : declared.Grids)
        if (!std::binary_search(images.begin(), images.end(), std::pair{grid.Width, grid.Height}) &&
            !std::binary_search(images.begin(), images.end(), std::pair{grid.Height, grid.Width}))
            InvalidHeif(Tr("グリッドの大きさがファイルの記述と違います"));
    for (const TCodedSize& coded : HevcCodedSizes(Data.data(), Data.size()))
        CheckPictureSize(coded.Width, coded.Height, Data.size(), MaxHevcPixelsPerByte, false);

    heif_image_handle* rawHandle = nullptr;
    Check(H.heif_context_get_primary_image_handle(context.get(), &rawHandle));
    THeifPtr<const heif_image_handle> handle(rawHandle);
    // The primary image's coded size as libheif reads it, and the size shown (after turning
    // and cropping) with the mask when the image has alpha, before any decoder allocates.
    const bool alpha = H.heif_image_handle_has_alpha_channel(handle.get()) != 0;
    CheckPictureSize(H.heif_image_handle_get_ispe_width(handle.get()),
                     H.heif_image_handle_get_ispe_height(handle.get()), Data.size(), MaxPixelsPerByte, false);
    CheckPictureSize(H.heif_image_handle_get_width(handle.get()),
                     H.heif_image_handle_get_height(handle.get()), Data.size(), MaxPixelsPerByte, alpha);

    THeifPtr<heif_decoding_options> options(H.heif_decoding_options_alloc());
    if (!options) throw EOutOfMemory(Tr("メモリが不足しています"));
    options->convert_hdr_to_8bit = 1;  // 10- and 12-bit pictures come as 8 bits
    heif_image* rawImage = nullptr;
    Check(H.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get()));
    THeifPtr<const heif_image> image(rawImage);

    int stride = 0;
    const uint8_t* pixels = H.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = H.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = H.heif_image_get_height(image.get(), heif_channel_interleaved);
    const int channels = alpha ? 4 : 3;
    if (!pixels || width <= 0 || height <= 0 ||
        H.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 ||
        stride < width * channels)
        InvalidHeif(Tr("デコード結果が不正です"));
    // A coded picture of another size than the file states is a damaged file, not a picture.
    if (width != H.heif_image_handle_get_width(handle.get()) ||
        height != H.heif_image_handle_get_height(handle.get()))
        InvalidHeif(Tr("画像の大きさがファイルの記述と違います"));
    const bool premultiplied = alpha && H.heif_image_is_premultiplied_alpha(rawImage);

    Target.SetPixelFormat(pf24bit);
    Target.SetSize(width, height);
    if (alpha) MakeMask(Mask, width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = pixels + size_t(y) * size_t(stride);
        auto* d = static_cast<uint8_t*>(Target.ScanLineToWriteInOrder(y));
        auto* m = alpha ? static_cast<uint8_t*>(Mask.ScanLineToWriteInOrder(y)) : nullptr;
        for (int x = 0; x < width; ++x, s += channels, d += 3) {
            unsigned r = s[0], g = s[1], b = s[2];
            if (m) {
                const unsigned a = s[3];
                m[x] = uint8_t(255 - a);
                // Colour stored multiplied by alpha is divided back, as the mask carries alpha.
                if (premultiplied && a != 0 && a != 255) {
                    r = std::min(255u, (r * 255 + a / 2) / a);
                    g = std::min(255u, (g * 255 + a / 2) / a);
                    b = std::min(255u, (b * 255 + a / 2) / a);
                }
            }
            d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r);
        }
    }
}

}  // namespace zintaro
