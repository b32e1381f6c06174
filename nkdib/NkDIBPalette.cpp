// Palette objects of the DIB library and the palette properties of TNkDIB.
#include <vector>

#include "NkDIB.h"
#include "NkDIBInternal.h"

namespace zintaro {

namespace {

// A palette object of Count entries (red, green, blue of each quad, flag 0); 0 if refused.
HPALETTE MakePalette(const RGBQUAD* Entries, int Count)
{
    // LOGPALETTE already holds one PALETTEENTRY, so the buffer has room for one entry more than
    // Count. Two colours get 8 + 2 * 4 = 16 bytes where 12 would do.
    std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(Count));
    auto* pal = reinterpret_cast<LOGPALETTE*>(buffer.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = uint16_t(Count);
    for (int i = 0; i < Count; ++i)
        pal->palPalEntry[i] = PALETTEENTRY{Entries[i].rgbRed, Entries[i].rgbGreen, Entries[i].rgbBlue, 0};
    return CreatePalette(pal);
}

}  // namespace

// A colour count of zero is a normal case that yields 0, while a refusal by CreatePalette throws.
// The new handle belongs to the caller; GetPalette keeps it in PaletteHandle.
HPALETTE GetPaletteFromDIBInfos(const TNkDIBInfos& Infos)
{
    const uint32_t count = Infos.Header.biClrUsed;
    if (count == 0) return 0;
    // The cap is applied while count is still unsigned, so a huge biClrUsed cannot turn negative
    // in the cast. A count of 300 gives 256 entries.
    HPALETTE pal = MakePalette(Infos.Palette, int(count > 256 ? 256 : count));
    if (pal == 0) throw EOutOfResources("GetPaletteFromDIBInfos: Cannot Make Palette");
    return pal;
}

// Fills a cube of 6 red x 7 green x 5 blue levels, 210 colours with blue running fastest, then
// five extra ones. Pure red has i = 5, j = 0, k = 0 and lands at (5 * 7 + 0) * 5 + 0 = 175.
void nkdib::GetHalftonePaletteEntries(RGBQUAD (&Entries)[215])
{
    static const uint8_t red[6] = {0, 51, 102, 153, 204, 255};
    static const uint8_t green[7] = {0, 43, 85, 128, 171, 214, 255};
    static const uint8_t blue[5] = {0, 64, 128, 192, 255};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 7; ++j)
            for (int k = 0; k < 5; ++k) Entries[(i * 7 + j) * 5 + k] = RGBQUAD{blue[k], green[j], red[i], 0};
    // RGBQUAD lists blue first, so these are dark red, dark yellow, purple, light grey and mid
    // grey. None of them is in the cube, whose red levels include neither 128 nor 192.
    Entries[210] = RGBQUAD{0, 0, 128, 0};
    Entries[211] = RGBQUAD{0, 128, 128, 0};
    Entries[212] = RGBQUAD{128, 0, 128, 0};
    Entries[213] = RGBQUAD{192, 192, 192, 0};
    Entries[214] = RGBQUAD{128, 128, 128, 0};
}

// The unit-wide palettes of the two halftone draw modes, made on first use.
static HPALETTE HalftonePalette = 0;
static HPALETTE MonochromePalette = 0;

static HPALETTE MakeUnitPalette(bool Monochrome)
{
    if (Monochrome) {
        const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        return MakePalette(bw, 2);
    }
    RGBQUAD entries[215];
    nkdib::GetHalftonePaletteEntries(entries);
    return MakePalette(entries, 215);
}

// Handles that GetPalette returned in the halftone modes are dead after this call. Zeroing the
// variables lets a later GetPalette make new palettes.
void nkdib::FreeUnitPalettes()
{
    if (HalftonePalette != 0) DeleteObject(HalftonePalette);
    if (MonochromePalette != 0) DeleteObject(MonochromePalette);
    HalftonePalette = 0;
    MonochromePalette = 0;
}

// The caller must not delete the result: it belongs to the unit in the halftone modes and to the
// internal DIB otherwise.
HPALETTE TNkDIB::GetPalette()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetPalette: InternalDIB Should not be Nil");
    if (FDrawMode == nkDmHalfTone || FDrawMode == nkDmHalfToneBW) {
        const bool mono = FDrawMode == nkDmHalfToneBW;
        HPALETTE& unitPalette = mono ? MonochromePalette : HalftonePalette;
        if (unitPalette == 0) unitPalette = MakeUnitPalette(mono);
        if (unitPalette == 0) throw EOutOfResources("TNkDIB.GetPalette: Cannot Make Palette(1)");
        return unitPalette;
    }
    TNkInternalDIB& d = *InternalDIB;
    // The handle is made on first request and then kept. Without colours no palette is made and 0
    // is returned.
    if (d.PaletteHandle == 0 && d.DIBInfos.Header.biClrUsed != 0)
        d.PaletteHandle = GetPaletteFromDIBInfos(d.DIBInfos);
    return d.PaletteHandle;
}

void TNkDIB::SetPalette(HPALETTE Value)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SetPalette: InternalDIB Should not be Nil");
    UniqueDIB();
    TNkInternalDIB& d = *InternalDIB;
    if (Value == 0) {
        d.DIBInfos.Header.biClrUsed = 0;
        if (d.PaletteHandle != 0) {
            DeleteObject(d.PaletteHandle);
            d.PaletteHandle = 0;
        }
    } else {
        PALETTEENTRY entries[256];
        const uint32_t count = GetPaletteEntries(Value, 0, 256, entries);
        // This test comes before any colour or handle is changed. A refused Value is not taken
        // over, so it still belongs to the caller.
        if (count == 0) throw ENkDIBInvalidPalette("TNkDIB.SetPalette: Invalid Palette");
        d.DIBInfos.Header.biClrUsed = count;
        for (uint32_t i = 0; i < count; ++i)
            d.DIBInfos.Palette[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        // The DIB owns Value from now on.
        if (d.PaletteHandle != 0 && d.PaletteHandle != Value) DeleteObject(d.PaletteHandle);
        // Passing in the handle that is already stored must not delete it, hence the comparison
        // before DeleteObject.
        d.PaletteHandle = Value;
    }
    UpdatePaletteModified();
    SetModified(true);
}

int TNkDIB::GetPaletteSize()
{
    Assert(InternalDIB != nullptr, "TNkDIB.GetPalette: InternalDIB Should not be Nil");
    return int(InternalDIB->DIBInfos.Header.biClrUsed);
}

void TNkDIB::SetPaletteSize(int Value)
{
    Assert(InternalDIB != nullptr, "TNkDIB.SetPaletteSize: InternalDIB Should not be Nil");
    // A 24-bit image can do without a palette, so 0 is accepted there but throws at the other
    // depths.
    if (GetBitCount() == 24) {
        if (Value < 0 || Value > 256)
            throw ENkDIBPaletteIndexRange("TNkDIB.SetPaletteSize: Palette Index is Out of Range 1");
    } else if (Value < 1 || Value > 256) {
        throw ENkDIBPaletteIndexRange("TNkDIB.SetPaletteSize: Palette Index is Out of Range 2");
    }
    // An unchanged size leaves before UniqueDIB and SetModified, so the image is not marked as
    // modified.
    if (Value == GetPaletteSize()) return;
    UniqueDIB();
    InternalDIB->DIBInfos.Header.biClrUsed = uint32_t(Value);
    // Zero means that all colours are important, so no old figure can exceed the new count.
    InternalDIB->DIBInfos.Header.biClrImportant = 0;
    InternalDIB->UpdatePalette();
    UpdatePaletteModified();
    SetModified(true);
}

}  // namespace zintaro
