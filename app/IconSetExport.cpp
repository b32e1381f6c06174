/*
 * Holds the state behind an export dialog and turns it into a request for the icon writer. The
 * constructor starts from kept choices and lets SetPresetIndex fill the size list. The setters go
 * through Changed, which tells the view and, where the images are affected, marks the cached
 * preview as stale. GetPreview remakes the images on demand and Write passes on those same images,
 * so the preview and the output agree. ReadIconSetChoices and KeepIconSetChoices carry the choices
 * from one session to the next.
 */
#include "IconSetExport.h"

#include <algorithm>

#include "Settings.h"
#include "SysUtils.h"

namespace zintaro {

namespace {

// A local static is made on first use, so a runner can be installed even while other statics are
// being initialised. It is empty until SetRunner is called.
TIconSetExport::TRunner& Runner()
{
    static TIconSetExport::TRunner R;
    return R;
}

// What follows the common part of an output name, by preset: a file's extension, a folder's
// suffix.
std::string Ending(const TIconPreset& Preset)
{
    switch (Preset.Kind) {
        case TIconSetKind::Web:
            return "-web";
        case TIconSetKind::Linux:
            return "-hicolor";
        default:
            return std::string(".") + Preset.Extension;
    }
}

bool EndsWith(const std::string& S, const std::string& End)
{
    // The length is compared first; otherwise the subtraction would wrap around for an S shorter
    // than End.
    return S.size() >= End.size() && S.compare(S.size() - End.size(), End.size(), End) == 0;
}

// Sizes as "16,32,256p" (p: stored as PNG), and back; parts that do not parse are dropped.
std::string SizeList(const std::vector<int>& Sizes, const std::vector<TIconStorage>& Storage = {})
{
    std::string Out;
    // Sizes 16 and 256 stored as Bmp and Png give "16,256p". A size without an entry in Storage
    // gets no mark.
    for (size_t i = 0; i < Sizes.size(); ++i)
        Out += (i ? "," : "") + std::to_string(Sizes[i]) +
               (i < Storage.size() && Storage[i] == TIconStorage::Png ? "p" : "");
    return Out;
}

void ParseSizeList(const std::string& Text, std::vector<int>& Sizes, std::vector<TIconStorage>* Storage)
{
    size_t At = 0;
    while (At < Text.size()) {
        size_t End = Text.find(',', At);
        if (End == std::string::npos) End = Text.size();
        std::string Part = Text.substr(At, End - At);
        // At passes the comma before the checks below, so a dropped part cannot hold up the loop.
        At = End + 1;
        const bool Png = !Part.empty() && Part.back() == 'p';
        if (Png) Part.pop_back();
        // At most four digits reach stoi, so it cannot overflow. "16,x,256p" yields 16 and 256;
        // the x is skipped.
        if (Part.empty() || Part.size() > 4 || Part.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int Size = std::stoi(Part);
        if (Size < 1 || Size > MaxCustomIconSize) continue;
        Sizes.push_back(Size);
        if (Storage) Storage->push_back(Png ? TIconStorage::Png : TIconStorage::Bmp);
    }
}

}  // namespace

TIconSetChoices ReadIconSetChoices(const TSettings& S)
{
    TIconSetChoices C;
    const std::string Preset = S.GetString("IconSet/Preset");
    for (const TIconPreset& P : IconPresets()) {
        if (Preset == P.Name) C.Kind = P.Kind;
        ParseSizeList(S.GetString(std::string("IconSet/Unchecked/") + P.Name), C.Unchecked[P.Kind], nullptr);
    }
    ParseSizeList(S.GetString("IconSet/CustomSizes"), C.CustomSizes, &C.CustomStorage);
    C.Options.Transparent = S.GetInt("IconSet/Transparent", 1, 0, 1) == 1;
    C.Options.Background = TColor(S.GetInt("IconSet/Background", clWhite, 0, 0xFFFFFF));
    C.Options.Margin = S.GetInt("IconSet/Margin", 0, 0, MaxIconMargin);
    C.Options.Sharpen = S.GetInt("IconSet/Sharpen", 0, 0, 1) == 1;
    return C;
}

void KeepIconSetChoices(TSettings& S, const TIconSetChoices& C)
{
    S.SetString("IconSet/Preset", IconPreset(C.Kind).Name);
    // An empty list is written too, which clears sizes left unchecked in an earlier session.
    for (const auto& [Kind, Sizes] : C.Unchecked)
        S.SetString(std::string("IconSet/Unchecked/") + IconPreset(Kind).Name, SizeList(Sizes));
    S.SetString("IconSet/CustomSizes", SizeList(C.CustomSizes, C.CustomStorage));
    S.SetInt("IconSet/Transparent", C.Options.Transparent ? 1 : 0);
    S.SetInt("IconSet/Background", int(C.Options.Background & 0xFFFFFF));
    S.SetInt("IconSet/Margin", C.Options.Margin);
    S.SetInt("IconSet/Sharpen", C.Options.Sharpen ? 1 : 0);
}

TIconSetExport::TIconSetExport(TBitmap* Square, TBitmap* Alpha, bool Nearest, const std::string& PictureName,
                               const TIconSetChoices& Kept)
    : FSquare(Square), FAlpha(Alpha), FOptions(Kept.Options), FKept(Kept)
{
    // The caller decides on Nearest, whatever the kept options hold.
    FOptions.Nearest = Nearest;
    // The picture's name without its folder and extension.
    const size_t Slash = PictureName.rfind('/');
    std::string Stem = PictureName.substr(Slash == std::string::npos ? 0 : Slash + 1);
    const size_t Dot = Stem.rfind('.');
    // A dot at the very start belongs to the name: "cat.v2.png" gives "cat.v2", while ".png" stays
    // whole.
    if (Dot != std::string::npos && Dot > 0) Stem.resize(Dot);
    FName = Stem.empty() ? "icon" : Stem;
    const std::string Folder = Slash == std::string::npos ? "" : PictureName.substr(0, Slash + 1);
    // A kept kind that matches no preset falls back to the first one.
    int Index = 0;
    for (size_t i = 0; i < IconPresets().size(); ++i)
        if (IconPresets()[i].Kind == Kept.Kind) Index = int(i);
    FOutName = Folder + FName + Ending(IconPresets()[size_t(Index)]);
    // With -1 no preset is in place yet. SetPresetIndex then neither returns early for index 0 nor
    // reads choices back from the still empty size list.
    FPreset = -1;
    SetPresetIndex(Index);
}

void TIconSetExport::SetPresetIndex(int Index)
{
    if (Index < 0 || size_t(Index) >= IconPresets().size() || Index == FPreset) return;
    if (FPreset >= 0) {
        // This must come before FPreset changes, since GetChoices files the present sizes under
        // the current preset. Coming back to that preset then finds them again.
        FKept = GetChoices();
        const std::string Old = Ending(GetPreset());
        // With the ending ".ico", "cat.ico" becomes "cat-hicolor" for a Linux set. A name that the
        // user gave another ending is left alone.
        if (EndsWith(FOutName, Old))
            FOutName =
                FOutName.substr(0, FOutName.size() - Old.size()) + Ending(IconPresets()[size_t(Index)]);
    }
    FPreset = Index;
    const TIconPreset& Preset = GetPreset();
    FSizes.clear();
    // A custom set without kept sizes starts from the preset's own list.
    if (Preset.Kind == TIconSetKind::Custom && !FKept.CustomSizes.empty()) {
        for (size_t i = 0; i < FKept.CustomSizes.size(); ++i)
            FSizes.push_back({FKept.CustomSizes[i], true,
                              i < FKept.CustomStorage.size() ? FKept.CustomStorage[i]
                                                             : DefaultIconStorage(FKept.CustomSizes[i])});
    } else {
        for (int Size : Preset.Sizes) FSizes.push_back({Size, true, DefaultIconStorage(Size)});
    }
    // An unchecked size that is no longer in the list matches nothing and has no effect.
    for (int Size : FKept.Unchecked[Preset.Kind])
        for (TSizeItem& Item : FSizes)
            if (Item.Size == Size) Item.Checked = false;
    Changed(true);
}

void TIconSetExport::SetSizeChecked(int Index, bool Checked)
{
    // An index outside the list raises std::out_of_range.
    TSizeItem& Item = FSizes.at(size_t(Index));
    if (Item.Checked == Checked) return;
    Item.Checked = Checked;
    Changed(true);
}

void TIconSetExport::SetSizeStorage(int Index, TIconStorage Storage)
{
    if (GetPreset().Kind != TIconSetKind::Custom) return;
    FSizes.at(size_t(Index)).Storage = Storage;
    // Storage is not among the inputs of MakeIconImages, so the preview stays valid.
    Changed(false);
}

void TIconSetExport::AddCustomSize(int Size)
{
    if (GetPreset().Kind != TIconSetKind::Custom) return;
    if (Size < MinCustomIconSize || Size > MaxCustomIconSize)
        throw EInvalidGraphic(FormatS(
            FormatS(Tr("サイズは %s から %s の間で選んでください"), std::to_string(MinCustomIconSize)),
            std::to_string(MaxCustomIconSize)));
    // The new size goes in front of the first one not smaller, which keeps an ascending list
    // ascending: 24 added to 16, 32, 48 lands before 32.
    auto It =
        std::find_if(FSizes.begin(), FSizes.end(), [Size](const TSizeItem& I) { return I.Size >= Size; });
    if (It != FSizes.end() && It->Size == Size)
        It->Checked = true;
    else
        FSizes.insert(It, TSizeItem{Size, true, DefaultIconStorage(Size)});
    Changed(true);
}

void TIconSetExport::SetOutName(const std::string& Value)
{
    FOutName = Value;
    Changed(false);
}

void TIconSetExport::SetName(const std::string& Value)
{
    FName = Value;
    Changed(false);
}

bool TIconSetExport::GetNameUsed() const
{
    return GetPreset().Kind == TIconSetKind::Linux || GetPreset().Kind == TIconSetKind::Web;
}

void TIconSetExport::SetTransparent(bool Value)
{
    FOptions.Transparent = Value;
    Changed(true);
}

void TIconSetExport::SetBackground(TColor Value)
{
    FOptions.Background = Value;
    Changed(true);
}

void TIconSetExport::SetMargin(int Value)
{
    FOptions.Margin = std::clamp(Value, 0, MaxIconMargin);
    Changed(true);
}

void TIconSetExport::SetSharpen(bool Value)
{
    FOptions.Sharpen = Value;
    Changed(true);
}

void TIconSetExport::Changed(bool Images)
{
    if (Images) {
        // Several changes in a row cost one rebuild, at the next GetPreview. The stamp moves at
        // once, before the images are remade.
        FPreviewValid = false;
        ++FPreviewStamp;
    }
    if (OnChange) OnChange();
}

// The reference is to the cached vector, whose contents are replaced by the first call after a
// change.
const std::vector<TIconImage>& TIconSetExport::GetPreview()
{
    if (!FPreviewValid) {
        std::vector<int> Sizes;
        for (const TSizeItem& Item : FSizes)
            if (Item.Checked) Sizes.push_back(Item.Size);
        FPreview = MakeIconImages(FSquare, FAlpha, Sizes, FOptions);
        FPreviewValid = true;
    }
    return FPreview;
}

std::unique_ptr<TBitmap> TIconSetExport::OnCheckerboard(const TIconImage& Image)
{
    auto Shown = std::make_unique<TBitmap>();
    Shown->SetPixelFormat(pf24bit);
    Shown->SetSize(Image.Size, Image.Size);
    for (int y = 0; y < Image.Size; ++y) {
        auto* Row = static_cast<uint8_t*>(Shown->ScanLine(y));
        const uint8_t* P = Image.Pixels.data() + size_t(y) * Image.Size * 4;
        for (int x = 0; x < Image.Size; ++x, P += 4) {
            const int Board = ((x / 8) + (y / 8)) % 2 ? 204 : 255;
            // Blends by alpha, with 127 added to round to nearest. A channel of 200 with alpha 128
            // on a white square gives (25600 + 32385 + 127) / 255 = 227.
            for (int c = 0; c < 3; ++c)
                Row[3 * x + c] = uint8_t((P[c] * P[3] + Board * (255 - P[3]) + 127) / 255);
        }
    }
    return Shown;
}

TIconSetRequest TIconSetExport::GetRequest() const
{
    TIconSetRequest R;
    R.Kind = GetPreset().Kind;
    for (const TSizeItem& Item : FSizes)
        if (Item.Checked) {
            R.Sizes.push_back(Item.Size);
            // Storage is filled in step with Sizes, so equal indexes belong together; for other
            // presets it stays empty.
            if (R.Kind == TIconSetKind::Custom) R.Storage.push_back(Item.Storage);
        }
    R.Name = FName;
    R.Options = FOptions;
    return R;
}

std::string TIconSetExport::GetError() const
{
    if (FOutName.empty()) return Tr("書き出す先の名前を入力してください");
    return IconSetRequestError(GetRequest());
}

TIconSetChoices TIconSetExport::GetChoices() const
{
    // Starting from FKept preserves the unchecked lists of the other presets; the current one is
    // rebuilt from FSizes.
    TIconSetChoices C = FKept;
    C.Kind = GetPreset().Kind;
    std::vector<int>& Unchecked = C.Unchecked[C.Kind];
    Unchecked.clear();
    for (const TSizeItem& Item : FSizes)
        if (!Item.Checked) Unchecked.push_back(Item.Size);
    if (C.Kind == TIconSetKind::Custom) {
        C.CustomSizes.clear();
        C.CustomStorage.clear();
        // Unchecked sizes are listed here as well, so a custom size survives being switched off.
        for (const TSizeItem& Item : FSizes) {
            C.CustomSizes.push_back(Item.Size);
            C.CustomStorage.push_back(Item.Storage);
        }
    }
    C.Options = FOptions;
    C.Options.Nearest = false;  // follows the window's method, not the dialog
    return C;
}

void TIconSetExport::Write()
{
    const std::string Error = GetError();
    if (!Error.empty()) throw EInvalidGraphic(Error);
    // The request and the preview both walk FSizes and take the checked items, so their sizes come
    // in the same order.
    WriteIconSetImages(FOutName, GetRequest(), GetPreview());
}

bool TIconSetExport::Execute()
{
    return Runner() ? Runner()(*this) : false;
}

void TIconSetExport::SetRunner(TRunner R)
{
    Runner() = std::move(R);
}

}  // namespace zintaro
