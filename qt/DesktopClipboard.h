// The desktop's clipboard behind the platform's clipboard model.
#pragma once

#include "Clipbrd.h"

namespace zintaro {

class DesktopClipboard : public TClipboardBackend {
public:
    std::vector<std::string> GetFormats() override;
    std::vector<uint8_t> GetData(const std::string& Format) override;
    // Each item as its MIME type; a PNG among them also as Qt's image, which Qt offers in
    // every image format it writes (other programs ask for the one they read).
    void SetItems(const std::vector<TClipboardItem>& Items) override;
};

}  // namespace zintaro
