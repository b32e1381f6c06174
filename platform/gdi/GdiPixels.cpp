// Pixel encodings: reading and writing rows of every supported layout, default colour
// tables and nearest-colour matching.
#include <algorithm>
#include <bit>
#include <cstring>

#include "GdiSurface.h"

namespace zintaro::gdi {

// Masks count only at 16 and 32 bits, and 24-bit surfaces of equal depth match at once. Colour
// tables are compared byte for byte, so the reserved byte and the order of entries matter too; the
// size test comes first so that memcmp stays inside both tables. Size, stride and row direction
// are not part of the answer.
bool Surface::SameLayout(const Surface& o) const
{
    if (BitCount != o.BitCount) return false;
    if (BitCount == 16 || BitCount == 32) return std::memcmp(Masks, o.Masks, sizeof Masks) == 0;
    if (!Indexed()) return true;
    return Colors.size() == o.Colors.size() &&
           std::memcmp(Colors.data(), o.Colors.data(), Colors.size() * sizeof(RGBQUAD)) == 0;
}

namespace {

std::vector<RGBQUAD> Vga16()
{
    static const uint8_t rgb[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                       {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                       {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                       {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::vector<RGBQUAD> v;
    // The table above is written red, green, blue, while RGBQUAD starts with blue, so the
    // components are swapped here.
    for (auto& c : rgb) v.push_back(RGBQUAD{c[2], c[1], c[0], 0});
    return v;
}

// The 16 VGA colours, 216 cube colours and 24 greys fill exactly 256 entries. Cube colour (r, g,
// b) sits at 16 + 36r + 6g + b, so r = 5, g = b = 0 gives entry 196, pure red. VGA entry 9 is the
// same red and comes first, so matching returns 9.
std::vector<RGBQUAD> Halftone256()
{
    std::vector<RGBQUAD> v = Vga16();
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                v.push_back(RGBQUAD{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
    for (int i = 0; i < 24; ++i) {
        uint8_t l = uint8_t(10 + i * 10);
        v.push_back(RGBQUAD{l, l, l, 0});
    }
    return v;
}

// Mask 0x07E0 gives shift 5 and 6 bits. An absent channel gets shift 0 because countr_zero would
// return 32, too far to shift a 32-bit value. The bit count equals the channel's width only when
// the mask bits are contiguous.
void SplitMasks(const uint32_t* Masks, uint32_t* Mask, int* Shift, int* Bits)
{
    for (int i = 0; i < 3; ++i) {
        Mask[i] = Masks[i];
        Shift[i] = Masks[i] ? std::countr_zero(Masks[i]) : 0;
        Bits[i] = std::popcount(Masks[i]);
    }
}

}  // namespace

const std::vector<RGBQUAD>& DefaultColors(int BitCount)
{
    static const std::vector<RGBQUAD> mono = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    static const std::vector<RGBQUAD> vga = Vga16();
    static const std::vector<RGBQUAD> halftone = Halftone256();
    static const std::vector<RGBQUAD> none;
    switch (BitCount) {
        case 1:
            return mono;
        case 4:
            return vga;
        case 8:
            return halftone;
        default:
            return none;
    }
}

// The differences are taken as signed values before squaring. The largest result is 3 * 255 * 255
// = 195075, far below the UINT32_MAX that the searches start from.
static uint32_t Distance(uint32_t a, uint32_t b)
{
    int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    int db = int(a & 0xFF) - int(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}

ColorMatcher::ColorMatcher(const std::vector<RGBQUAD>& Colors)
{
    FColors.reserve(Colors.size());
    for (const RGBQUAD& q : Colors) FColors.push_back(QuadToRgb(q));
    // Key 0 marks an empty slot, so FValues needs no initial contents: it is read only after its
    // key has matched.
    FKeys.fill(0);
}

// A direct-mapped cache: the top 12 bits of the multiplied colour choose one of 4096 slots, and a
// colliding colour simply replaces the previous one. Each call may write the cache, so threads
// need a matcher of their own. An empty table yields 0, and an index must fit in 8 bits.
uint8_t ColorMatcher::Nearest(uint32_t Rgb)
{
    Rgb &= 0xFFFFFF;
    uint32_t slot = ((Rgb * 2654435761u) >> 20) & 4095;
    // Bit 24 in the key tells a remembered black (0x01000000) from an empty slot.
    if (FKeys[slot] == (Rgb | 0x01000000)) return FValues[slot];
    uint32_t best = 0, bestDist = UINT32_MAX;
    // A distance of 0 ends the search, since no later entry can be nearer.
    for (size_t i = 0; i < FColors.size() && bestDist; ++i) {
        uint32_t d = Distance(FColors[i], Rgb);
        if (d < bestDist) bestDist = d, best = uint32_t(i);
    }
    FKeys[slot] = Rgb | 0x01000000;
    FValues[slot] = uint8_t(best);
    return uint8_t(best);
}

// The uncached search for palettes. It returns 0 for an empty palette as well, so the caller can't
// tell that from a match on the first entry.
uint32_t NearestIndex(const PALETTEENTRY* Entries, size_t Count, uint32_t Rgb)
{
    uint32_t best = 0, bestDist = UINT32_MAX;
    for (size_t i = 0; i < Count && bestDist; ++i) {
        uint32_t c =
            (uint32_t(Entries[i].peRed) << 16) | (uint32_t(Entries[i].peGreen) << 8) | Entries[i].peBlue;
        uint32_t d = Distance(c, Rgb);
        if (d < bestDist) bestDist = d, best = uint32_t(i);
    }
    return best;
}

RowReader::RowReader(const Surface& S) : FBitCount(S.BitCount)
{
    SplitMasks(S.Masks, FMask, FShift, FBits);
    // Entries missing from a short colour table stay 0, so pixels that use them read as black. The
    // table is a copy: later changes to the surface's colours are not seen.
    for (size_t i = 0; i < S.Colors.size() && i < 256; ++i) FTable[i] = QuadToRgb(S.Colors[i]);
}

uint32_t RowReader::Index(const uint8_t* Row, int X, int BitCount)
{
    switch (BitCount) {
        case 1:
            // The leftmost pixel is the highest bit: X = 10 reads bit 5 of byte 1.
            return (Row[X >> 3] >> (7 - (X & 7))) & 1;
        case 4:
            return (X & 1) ? Row[X >> 1] & 0x0F : Row[X >> 1] >> 4;
        default:
            return Row[X];
    }
}

// Widens a channel of Bits bits to 8 bits, so that the largest value becomes 255.
static uint32_t Widen(uint32_t v, int Bits)
{
    // Wider channels keep their top 8 bits. Narrower ones are scaled with rounding: 5-bit 16
    // becomes (4080 + 15) / 31 = 132, and 31 becomes 255. Bits must not be 0, which would divide
    // by zero; Pixel skips such channels.
    if (Bits >= 8) return v >> (Bits - 8);
    uint32_t max = (1u << Bits) - 1;
    return (v * 255 + max / 2) / max;
}

uint32_t RowReader::Pixel(const uint8_t* Row, int X) const
{
    uint32_t v;
    switch (FBitCount) {
        case 1:
        case 4:
        case 8:
            return FTable[Index(Row, X, FBitCount)];
        case 24: {
            const uint8_t* p = Row + 3 * size_t(X);
            return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
        case 16:
            v = uint32_t(Row[2 * X]) | (uint32_t(Row[2 * X + 1]) << 8);
            break;
        default:
            std::memcpy(&v, Row + 4 * size_t(X), 4);
            break;
    }
    // Channels are taken in red, green, blue order, each pushing the earlier ones up by 8 bits.
    // One without a mask still shifts, leaving 0 in its place.
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
        if (FBits[i])
            out = (out << 8) | Widen((v & FMask[i]) >> FShift[i], FBits[i]);
        else
            out <<= 8;
    return out;
}

void RowReader::Read(const uint8_t* Row, int X, int Count, uint32_t* Out) const
{
    if (FBitCount == 24) {
        const uint8_t* p = Row + 3 * size_t(X);
        for (int i = 0; i < Count; ++i, p += 3)
            Out[i] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    } else if (FBitCount == 32 && FMask[0] == 0xFF0000 && FMask[1] == 0xFF00 && FMask[2] == 0xFF) {
        std::memcpy(Out, Row + 4 * size_t(X), 4 * size_t(Count));
        // The fourth byte of a pixel may hold anything, but callers expect 0x00RRGGBB.
        for (int i = 0; i < Count; ++i) Out[i] &= 0xFFFFFF;
    } else if (FBitCount == 8) {
        for (int i = 0; i < Count; ++i) Out[i] = FTable[Row[X + i]];
    } else {
        for (int i = 0; i < Count; ++i) Out[i] = Pixel(Row, X + i);
    }
}

RowWriter::RowWriter(const Surface& S) : FBitCount(S.BitCount), FMatcher(S.Colors)
{
    SplitMasks(S.Masks, FMask, FShift, FBits);
}

// Below 8 bits a byte holds several pixels, so it is read, changed in part and written back, which
// keeps the neighbours. Index bits beyond the depth are dropped.
void RowWriter::SetIndex(uint8_t* Row, int X, int BitCount, uint32_t Index)
{
    switch (BitCount) {
        case 1: {
            uint8_t bit = uint8_t(0x80 >> (X & 7));
            Row[X >> 3] = (Index & 1) ? (Row[X >> 3] | bit) : (Row[X >> 3] & ~bit);
            break;
        }
        case 4:
            Row[X >> 1] = (X & 1) ? uint8_t((Row[X >> 1] & 0xF0) | (Index & 0x0F))
                                  : uint8_t((Row[X >> 1] & 0x0F) | ((Index & 0x0F) << 4));
            break;
        default:
            Row[X] = uint8_t(Index);
            break;
    }
}

void RowWriter::Pixel(uint8_t* Row, int X, uint32_t Rgb)
{
    switch (FBitCount) {
        case 1:
        case 4:
        case 8:
            SetIndex(Row, X, FBitCount, FMatcher.Nearest(Rgb));
            return;
        case 24: {
            uint8_t* p = Row + 3 * size_t(X);
            p[0] = uint8_t(Rgb), p[1] = uint8_t(Rgb >> 8), p[2] = uint8_t(Rgb >> 16);
            return;
        }
        default:
            break;
    }
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t c = (Rgb >> (16 - 8 * i)) & 0xFF;
        // Narrow channels are truncated, not rounded. This still undoes Widen for 5 and 6 bits: 16
        // widens to 132, and 132 >> 3 is 16 again.
        c = FBits[i] <= 8 ? c >> (8 - FBits[i]) : c << (FBits[i] - 8);
        v |= (c << FShift[i]) & FMask[i];
    }
    if (FBitCount == 16) {
        Row[2 * X] = uint8_t(v), Row[2 * X + 1] = uint8_t(v >> 8);
    } else {
        std::memcpy(Row + 4 * size_t(X), &v, 4);
    }
}

void RowWriter::Write(uint8_t* Row, int X, int Count, const uint32_t* Rgb)
{
    if (FBitCount == 24) {
        uint8_t* p = Row + 3 * size_t(X);
        for (int i = 0; i < Count; ++i, p += 3)
            p[0] = uint8_t(Rgb[i]), p[1] = uint8_t(Rgb[i] >> 8), p[2] = uint8_t(Rgb[i] >> 16);
    } else if (FBitCount == 32 && FMask[0] == 0xFF0000 && FMask[1] == 0xFF00 && FMask[2] == 0xFF) {
        uint8_t* p = Row + 4 * size_t(X);
        for (int i = 0; i < Count; ++i, p += 4) {
            uint32_t v = Rgb[i] & 0xFFFFFF;
            std::memcpy(p, &v, 4);
        }
    } else if (FBitCount == 8) {
        // Goes through the matcher's cache, so runs of equal colours search the table only once.
        for (int i = 0; i < Count; ++i) Row[X + i] = FMatcher.Nearest(Rgb[i]);
    } else {
        for (int i = 0; i < Count; ++i) Pixel(Row, X + i, Rgb[i]);
    }
}

namespace {

// Inverts every bit of a pixel's value; doing it twice gives the pixel back.
void InvertPixel(const Surface& S, int X, int Y)
{
    // No bounds are checked here; InvertOutline clips first. On indexed surfaces the index is
    // inverted, not the colour, so the visible result depends on the table.
    uint8_t* row = S.Row(Y);
    switch (S.BitCount) {
        case 1:
            row[X >> 3] ^= uint8_t(0x80 >> (X & 7));
            break;
        case 4:
            row[X >> 1] ^= (X & 1) ? 0x0F : 0xF0;
            break;
        case 8:
            row[X] ^= 0xFF;
            break;
        case 16: {
            // Only bits that belong to a channel flip: with 555 masks m is 0x7FFF and the top bit
            // stays as it was.
            uint32_t m = S.Masks[0] | S.Masks[1] | S.Masks[2];
            row[2 * X] ^= uint8_t(m), row[2 * X + 1] ^= uint8_t(m >> 8);
            break;
        }
        case 24:
            row[3 * X] ^= 0xFF, row[3 * X + 1] ^= 0xFF, row[3 * X + 2] ^= 0xFF;
            break;
        default: {
            uint32_t m = S.Masks[0] | S.Masks[1] | S.Masks[2];
            for (int i = 0; i < 4; ++i) row[4 * X + i] ^= uint8_t(m >> (8 * i));
            break;
        }
    }
}

}  // namespace

// Each outline pixel must be visited at most once, because a second inversion would cancel the
// first. The rows therefore own the corners and the columns run between them. Erasing needs the
// same rectangle and Phase as drawing.
void InvertOutline(const Surface& S, int l, int t, int r, int b, int Phase)
{
    if (l >= r || t >= b) return;
    // Corners far outside cost nothing: only the part on the surface is walked.
    auto Row = [&](int y) {
        if (y < 0 || y >= S.Height) return;
        const int x0 = std::max(l, 0), x1 = std::min(r, S.Width);
        // The start is moved to the right parity after clipping, so the dots don't shift when the
        // left edge is cut off. With x0 = 5, y = 2 and Phase 0 the sum is odd, and the walk starts
        // at 6.
        for (int x = x0 + ((x0 + y + Phase) & 1); x < x1; x += 2) InvertPixel(S, x, y);
    };
    auto Column = [&](int x) {
        if (x < 0 || x >= S.Width) return;
        const int y0 = std::max(t + 1, 0), y1 = std::min(b - 1, S.Height);
        for (int y = y0 + ((x + y0 + Phase) & 1); y < y1; y += 2) InvertPixel(S, x, y);
    };
    Row(t);
    // In a rectangle one pixel high, top and bottom are the same row; drawing it again would erase
    // it. The test before the right column does the same for a width of one.
    if (b - 1 > t) Row(b - 1);
    Column(l);
    if (r - 1 > l) Column(r - 1);
}

}  // namespace zintaro::gdi
