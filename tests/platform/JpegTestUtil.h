// Makes JPEG files with libjpeg's compressor and decodes them directly with libjpeg, as the
// oracle for the JPEG picture class.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace jpegtest {

enum class Kind { Colour, Grey, Cmyk };

struct JpegSpec {
    int Width = 37, Height = 23;  // odd sizes: partial MCUs at the edges
    Kind Colours = Kind::Colour;
    bool Progressive = false;
    bool Arithmetic = false;  // arithmetic coding in place of Huffman's
    bool AdobeMarker = true;  // CMYK: YCCK with Adobe's segment, else plain CMYK without it
    int Quality = 90;
};

// Sample S of pixel (X, Y): smooth gradients with an edge, so the DCT has work to do.
inline uint8_t Sample(int X, int Y, int S)
{
    int v = (X * 255 / 36) * (S == 0) + (Y * 255 / 22) * (S == 1) + ((X + Y) * 4) * (S >= 2);
    if (X > 20 && Y > 10) v = 255 - v;
    return uint8_t(v & 255);
}

inline std::vector<uint8_t> Encode(const JpegSpec& S, const std::vector<uint8_t>* Pixels = nullptr)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = S.Width;
    c.image_height = S.Height;
    c.input_components = S.Colours == Kind::Grey ? 1 : S.Colours == Kind::Cmyk ? 4 : 3;
    c.in_color_space = S.Colours == Kind::Grey ? JCS_GRAYSCALE : S.Colours == Kind::Cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, S.Quality, TRUE);
    if (S.Progressive) jpeg_simple_progression(&c);
    c.arith_code = S.Arithmetic;
    if (S.Colours == Kind::Cmyk && !S.AdobeMarker) {
        // Plain CMYK: no colour transform, so the file needs no Adobe segment to be read right.
        jpeg_set_colorspace(&c, JCS_CMYK);
        c.write_Adobe_marker = FALSE;
    }
    jpeg_start_compress(&c, TRUE);
    const int n = c.input_components;
    std::vector<uint8_t> row(size_t(S.Width) * n);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < S.Width; ++x)
            for (int k = 0; k < n; ++k)
                row[size_t(x) * n + k] =
                    Pixels ? (*Pixels)[(size_t(y) * S.Width + x) * n + k] : Sample(x, y, k);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> result(out, out + size);
    std::free(out);
    return result;
}

// Direct decode with the settings the picture class promises: RGB (or the raw CMYK),
// full scale, ISLOW DCT, fancy upsampling. Components per pixel are returned in N.
inline std::vector<uint8_t> Decode(const std::vector<uint8_t>& Data, int& Width, int& Height, int& N,
                                   bool& Adobe)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, Data.data(), Data.size());
    jpeg_read_header(&d, TRUE);
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&d);
    Width = int(d.output_width), Height = int(d.output_height), N = d.output_components;
    Adobe = d.saw_Adobe_marker;
    std::vector<uint8_t> out(size_t(Width) * Height * N);
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[1] = {out.data() + size_t(d.output_scanline) * Width * N};
        jpeg_read_scanlines(&d, rows, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

}  // namespace jpegtest
