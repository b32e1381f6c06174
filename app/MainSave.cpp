// The Save command: File menu enabling and writing the preview as an icon or a bitmap.
#include <memory>
#include <string>

#include "AtomicFile.h"
#include "IconUtils.h"
#include "Main.h"
#include "MultiSizeIcon.h"
#include "NkDIB.h"
#include "Settings.h"

namespace zintaro {

void TFormMain::miFileClick(TObject*)
{
    miSave->SetEnabled(ImageIcon->GetPicture()->GetGraphic() != nullptr);
    miSaveSizes->SetEnabled(miSave->GetEnabled());
    miExportIconSet->SetEnabled(miSave->GetEnabled());
}

void TFormMain::miExportIconSetClick(TObject*)
{
    if (!IconSource.Picture) return;  // no preview made yet
    std::unique_ptr<TBitmap> Square, Alpha;
    IconSquare(Square, Alpha);
    TIconSetExport Export(Square.get(), Alpha.get(), miMethod2->GetChecked(), PictureName, IconSetChoices);
    if (!Export.Execute()) return;
    IconSetChoices = Export.GetChoices();
    KeepIconSetChoices(Settings(), IconSetChoices);
    Export.Write();
}

void TFormMain::miSaveSizesClick(TObject*)
{
    if (!ExecuteDialog(SaveSizesDialog, "Save")) return;
    SaveMultiSizeIcon(SaveSizesDialog->FileName);
}

void TFormMain::SaveMultiSizeIcon(const std::string& FileName)
{
    if (!IconSource.Picture) return;  // no preview made yet
    std::unique_ptr<TBitmap> Square, Alpha;
    IconSquare(Square, Alpha);
    TIconImageOptions Options;
    Options.Nearest = miMethod2->GetChecked();
    const std::vector<TIconImage> Images = MakeIconImages(Square.get(), Alpha.get(), IconSizes, Options);
    WriteFileAtomically(FileName,
                        [&Images](const std::string& Work) { SaveMultiSizeIconFile(Images, Work); });
}

void TFormMain::miSaveClick(TObject*)
{
    if (!ExecuteDialog(SaveDialog, "Save")) return;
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
