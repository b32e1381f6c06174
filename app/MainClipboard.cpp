// The Edit menu: pictures pasted from the desktop's clipboard, and the square or the preview
// copied to it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Clipbrd.h"
#include "GLDPNG.h"
#include "Main.h"
#include "NkDIB.h"
#include "UriList.h"

namespace zintaro {

namespace {

// The names under which programs offer a BMP file.
constexpr const char* BmpFormats[] = {"image/bmp", "image/x-bmp", "image/x-ms-bmp"};

bool IsBmpFormat(const std::string& Format)
{
    for (const char* F : BmpFormats)
        if (Format == F) return true;
    return false;
}

// The format a paste takes: a picture's own bytes before a list of files (a browser offers
// the picture with its address), PNG first as it keeps alpha; "" when nothing fits.
std::string PasteFormat()
{
    const std::vector<std::string> Formats = Clipboard()->GetFormats();
    auto Has = [&Formats](const std::string& F) {
        return std::find(Formats.begin(), Formats.end(), F) != Formats.end();
    };
    if (Has("image/png")) return "image/png";
    for (const char* F : BmpFormats)
        if (Has(F)) return F;
    if (Has("image/jpeg")) return "image/jpeg";
    if (Has("text/uri-list") && !LocalFilesOfUriList(Clipboard()->GetData("text/uri-list")).empty())
        return "text/uri-list";
    return "";
}

std::vector<uint8_t> BytesOf(TMemoryStream& Stream)
{
    const auto* P = static_cast<const uint8_t*>(Stream.GetMemory());
    return std::vector<uint8_t>(P, P + Stream.GetSize());
}

}  // namespace

void TFormMain::miEditClick(TObject*)
{
    miPaste->SetEnabled(!PasteFormat().empty());
    miCopy->SetEnabled(ImageIcon->GetPicture()->GetGraphic() != nullptr);
    miCopyPreview->SetEnabled(miCopy->GetEnabled());
}

void TFormMain::miPasteClick(TObject*)
{
    const std::string Format = PasteFormat();
    if (Format.empty()) return;
    if (Format == "text/uri-list") {
        // Files copied in a file manager open as if dropped on the window.
        FormDropFiles(this, LocalFilesOfUriList(Clipboard()->GetData(Format)));
        return;
    }
    auto Picture = std::make_unique<TPicture>();
    if (IsBmpFormat(Format)) {
        // Through the DIB library's reader of the clipboard's DIB format.
        Clipboard()->PutDIBOfBmpFile(Clipboard()->GetData(Format));
        auto DIB = std::make_unique<TNkDIB>();
        DIB->Assign(Clipboard());
        Picture->SetGraphic(std::move(DIB));
    } else {
        const std::vector<uint8_t> Data = Clipboard()->GetData(Format);
        std::unique_ptr<TGraphic> Graphic =
            TPicture::NewGraphicForFile(Format == "image/png" ? "clipboard.png" : "clipboard.jpg");
        TMemoryStream Stream;
        Stream.WriteBuffer(Data.data(), int64_t(Data.size()));
        Stream.SetPosition(0);
        Graphic->LoadFromStream(&Stream);
        Picture->SetGraphic(std::move(Graphic));
    }
    ShowPicture(Picture.get(), "");
}

void TFormMain::miCopyClick(TObject*)
{
    if (!IconSource.Picture) return;  // no preview made yet
    std::unique_ptr<TBitmap> Square, Alpha;
    IconSquare(Square, Alpha);
    CopyPicture(Square.get(), Alpha.get());
}

void TFormMain::miCopyPreviewClick(TObject*)
{
    if (!ImageIcon->GetPicture()->GetGraphic()) return;
    CopyPicture(ImageIcon->GetPicture()->GetBitmap(), nullptr);
}

void TFormMain::CopyPicture(TBitmap* Picture, TBitmap* Alpha)
{
    TGLDPNG Png;
    Png.Assign(Picture);
    TBitmap Mask;
    if (Alpha) {
        // The writer takes alpha as an 8-bit mask of 255 minus alpha.
        Mask.SetPixelFormat(pf8bit);
        Mask.SetSize(Alpha->GetWidth(), Alpha->GetHeight());
        for (int y = 0; y < Alpha->GetHeight(); ++y) {
            const auto* A = static_cast<const uint8_t*>(Alpha->ScanLineToRead(y));
            auto* M = static_cast<uint8_t*>(Mask.ScanLine(y));
            for (int x = 0; x < Alpha->GetWidth(); ++x) M[x] = uint8_t(255 - A[3 * x]);
        }
        Png.SetAlpha(true);
        Png.SetExtAlphaBitmap(&Mask);
    }
    TMemoryStream PngStream;
    Png.SaveToStream(&PngStream);

    // The DIB as the DIB library writes its clipboard format.
    TNkDIB DIB;
    DIB.Assign(Picture);
    uint16_t Format = 0;
    HANDLE Block = 0;
    HPALETTE Palette = 0;
    DIB.SaveToClipboardFormat(Format, Block, Palette);
    const auto* Packed = static_cast<const uint8_t*>(GlobalLock(Block));
    std::vector<uint8_t> Bmp = TClipboard::BmpFileOfDIB(Packed, GlobalSize(Block));
    GlobalUnlock(Block);
    GlobalFree(Block);

    Clipboard()->SetItems({{"image/png", BytesOf(PngStream)}, {"image/bmp", std::move(Bmp)}});
}

}  // namespace zintaro
