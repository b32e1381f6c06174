/*
 * Turns a request for an icon set into named files in memory, then writes them as one group.
 * WriteIconSet checks the request, has the images resampled and passes them to WriteIconSetImages,
 * which checks again, takes the bytes from IconSetFiles, makes the folders and calls WriteAll. The
 * preset table decides which sizes pass the check and whether the result is one file or a folder.
 * Images and per-size storage pair with the request's sizes by position, so all three must keep
 * the same order until IconSetFiles has run. All bytes are built before the disk is touched, so an
 * encoding failure leaves it unchanged.
 */
#include "IconSets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "AtomicFile.h"
#include "Classes.h"
#include "IcnsFile.h"
#include "SysUtils.h"

namespace zintaro {

namespace {

bool Offers(const std::vector<int>& Sizes, int Size)
{
    return std::find(Sizes.begin(), Sizes.end(), Size) != Sizes.end();
}

// 16 gives "16x16". The same text serves as folder name, as part of file names and as the sizes
// value in HTML and the manifest, so its form cannot change for one use alone.
std::string SizeName(int Size)
{
    return std::to_string(Size) + "x" + std::to_string(Size);
}

// The bytes carry no terminating NUL, so the text files end with their last character.
std::vector<uint8_t> Text(const std::string& S)
{
    return std::vector<uint8_t>(S.begin(), S.end());
}

// S as a JSON string's contents.
std::string JsonEscaped(const std::string& S)
{
    std::string Out;
    // C is unsigned so that the bytes of a multi-byte UTF-8 character, 0x80 and up, are passed
    // through; as negative chars they would pass the test for control characters below.
    for (unsigned char C : S) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += char(C);
        } else if (C < 0x20) {
            static const char Hex[] = "0123456789abcdef";
            Out += "\\u00";
            Out += Hex[C >> 4];
            Out += Hex[C & 15];
        } else {
            Out += char(C);
        }
    }
    return Out;
}

// S as HTML text or attribute value.
std::string HtmlEscaped(const std::string& S)
{
    std::string Out;
    // Each character is looked at once and the output is never rescanned, so the ampersand of an
    // entity just added is not escaped again.
    for (char C : S) {
        switch (C) {
            case '&':
                Out += "&amp;";
                break;
            case '<':
                Out += "&lt;";
                break;
            case '>':
                Out += "&gt;";
                break;
            case '"':
                Out += "&quot;";
                break;
            default:
                Out += C;
        }
    }
    return Out;
}

// Image laid on Colour, every pixel opaque.
TIconImage Flattened(TIconImage Image, TColor Colour)
{
    // A COLORREF holds red in its low byte and blue in its third, while the pixels run blue,
    // green, red; hence the shifts from high to low.
    const COLORREF Back = ColorToRGB(Colour);
    const uint8_t Bgr[3] = {uint8_t(Back >> 16), uint8_t(Back >> 8), uint8_t(Back)};
    for (size_t i = 0; i < Image.Pixels.size(); i += 4) {
        uint8_t* P = Image.Pixels.data() + i;
        // Weighted mean of pixel and background, with 127 added to round to nearest. Colour 200 on
        // 100 at alpha 64 gives (12800 + 19100 + 127) / 255 = 125. Alpha is read for all three
        // channels, so it may be set to 255 only after this loop.
        for (int c = 0; c < 3; ++c) P[c] = uint8_t((P[c] * P[3] + Bgr[c] * (255 - P[3]) + 127) / 255);
        P[3] = 255;
    }
    return Image;
}

// C as a CSS colour, red first: 0x00FF8000 has red 0, green 0x80 and blue 0xFF and gives #0080ff.
std::string Colour(TColor C)
{
    const COLORREF Rgb = ColorToRGB(C);
    // Seven characters and the terminating NUL fill this exactly; the masks below keep each part
    // to two digits.
    char Out[8];
    std::snprintf(Out, sizeof Out, "#%02x%02x%02x", unsigned(Rgb & 0xFF), unsigned((Rgb >> 8) & 0xFF),
                  unsigned((Rgb >> 16) & 0xFF));
    return Out;
}

// Each icon file depends on its size being among Images, and its link or manifest entry is added
// in the same branch, so head.html and the manifest name only files that are in the set. The
// manifest and head.html themselves are made for any choice of sizes. The links start with a slash
// and so expect the files at the root of the site.
std::vector<TIconSetFile> WebFiles(const TIconSetRequest& R, const std::vector<TIconImage>& Images)
{
    std::vector<TIconSetFile> Files;
    // Looks images up by size rather than position, so the order in which the sizes were chosen
    // does not affect the output. Null means the size was not chosen.
    auto Image = [&](int Size) -> const TIconImage* {
        for (const TIconImage& I : Images)
            if (I.Size == Size) return &I;
        return nullptr;
    };
    std::vector<TIconImage> Favicon;
    for (int Size : {16, 32, 48})
        if (const TIconImage* I = Image(Size)) Favicon.push_back(*I);
    std::string Head;
    if (!Favicon.empty()) {
        // Bitmap entries only: several readers of .ico files know no PNG entries.
        Files.push_back({"favicon.ico", IconFileBytes(Favicon, std::vector<TIconStorage>(
                                                                   Favicon.size(), TIconStorage::Bmp))});
        Head += "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"any\">\n";
    }
    for (int Size : {32, 16})
        if (const TIconImage* I = Image(Size)) {
            const std::string Name = "favicon-" + SizeName(Size) + ".png";
            Files.push_back({Name, IconPngBytes(*I)});
            Head += "<link rel=\"icon\" type=\"image/png\" sizes=\"" + SizeName(Size) + "\" href=\"/" + Name +
                    "\">\n";
        }
    // Flattened works on a copy, so the caller's image keeps its alpha. The background is applied
    // even when the options ask for transparent images.
    if (const TIconImage* I = Image(180)) {
        // Home screens show transparency black.
        Files.push_back({"apple-touch-icon.png", IconPngBytes(Flattened(*I, R.Options.Background))});
        Head += "<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/apple-touch-icon.png\">\n";
    }
    std::string Icons;
    for (int Size : {192, 512})
        if (const TIconImage* I = Image(Size)) {
            const std::string Name = "android-chrome-" + SizeName(Size) + ".png";
            Files.push_back({Name, IconPngBytes(*I)});
            // The separator goes before every entry but the first, since JSON allows no trailing
            // comma. With neither size chosen Icons stays empty and the manifest gets an empty
            // array.
            Icons += std::string(Icons.empty() ? "" : ",\n") + "    {\n      \"src\": \"/" + Name +
                     "\",\n      \"sizes\": \"" + SizeName(Size) +
                     "\",\n      \"type\": \"image/png\"\n    }";
        }
    const std::string Name = JsonEscaped(R.Name), Back = Colour(R.Options.Background);
    Files.push_back(
        {"site.webmanifest",
         Text("{\n  \"name\": \"" + Name + "\",\n  \"short_name\": \"" + Name + "\",\n  \"icons\": [" +
              (Icons.empty() ? "" : "\n" + Icons + "\n  ") + "],\n  \"theme_color\": \"" + Back +
              "\",\n  \"background_color\": \"" + Back + "\",\n  \"display\": \"standalone\"\n}\n")});
    Head += "<link rel=\"manifest\" href=\"/site.webmanifest\">\n";
    // The name stands inside an HTML comment. Escaping the greater-than sign keeps a name that
    // contains the comment's closing mark from ending it early.
    Files.push_back({"head.html", Text("<!-- " + HtmlEscaped(R.Name) + " -->\n" + Head)});
    return Files;
}

// Writes each of Files by its name under Folder ("" names Folder itself): every one to a
// temporary first, and each temporary takes its name only once all are written. Each level
// of the nesting writes one file and then the rest inside its own write, so the renames come
// after the last write and a failure anywhere unwinds every temporary.
void WriteAll(const std::string& Folder, const std::vector<TIconSetFile>& Files, size_t First)
{
    // End of the recursion: all temporaries exist now, and returning from here lets the enclosing
    // writes finish, the last file first. The depth equals the number of files.
    if (First == Files.size()) return;
    const TIconSetFile& File = Files[First];
    const std::string Name = File.Name.empty() ? Folder : Folder + "/" + File.Name;
    WriteFileAtomically(Name, [&](const std::string& Work) {
        {
            // The inner block closes the stream before the recursion goes on, so this file is
            // complete and no handle stays open while the others are written.
            TFileStream Stream(Work, fmCreate);
            Stream.WriteBuffer(File.Bytes.data(), int64_t(File.Bytes.size()));
        }
        WriteAll(Folder, Files, First + 1);
    });
}

// Makes Path and each missing folder above it, from the top down. For "/a/b" the parts tried are
// "/a" and "/a/b"; the empty part before a leading slash is skipped.
void MakeFolders(const std::string& Path)
{
    std::string Part;
    // Runs one past the last character so that the end of Path closes the final part just as a
    // slash would.
    for (size_t i = 0; i <= Path.size(); ++i) {
        if (i < Path.size() && Path[i] != '/') continue;
        Part = Path.substr(0, i);
        if (Part.empty()) continue;
        struct stat St;
        if (::stat(Part.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) continue;
        // Another process may make the folder between the stat and this call, so EEXIST is no
        // failure yet. It is also what a plain file of that name gives, which the second stat
        // tells apart.
        if (::mkdir(Part.c_str(), 0777) != 0 && errno != EEXIST)
            throw EFCreateError(FormatS(Tr(SFCreateError), Part));
        if (::stat(Part.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
            throw EFCreateError(FormatS(Tr(SFCreateError), Part));
    }
}

}  // namespace

const std::vector<TIconPreset>& IconPresets()
{
    // Built on the first call and kept for the life of the program, so the references IconPreset
    // hands out stay valid.
    static const std::vector<TIconPreset> Presets = {
        {TIconSetKind::Windows, "Windows (.ico)", "windows", false, "ico", {16, 20, 24, 32, 40, 48, 64, 256}},
        {TIconSetKind::Web, Tr("Web サイト"), "web", true, "", {16, 32, 48, 180, 192, 512}},
        {TIconSetKind::MacOS, "macOS (.icns)", "macos", false, "icns", {16, 32, 64, 128, 256, 512, 1024}},
        {TIconSetKind::Linux, "Linux (hicolor)", "linux", true, "", {16, 22, 24, 32, 48, 64, 128, 256, 512}},
        {TIconSetKind::Custom, Tr("カスタム"), "custom", false, "ico", {16, 24, 32, 48, 64, 128, 256}},
    };
    return Presets;
}

const TIconPreset& IconPreset(TIconSetKind Kind)
{
    for (const TIconPreset& P : IconPresets())
        if (P.Kind == Kind) return P;
    throw EInvalidGraphic("IconPreset: Unknown Preset");
}

// SaveMultiSizeIconFile makes the same cut at 256 on its own, so a change here does not reach it.
TIconStorage DefaultIconStorage(int Size)
{
    return Size >= 256 ? TIconStorage::Png : TIconStorage::Bmp;
}

// Returns the first problem found, so the order of the checks decides which message is shown. A
// kind without a preset raises from IconPreset instead of returning a text.
std::string IconSetRequestError(const TIconSetRequest& R)
{
    const TIconPreset& Preset = IconPreset(R.Kind);
    if (R.Sizes.empty()) return Tr("サイズを一つ以上選んでください");
    std::set<int> Seen;
    for (int Size : R.Sizes) {
        // A custom set takes any size within the bounds, for instance 20, though its preset does
        // not list it; the other kinds take listed sizes only.
        const bool Offered = R.Kind == TIconSetKind::Custom
                                 ? Size >= MinCustomIconSize && Size <= MaxCustomIconSize
                                 : Offers(Preset.Sizes, Size);
        if (!Offered) return FormatS(Tr("サイズ %s は選べません"), std::to_string(Size));
        if (!Seen.insert(Size).second) return FormatS(Tr("サイズ %s が二度あります"), std::to_string(Size));
    }
    // An empty list is allowed and stands for the default storage of each size.
    if (!R.Storage.empty() && R.Storage.size() != R.Sizes.size())
        return Tr("サイズごとの保存形式が揃っていません");
    // Only a Linux set uses the name in a path, as the file under each size's apps folder; a slash
    // there would lead to another folder. The web set uses it only as escaped text.
    if (R.Kind == TIconSetKind::Linux &&
        (R.Name.empty() || R.Name == "." || R.Name == ".." || R.Name.find('/') != std::string::npos))
        return FormatS(Tr("名前 \"%s\" はファイル名に使えません"), R.Name);
    if (R.Options.Margin < 0 || R.Options.Margin > MaxIconMargin) return Tr("余白は 0 から 25 % の間です");
    return "";
}

std::vector<TIconSetFile> IconSetFiles(const TIconSetRequest& R, const std::vector<TIconImage>& Images)
{
    switch (R.Kind) {
        case TIconSetKind::Windows:
        case TIconSetKind::Custom: {
            // Small to large, so that a program taking the first entry gets a bitmap.
            std::vector<size_t> Order(Images.size());
            // Positions are sorted rather than images, so that each image still finds its own
            // entry in R.Storage. Sizes 256, 16 stored as Png, Bmp give the order 1, 0 and so 16
            // as Bmp, then 256 as Png.
            for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
            std::stable_sort(Order.begin(), Order.end(),
                             [&](size_t a, size_t b) { return Images[a].Size < Images[b].Size; });
            std::vector<TIconImage> Sorted;
            std::vector<TIconStorage> Storage;
            for (size_t i : Order) {
                Sorted.push_back(Images[i]);
                Storage.push_back(R.Kind == TIconSetKind::Custom && !R.Storage.empty()
                                      ? R.Storage[i]
                                      : DefaultIconStorage(Images[i].Size));
            }
            return {{"", IconFileBytes(Sorted, Storage)}};
        }
        case TIconSetKind::MacOS:
            return {{"", IcnsFileBytes(Images)}};
        case TIconSetKind::Web:
            return WebFiles(R, Images);
        case TIconSetKind::Linux: {
            std::vector<TIconSetFile> Files;
            for (const TIconImage& I : Images)
                Files.push_back({SizeName(I.Size) + "/apps/" + R.Name + ".png", IconPngBytes(I)});
            return Files;
        }
    }
    // Reached only by a kind that is none of the enumerators.
    return {};
}

void WriteIconSet(const std::string& Out, const TIconSetRequest& Request, TBitmap* Square, TBitmap* Alpha)
{
    // Checked before the images are made, so that a refused request costs no resampling and
    // MakeIconImages sees only accepted sizes.
    const std::string Error = IconSetRequestError(Request);
    if (!Error.empty()) throw EInvalidGraphic(Error);
    WriteIconSetImages(Out, Request, MakeIconImages(Square, Alpha, Request.Sizes, Request.Options));
}

void WriteIconSetImages(const std::string& Out, const TIconSetRequest& Request,
                        const std::vector<TIconImage>& Images)
{
    // Callers may come here directly with images of their own, so the check is not left to
    // WriteIconSet.
    const std::string Error = IconSetRequestError(Request);
    if (!Error.empty()) throw EInvalidGraphic(Error);
    Assert(Images.size() == Request.Sizes.size(), "WriteIconSetImages: One Image a Size");
    const std::vector<TIconSetFile> Files = IconSetFiles(Request, Images);
    if (IconPreset(Request.Kind).Folder) {
        for (const TIconSetFile& F : Files) {
            const size_t Slash = F.Name.rfind('/');
            // File "16x16/apps/x.png" under Out "icons" needs "icons/16x16/apps"; a name without a
            // slash needs just Out. All folders must exist before WriteAll, which makes none.
            MakeFolders(Slash == std::string::npos ? Out : Out + "/" + F.Name.substr(0, Slash));
        }
    }
    WriteAll(Out, Files, 0);
}

}  // namespace zintaro
