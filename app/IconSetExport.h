// The icon set export dialog's behaviour: the presets, the sizes to write, the output name,
// the options and a preview of every size as it will be written. A front end shows it through
// the runner it installs; zintaro-cli and the tests answer it by script.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IconSets.h"

namespace zintaro {

// The choices the dialog keeps for its next showing.
struct TIconSetChoices {
    TIconSetKind Kind = TIconSetKind::Windows;
    // The sizes left unchecked, by preset.
    std::map<TIconSetKind, std::vector<int>> Unchecked;
    // A custom set's sizes and their storage, in the dialog's order.
    std::vector<int> CustomSizes;
    std::vector<TIconStorage> CustomStorage;
    TIconImageOptions Options;
};

class TSettings;
// The choices as the settings keep them (under IconSet/); values that do not parse are passed
// over, so a damaged file gives the defaults.
TIconSetChoices ReadIconSetChoices(const TSettings& Settings);
void KeepIconSetChoices(TSettings& Settings, const TIconSetChoices& Choices);

class TIconSetExport {
public:
    struct TSizeItem {
        int Size;
        bool Checked;
        TIconStorage Storage;
    };

    // Square and Alpha as MakeIconImages takes them (kept, not copied; they must outlive the
    // dialog); Nearest: larger sizes by nearest neighbour. PictureName, the file the picture
    // came from, gives the first output name and the set's name.
    TIconSetExport(TBitmap* Square, TBitmap* Alpha, bool Nearest, const std::string& PictureName,
                   const TIconSetChoices& Kept);

    int GetPresetIndex() const { return FPreset; }
    const TIconPreset& GetPreset() const { return IconPresets()[size_t(FPreset)]; }
    // The sizes of the new preset, checked as last time; the output name takes its ending.
    void SetPresetIndex(int Index);
    const std::vector<TSizeItem>& GetSizeItems() const { return FSizes; }
    void SetSizeChecked(int Index, bool Checked);
    // A custom set only.
    void SetSizeStorage(int Index, TIconStorage Storage);
    // Adds Size to a custom set, checked (a size it has is checked). A size outside
    // MinCustomIconSize..MaxCustomIconSize raises EInvalidGraphic.
    void AddCustomSize(int Size);

    // A file (.ico, .icns) or a folder, by preset.
    const std::string& GetOutName() const { return FOutName; }
    void SetOutName(const std::string& Value);
    // The name of a Linux set's files and of a web site's manifest.
    const std::string& GetName() const { return FName; }
    void SetName(const std::string& Value);
    bool GetNameUsed() const;

    const TIconImageOptions& GetOptions() const { return FOptions; }
    void SetTransparent(bool Value);
    void SetBackground(TColor Value);
    // Clamped to 0..MaxIconMargin.
    void SetMargin(int Value);
    void SetSharpen(bool Value);

    // The images of the checked sizes as they will be written, made when first asked for
    // after a change.
    const std::vector<TIconImage>& GetPreview();
    // Changes whenever the preview's images do, so a view redraws them only then.
    int GetPreviewStamp() const { return FPreviewStamp; }
    // Image on a grey and white checkerboard of 8-pixel squares, as a 24-bit bitmap.
    static std::unique_ptr<TBitmap> OnCheckerboard(const TIconImage& Image);

    TIconSetRequest GetRequest() const;
    // Why the set cannot be written as chosen, or "".
    std::string GetError() const;
    TIconSetChoices GetChoices() const;
    // Writes the set (see WriteIconSet).
    void Write();

    // Any change; the view follows it.
    std::function<void()> OnChange;

    // Shows the dialog through the runner; true when the user chose to write. Without a
    // runner nobody can answer, which counts as cancelled.
    bool Execute();
    using TRunner = std::function<bool(TIconSetExport& Export)>;
    static void SetRunner(TRunner Runner);

private:
    void Changed(bool Images);
    TBitmap* FSquare;
    TBitmap* FAlpha;
    int FPreset = 0;
    std::vector<TSizeItem> FSizes;
    std::string FOutName, FName;
    TIconImageOptions FOptions;
    TIconSetChoices FKept;
    std::vector<TIconImage> FPreview;
    bool FPreviewValid = false;
    int FPreviewStamp = 0;
};

}  // namespace zintaro
