// The clipboard: the platform's own formats (CF_DIB, through GetClipboardData and
// SetClipboardData) and the desktop's, named by MIME type ("image/png", "text/uri-list"). A
// graphic can be assigned from it, reading its own clipboard format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"

namespace zintaro {

// One kind of data on the desktop's clipboard.
struct TClipboardItem {
    std::string Format;  // MIME type
    std::vector<uint8_t> Data;
};

// The desktop's clipboard, which a front end gives; without one the clipboard is this
// process's own (tests, the command line).
class TClipboardBackend {
public:
    virtual ~TClipboardBackend() = default;
    // The MIME types offered now.
    virtual std::vector<std::string> GetFormats() = 0;
    // The data offered in Format; empty when it is not offered.
    virtual std::vector<uint8_t> GetData(const std::string& Format) = 0;
    // Replaces what the clipboard holds by Items, each a form of the same data.
    virtual void SetItems(const std::vector<TClipboardItem>& Items) = 0;
};

class TClipboard : public TPersistent {
public:
    std::string ClassName() const override { return "TClipboard"; }

    std::vector<std::string> GetFormats();
    bool HasFormat(const std::string& Format);
    std::vector<uint8_t> GetData(const std::string& Format);
    void SetItems(const std::vector<TClipboardItem>& Items);

    // Makes BmpFile (the bytes of a BMP file) the platform clipboard's CF_DIB, the packed DIB
    // (the file without its 14-byte file header) that a graphic assigned from the clipboard
    // reads. A block too short to be a BMP file raises EInvalidGraphic.
    void PutDIBOfBmpFile(const std::vector<uint8_t>& BmpFile);
    // The BMP file of a packed DIB (a CF_DIB block): its file header put before it.
    static std::vector<uint8_t> BmpFileOfDIB(const uint8_t* DIB, uint64_t Size);

    // Null: the process's own clipboard.
    static void SetBackend(TClipboardBackend* Backend);
};

// The one clipboard object of the process.
TClipboard* Clipboard();

}  // namespace zintaro
