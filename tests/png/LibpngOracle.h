// libpng's decode of a PNG file in memory, for comparing our decoder's and encoder's results.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "PngTestUtil.h"

namespace pngtest {

// libpng's view of a file: header, palette, transparency, background, gamma, pixel size,
// significant bits and the deinterlaced rows without any transformation.
struct Oracle {
    bool Ok = false;
    std::string Error;                  // libpng's message when it gave up
    std::vector<std::string> Warnings;  // what it found wrong but read past
    uint32_t Width = 0, Height = 0;
    int Depth = 0, ColorType = 0, Interlace = 0;
    std::vector<png_color> Plte;
    bool HasTrns = false;
    std::vector<uint8_t> TrnsAlpha;
    png_color_16 TrnsColor{};
    bool HasBkgd = false;
    png_color_16 Bkgd{};
    png_fixed_point Gamma = 0;
    bool HasPhys = false;
    png_uint_32 PhysX = 0, PhysY = 0;
    int PhysUnit = 0;
    bool HasSbit = false;
    png_color_8 Sbit{};
    std::vector<std::string> Texts;  // keyword, zero byte, text
    std::vector<Bytes> Rows;
};

namespace detail {

struct MemReader {
    const Bytes* Data;
    size_t Pos;
    Oracle* Out;
};

inline void ReadFromMemory(png_structp Png, png_bytep Out, png_size_t Count)
{
    auto* R = static_cast<MemReader*>(png_get_io_ptr(Png));
    if (R->Pos + Count > R->Data->size()) png_error(Png, "short read");
    std::memcpy(Out, R->Data->data() + R->Pos, Count);
    R->Pos += Count;
}

inline void OnError(png_structp Png, png_const_charp Message)
{
    static_cast<MemReader*>(png_get_error_ptr(Png))->Out->Error = Message;
    png_longjmp(Png, 1);
}

inline void OnWarning(png_structp Png, png_const_charp Message)
{
    static_cast<MemReader*>(png_get_error_ptr(Png))->Out->Warnings.push_back(Message);
}

}  // namespace detail

// CheckCrc: libpng's own handling of damaged CRCs (fail on critical chunks, warn and drop
// ancillary ones); otherwise CRCs are ignored.
inline Oracle DecodeWithLibpng(const Bytes& Data, bool CheckCrc)
{
    Oracle O;
    detail::MemReader Reader{&Data, 0, &O};
    png_structp Png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &Reader, detail::OnError, detail::OnWarning);
    png_infop Info = png_create_info_struct(Png);
    std::vector<png_bytep> RowPointers;
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_read_struct(&Png, &Info, nullptr);
        O.Ok = false;
        return O;
    }
    if (!CheckCrc) png_set_crc_action(Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_read_fn(Png, &Reader, detail::ReadFromMemory);
    png_read_info(Png, Info);
    O.Width = png_get_image_width(Png, Info);
    O.Height = png_get_image_height(Png, Info);
    O.Depth = png_get_bit_depth(Png, Info);
    O.ColorType = png_get_color_type(Png, Info);
    O.Interlace = png_get_interlace_type(Png, Info);
    png_colorp Plte;
    int NumPlte;
    if (png_get_PLTE(Png, Info, &Plte, &NumPlte)) O.Plte.assign(Plte, Plte + NumPlte);
    png_bytep Alpha;
    int NumTrans;
    png_color_16p TransColor;
    if (png_get_tRNS(Png, Info, &Alpha, &NumTrans, &TransColor)) {
        O.HasTrns = true;
        if (O.ColorType == PNG_COLOR_TYPE_PALETTE)
            O.TrnsAlpha.assign(Alpha, Alpha + NumTrans);
        else
            O.TrnsColor = *TransColor;
    }
    png_color_16p Bkgd;
    if (png_get_bKGD(Png, Info, &Bkgd)) {
        O.HasBkgd = true;
        O.Bkgd = *Bkgd;
    }
    png_get_gAMA_fixed(Png, Info, &O.Gamma);
    O.HasPhys = png_get_pHYs(Png, Info, &O.PhysX, &O.PhysY, &O.PhysUnit) != 0;
    png_color_8p Sbit;
    if (png_get_sBIT(Png, Info, &Sbit)) {
        O.HasSbit = true;
        O.Sbit = *Sbit;
    }
    png_textp Text;
    int NumText = 0;
    png_get_text(Png, Info, &Text, &NumText);
    for (int i = 0; i < NumText; ++i)
        O.Texts.push_back(std::string(Text[i].key) + '\0' + std::string(Text[i].text, Text[i].text_length));
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    size_t RowBytes = png_get_rowbytes(Png, Info);
    O.Rows.assign(O.Height, Bytes(RowBytes));
    for (auto& R : O.Rows) RowPointers.push_back(R.data());
    png_read_image(Png, RowPointers.data());
    png_read_end(Png, Info);
    png_destroy_read_struct(&Png, &Info, nullptr);
    O.Ok = true;
    return O;
}

// Sample Index of a raw row, 16-bit samples reduced to their high byte.
inline int Sample(const Bytes& Row, size_t Index, int Depth)
{
    switch (Depth) {
        case 16:
            return Row[2 * Index];
        case 8:
            return Row[Index];
        default: {
            size_t Bit = Index * Depth;
            return (Row[Bit / 8] >> (8 - Depth - Bit % 8)) & ((1 << Depth) - 1);
        }
    }
}

}  // namespace pngtest
