// The Save command: File menu enabling and writing the preview as an icon or a bitmap.
#include <memory>
#include <string>

#include "AtomicFile.h"
#include "IconUtils.h"
#include "Main.h"
#include "MultiSizeIcon.h"
#include "NkDIB.h"

namespace zintaro {

void TFormMain::miFileClick(TObject*)
{
    miSave->SetEnabled(ImageIcon->GetPicture()->GetGraphic() != nullptr);
    miSaveSizes->SetEnabled(miSave->GetEnabled());
}

void TFormMain::miSaveSizesClick(TObject*)
{
    if (!SaveSizesDialog->Execute()) return;
    SaveMultiSizeIcon(SaveSizesDialog->FileName);
}

void TFormMain::SaveMultiSizeIcon(const std::string& FileName)
{
    if (!IconSource.Picture) return;  // no preview made yet
    const TIconSource& S = IconSource;
    const std::unique_ptr<TBitmap> Square = CopySelection(S.Picture->GetCanvas(), S.Area, S.Width, S.Height);
    std::unique_ptr<TBitmap> Alpha =
        S.Alpha ? CopySelection(S.Alpha->GetCanvas(), S.Area, S.Width, S.Height) : nullptr;
    if (Square->GetEmpty()) {
        // A square of no size (a drag along one axis only): white icons, as its preview is.
        Square->SetSize(1, 1);
        Alpha.reset();
    }
    const std::vector<TIconImage> Images = MakeIconImages(Square.get(), Alpha.get(), IconSizes);
    WriteFileAtomically(FileName,
                        [&Images](const std::string& Work) { SaveMultiSizeIconFile(Images, Work); });
}

void TFormMain::miSaveClick(TObject*)
{
    if (!SaveDialog->Execute()) return;
    ShowMessage(std::to_string(SaveDialog->FilterIndex));
    // Both formats go through a temporary file, so a failed save keeps the file it was to
    // replace.
    const std::string& FileName = SaveDialog->FileName;
    switch (SaveDialog->FilterIndex) {
        case 1: {
            auto DIB = std::make_unique<TNkDIB>();
            DIB->Assign(ImageIcon->GetPicture()->GetBitmap());
            WriteFileAtomically(FileName, [&DIB](const std::string& Work) { SaveIconFile(DIB.get(), Work); });
            break;
        }
        case 2: {
            TPicture* Picture = ImageIcon->GetPicture();
            // An empty picture writes nothing, so no file is made for it.
            if (!Picture->GetGraphic() || Picture->GetGraphic()->GetEmpty()) break;
            WriteFileAtomically(FileName, [Picture](const std::string& Work) { Picture->SaveToFile(Work); });
            break;
        }
        default:
            break;
    }
}

}  // namespace zintaro
