/*
 * Passes clipboard data named by MIME type to the backend a front end has set, or to a store
 * inside the process, and converts between BMP files and packed DIBs. The two routes are separate:
 * PutDIBOfBmpFile uses the platform's clipboard calls, while SetItems and GetData reach only the
 * backend. The backend pointer is shared by the whole process and looked up at each call, so a
 * change takes effect at once.
 */
#include "Clipbrd.h"

#include <algorithm>
#include <cstring>

#include "Gdi.h"
#include "SysUtils.h"

namespace zintaro {

namespace {

// The clipboard of a process without a desktop.
class TOwnClipboard : public TClipboardBackend {
public:
    std::vector<std::string> GetFormats() override
    {
        std::vector<std::string> Formats;
        for (const TClipboardItem& I : FItems) Formats.push_back(I.Format);
        return Formats;
    }
    std::vector<uint8_t> GetData(const std::string& Format) override
    {
        for (const TClipboardItem& I : FItems)
            if (I.Format == Format) return I.Data;
        return {};
    }
    void SetItems(const std::vector<TClipboardItem>& Items) override { FItems = Items; }

private:
    std::vector<TClipboardItem> FItems;
};

TClipboardBackend* Own()
{
    static TOwnClipboard Clipboard;
    return &Clipboard;
}

// Not owned: whoever sets it must keep it alive until another, or null, replaces it.
TClipboardBackend* Backend = nullptr;

TClipboardBackend* Current()
{
    return Backend ? Backend : Own();
}

// Little-endian, built byte by byte, so P needs no alignment.
uint32_t Get32(const uint8_t* P)
{
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void Put32(uint8_t* P, uint32_t V)
{
    for (int i = 0; i < 4; ++i) P[i] = uint8_t(V >> (8 * i));
}

}  // namespace

std::vector<std::string> TClipboard::GetFormats()
{
    return Current()->GetFormats();
}

bool TClipboard::HasFormat(const std::string& Format)
{
    const std::vector<std::string> Formats = GetFormats();
    return std::find(Formats.begin(), Formats.end(), Format) != Formats.end();
}

std::vector<uint8_t> TClipboard::GetData(const std::string& Format)
{
    return Current()->GetData(Format);
}

void TClipboard::SetItems(const std::vector<TClipboardItem>& Items)
{
    Current()->SetItems(Items);
}

void TClipboard::PutDIBOfBmpFile(const std::vector<uint8_t>& BmpFile)
{
    // The file header and at least the size of the header after it.
    if (BmpFile.size() < 14 + 4 || BmpFile[0] != 'B' || BmpFile[1] != 'M')
        throw EInvalidGraphic(Tr("クリップボードの形式が不正です"));
    const uint64_t Size = BmpFile.size() - 14;
    HGLOBAL Block = GlobalAlloc(GHND, Size);
    void* P = Block ? GlobalLock(Block) : nullptr;
    if (!P) {
        if (Block) GlobalFree(Block);
        throw EOutOfMemory(Tr(SOutOfMemory));
    }
    std::memcpy(P, BmpFile.data() + 14, Size);
    // Unlocked before it is handed over: after a successful SetClipboardData the block belongs to
    // the clipboard and must not be freed here.
    GlobalUnlock(Block);
    OpenClipboard(0);
    EmptyClipboard();
    SetClipboardData(CF_DIB, Block);
    CloseClipboard();
}

// A 24-bit image without a table gets offset 14 + 40 = 54; an 8-bit one with Used 0 gets 54 + 4 *
// 256 = 1078.
std::vector<uint8_t> TClipboard::BmpFileOfDIB(const uint8_t* DIB, uint64_t Size)
{
    // The pixels follow the header, its bit-field masks and its colour table.
    uint32_t Offset = 14 + (Size >= 4 ? Get32(DIB) : 0);
    if (Size >= 40 && Get32(DIB) >= 40) {
        const uint16_t Bits = uint16_t(DIB[14] | DIB[15] << 8);
        const uint32_t Compression = Get32(DIB + 16), Used = Get32(DIB + 32);
        // Only the 40-byte header has its three masks after it; longer ones hold them inside,
        // already counted in the header size.
        if (Get32(DIB) == 40 && Compression == 3) Offset += 12;
        Offset += 4 * (Used ? Used : Bits <= 8 ? 1u << Bits : 0);
    }
    std::vector<uint8_t> File(14 + Size);
    File[0] = 'B';
    File[1] = 'M';
    Put32(&File[2], uint32_t(File.size()));
    Put32(&File[10], Offset);
    std::memcpy(File.data() + 14, DIB, Size);
    return File;
}

void TClipboard::SetBackend(TClipboardBackend* Value)
{
    Backend = Value;
}

TClipboard* Clipboard()
{
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace zintaro
