// zintaro-cli: runs the main window's own commands without a display. The dialogs and the
// message box are answered by script, the error box writes to standard error.
#include "Main.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Arguments.h"
#include "AtomicFile.h"
#include "Catalogues.h"
#include "GLDPNG.h"
#include "IconSetExport.h"
#include "NkDIB.h"
#include "Program.h"

using namespace zintaro;

namespace {

// Set by the error box: a handler failed and the command stops.
bool Failed = false;

// Starts the program as the window does, without its message loop.
void StartProgram()
{
    RegisterPictureClasses();
    Application->Initialize();
    Application->SetTitle("Zintaro");
    Application->SetErrorBoxRunner([](const std::string&, const std::string& Text) {
        std::fprintf(stderr, "%s\n", Text.c_str());
        Failed = true;
    });
    Application->CreateForm(FormMain);
}

int EndProgram()
{
    Application->FreeComponent(FormMain);
    FormMain = nullptr;
    return Failed ? 1 : 0;
}

// Runs Handler as the message loop runs an event, unless an earlier one failed.
void Step(const std::function<void()>& Handler)
{
    if (!Failed) Application->RunHandler(Handler);
}

// File > Open, as from the menu: opening the File menu clicks it, then Open is chosen.
void OpenPicture()
{
    Step([] { FormMain->miFile->Click(); });
    Step([] { FormMain->miOpen->Click(); });
}

// Answers the open dialog with In and the save dialog with Out and the filter entry Format.
// Counts the save dialog's runs.
void AnswerDialogs(const TCliArguments& Args, int& SaveDialogRuns)
{
    TOpenDialog::SetRunner([&Args, &SaveDialogRuns](TOpenDialog& Dialog) {
        if (Dialog.IsSaveDialog()) {
            ++SaveDialogRuns;
            Dialog.FileName = Args.Out;
            Dialog.FilterIndex = int(Args.Format);
        } else {
            Dialog.FileName = Args.In;
        }
        return true;
    });
}

// Writes Bitmap to FileName in the format convert chose for OUT.
void Save(const TCliArguments& Args, TBitmap* Bitmap, const std::string& FileName)
{
    switch (Args.Output) {
        case TCliOutput::Bmp:
            Bitmap->SaveToFile(FileName);
            return;
        case TCliOutput::Png: {
            TGLDPNG Png;
            Png.Assign(Bitmap);
            Png.SetFilterMode(Args.PngFilter);
            Png.SetCompressionLevel(Args.PngLevel);
            Png.SetInterlace(Args.PngInterlace);
            Png.SaveToFile(FileName);
            return;
        }
        case TCliOutput::Dib: {
            TNkDIB Dib;
            Dib.Assign(Bitmap);
            Dib.SaveToFile(FileName);
            return;
        }
    }
}

int Convert(const TCliArguments& Args)
{
    int SaveDialogRuns = 0;
    AnswerDialogs(Args, SaveDialogRuns);
    StartProgram();
    OpenPicture();
    Step([&Args] {
        TBitmap* Bitmap = FormMain->ImageSrc->GetPicture()->GetBitmap();
        if (Bitmap->GetWidth() == 0 || Bitmap->GetHeight() == 0) {
            // A file that holds no picture (an empty PNG opens without an error): an empty
            // file written in its place would pass for a picture.
            std::fputs("zintaro-cli: the picture is empty, nothing to convert\n", stderr);
            Failed = true;
            return;
        }
        WriteFileAtomically(Args.Out, [&Args, Bitmap](const std::string& Work) { Save(Args, Bitmap, Work); });
    });
    return EndProgram();
}

// Answers the icon set export dialog with the preset, sizes, OUT and options of Args.
void AnswerExport(const TCliArguments& Args, int& Runs)
{
    TIconSetExport::SetRunner([&Args, &Runs](TIconSetExport& Export) {
        ++Runs;
        const auto& Presets = IconPresets();
        for (size_t i = 0; i < Presets.size(); ++i)
            if (Presets[i].Kind == *Args.Preset) Export.SetPresetIndex(int(i));
        for (int Size : Args.Sizes) Export.AddCustomSize(Size);
        const auto& Items = Export.GetSizeItems();
        for (size_t i = 0; i < Items.size(); ++i) {
            const bool Wanted = Args.Sizes.empty() || std::find(Args.Sizes.begin(), Args.Sizes.end(),
                                                                Items[i].Size) != Args.Sizes.end();
            Export.SetSizeChecked(int(i), Wanted);
        }
        Export.SetOutName(Args.Out);
        if (!Args.Name.empty()) Export.SetName(Args.Name);
        Export.SetMargin(Args.Margin);
        Export.SetTransparent(!Args.Background);
        if (Args.Background) Export.SetBackground(*Args.Background);
        Export.SetSharpen(Args.Sharpen);
        return true;
    });
}

int Icon(const TCliArguments& Args)
{
    int SaveDialogRuns = 0;
    AnswerDialogs(Args, SaveDialogRuns);
    if (Args.Preset) AnswerExport(Args, SaveDialogRuns);
    // The box that shows the filter index is dismissed at once.
    SetShowMessageRunner([](const std::string&, const std::string&) {});
    StartProgram();
    // As if the program had started with this method checked: no preview is made here.
    TMenuItem* Methods[] = {FormMain->miMethod1, FormMain->miMethod2, FormMain->miMethod3};
    Methods[int(Args.Method)]->SetChecked(true);
    OpenPicture();
    // A left drag through the picture's own mouse events; the release makes the preview.
    TImage* Image = FormMain->ImageSrc;
    Step([&] { Image->MouseDown(mbLeft, ssLeft, Args.X0, Args.Y0); });
    Step([&] { Image->MouseMove(ssLeft, Args.X1, Args.Y1); });
    Step([&] { Image->MouseUp(mbLeft, 0, Args.X1, Args.Y1); });
    // File > Save, the multi-size icon's item or the icon set export, as from the menu.
    TMenuItem* SaveItem = Args.Preset          ? FormMain->miExportIconSet
                          : Args.Sizes.empty() ? FormMain->miSave
                                               : FormMain->miSaveSizes;
    if (!Args.Preset && !Args.Sizes.empty()) FormMain->IconSizes = Args.Sizes;
    Step([] { FormMain->miFile->Click(); });
    Step([SaveItem] { SaveItem->Click(); });
    if (!Failed && SaveDialogRuns == 0) {
        // Save stayed disabled: the drag made no preview.
        std::fputs("zintaro-cli: no preview was made, nothing to save\n", stderr);
        Failed = true;
    }
    return EndProgram();
}

}  // namespace

int main(int argc, char** argv)
{
    UseLanguage(LanguageOfEnvironment());
    TCliArguments Args;
    try {
        Args = ParseCliArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& E) {
        std::fprintf(stderr, "zintaro-cli: %s\n%s", E.what(), CliUsage);
        return 2;
    }
    switch (Args.Command) {
        case TCliCommand::Help:
            std::fputs(CliUsage, stdout);
            return 0;
        case TCliCommand::Convert:
            return Convert(Args);
        case TCliCommand::Icon:
            return Icon(Args);
    }
    return 2;
}
