// TPicture: holds one graphic of any registered class and loads files through the registry
// of graphic classes by file extension.
#include <algorithm>

#include "Graphics.h"
#include "Icon.h"
#include "Jpeg.h"
#include "Metafile.h"

namespace zintaro {

namespace {

// ClassName ties an entry to its class, so that one UnregisterGraphicClass call removes every
// extension of it.
struct TFileFormat {
    std::string Extension;  // lower case, without the dot
    std::string Description;
    std::string ClassName;
    TGraphicFactory Factory;
};

struct TClipboardFormat {
    uint16_t Format;
    std::string ClassName;
    TGraphicFactory Factory;
};

// Registration order is kept; lookups search from the end so the latest registration wins.
std::vector<TFileFormat>& FileFormats()
{
    // Built on first use, so registering works even from another file's static initialisation.
    static std::vector<TFileFormat> formats;
    return formats;
}

std::vector<TClipboardFormat>& ClipboardFormats()
{
    static std::vector<TClipboardFormat> formats;
    return formats;
}

std::string LowerAscii(std::string S)
{
    // Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched.
    for (char& c : S)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return S;
}

// The extension of the file name's last component, without the dot ("" when it has none).
std::string ExtensionOf(const std::string& FileName)
{
    std::string::size_type slash = FileName.find_last_of('/');
    std::string::size_type dot = FileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "/a.b/file" the dot is at 2 and the
    // slash at 4, so the result is empty.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return FileName.substr(dot + 1);
}

// The pointer refers into the vector, so it holds only until the next registration or removal.
const TFileFormat* FindFileFormat(const std::string& Extension)
{
    const std::string ext = LowerAscii(Extension);
    const auto& formats = FileFormats();
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->Extension == ext) return &*it;
    return nullptr;
}

// A graphic's progress reaches the picture's handler, whatever it is when the event fires.
TProgressEvent ForwardProgress(TPicture* Picture)
{
    return [Picture](TObject* Sender, TProgressStage Stage, uint8_t Percent, bool Redraw, const TRect& R,
                     const std::string& Msg) {
        if (Picture->OnProgress) Picture->OnProgress(Sender, Stage, Percent, Redraw, R, Msg);
    };
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// Listeners get the picture as sender, whichever graphic changed.
void TPicture::Changed(TObject*)
{
    if (OnChange) OnChange(this);
}

// Must follow every replacement of FGraphic, because the handlers sit on the graphic and a new one
// would not report to this picture.
void TPicture::ConnectGraphic()
{
    if (!FGraphic) return;
    FGraphic->OnChange = [this](TObject* Sender) { Changed(Sender); };
    FGraphic->OnProgress = ForwardProgress(this);
}

void TPicture::SetGraphic(TGraphic* Value)
{
    // The copy is finished before FGraphic is touched: if Assign throws, the old graphic stays,
    // and Value may be the picture's own graphic. Handlers are connected afterwards, so changes
    // raised inside Assign are not passed on and listeners hear once.
    std::unique_ptr<TGraphic> copy;
    if (Value) {
        copy = Value->NewInstance();
        copy->Assign(Value);
    }
    FGraphic = std::move(copy);
    ConnectGraphic();
    Changed(this);
}

// Takes ownership without copying; null empties the picture.
void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value)
{
    FGraphic = std::move(Value);
    ConnectGraphic();
    Changed(this);
}

// Asking for a bitmap while the picture holds another class, or nothing, discards that graphic for
// an empty bitmap and fires OnChange.
TBitmap* TPicture::GetBitmap()
{
    if (!dynamic_cast<TBitmap*>(FGraphic.get())) {
        FGraphic = std::make_unique<TBitmap>();
        ConnectGraphic();
        Changed(this);
    }
    return static_cast<TBitmap*>(FGraphic.get());
}

TIcon* TPicture::GetIcon()
{
    if (!dynamic_cast<TIcon*>(FGraphic.get())) {
        FGraphic = std::make_unique<TIcon>();
        ConnectGraphic();
        Changed(this);
    }
    return static_cast<TIcon*>(FGraphic.get());
}

int TPicture::GetWidth()
{
    return FGraphic ? FGraphic->GetWidth() : 0;
}
int TPicture::GetHeight()
{
    return FGraphic ? FGraphic->GetHeight() : 0;
}

void TPicture::LoadFromFile(const std::string& FileName)
{
    // The new graphic replaces the old one only once it has loaded.
    std::unique_ptr<TGraphic> graphic = NewGraphicForFile(FileName);
    // ConnectGraphic only reaches FGraphic, so progress is hooked up by hand here; OnChange waits
    // until the graphic is installed.
    graphic->OnProgress = ForwardProgress(this);
    graphic->LoadFromFile(FileName);
    FGraphic = std::move(graphic);
    ConnectGraphic();
    Changed(this);
}

void TPicture::SaveToFile(const std::string& FileName)
{
    // With no graphic or an empty one, nothing is written and no error is raised; a TMetafile
    // always counts as empty.
    if (FGraphic && !FGraphic->GetEmpty()) FGraphic->SaveToFile(FileName);
}

void TPicture::Assign(TPersistent* Source)
{
    if (!Source) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(picture->GetGraphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
    } else {
        // The base class asks Source to assign itself, which ends in EConvertError unless Source
        // overrides AssignTo.
        TPersistent::Assign(Source);
    }
}

// Reached through TPersistent::Assign when the destination does not handle a picture itself. An
// empty picture or a destination that is no graphic goes on to the base class, which raises
// EConvertError.
void TPicture::AssignTo(TPersistent* Dest)
{
    // A graphic takes the picture's graphic (it converts it as its own Assign allows).
    if (FGraphic && dynamic_cast<TGraphic*>(Dest)) {
        Dest->Assign(FGraphic.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const std::string& ClassName, TGraphicFactory Factory)
{
    // Stored in lower case because FindFileFormat lowers only the extension it is asked for. A
    // repeated extension hides the earlier entry rather than replacing it, so removing the later
    // class brings the earlier one back.
    FileFormats().push_back({LowerAscii(Extension), Description, ClassName, std::move(Factory)});
}

void TPicture::RegisterClipboardFormat(uint16_t Format, const std::string& ClassName, TGraphicFactory Factory)
{
    ClipboardFormats().push_back({Format, ClassName, std::move(Factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& ClassName)
{
    std::erase_if(FileFormats(), [&](const TFileFormat& f) { return f.ClassName == ClassName; });
    std::erase_if(ClipboardFormats(), [&](const TClipboardFormat& f) { return f.ClassName == ClassName; });
}

void TPicture::RegisterBuiltins()
{
    // Later calls do nothing, so built-ins removed by UnregisterGraphicClass do not return. As the
    // latest entry wins, a custom class for "bmp" must be registered after this call to take
    // precedence.
    static bool registered = false;
    if (registered) return;
    registered = true;
    auto bitmap = [] { return std::make_unique<TBitmap>(); };
    auto jpeg = [] { return std::make_unique<TJPEGImage>(); };
    auto icon = [] { return std::make_unique<TIcon>(); };
    auto metafile = [] { return std::make_unique<TMetafile>(); };
    RegisterFileFormat("wmf", Tr("メタファイル"), "TMetafile", metafile);
    RegisterFileFormat("emf", Tr("拡張メタファイル"), "TMetafile", metafile);
    RegisterFileFormat("ico", Tr("アイコン"), "TIcon", icon);
    RegisterFileFormat("bmp", Tr("ビットマップ"), "TBitmap", bitmap);
    RegisterFileFormat("jpg", Tr("JPEG イメージ ファイル"), "TJPEGImage", jpeg);
    RegisterFileFormat("jpeg", Tr("JPEG イメージ ファイル"), "TJPEGImage", jpeg);
    RegisterClipboardFormat(CF_DIB, "TBitmap", bitmap);
}

bool TPicture::SupportsExtension(const std::string& Extension)
{
    return FindFileFormat(Extension) != nullptr;
}

std::unique_ptr<TGraphic> TPicture::NewGraphicForFile(const std::string& FileName)
{
    // Only the name decides the class; the file is not opened here. "photo.JPG" gives "JPG", which
    // matches the "jpg" entry, and the factory returns a new graphic that the caller must still
    // load.
    const std::string ext = ExtensionOf(FileName);
    const TFileFormat* format = FindFileFormat(ext);
    if (!format) throw EInvalidGraphic(FormatS(Tr(SUnknownExtension), ext));
    return format->Factory();
}

}  // namespace zintaro
