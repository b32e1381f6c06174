// zintaro-cli: drives the main window's own Open command without a display and writes the
// opened picture as a BMP file.
#include "Main.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "AtomicFile.h"
#include "Program.h"

using namespace zintaro;

namespace {

constexpr const char* Usage =
    "usage: zintaro-cli convert IN OUT\n"
    "  Opens IN (png, jpg, jpeg, bmp, ...) as File > Open does and writes it to OUT as a BMP file.\n";

int Convert(const std::string& In, const std::string& Out)
{
    RegisterPictureClasses();
    Application->Initialize();
    Application->SetTitle("Zintaro");
    bool Failed = false;
    Application->SetErrorBoxRunner([&Failed](const std::string&, const std::string& Text) {
        std::fprintf(stderr, "%s\n", Text.c_str());
        Failed = true;
    });
    TOpenDialog::SetRunner([&In](TOpenDialog& Dialog) {
        Dialog.FileName = In;
        return true;
    });
    Application->CreateForm(FormMain);
    // As from the menu: opening the File menu clicks it, then Open is chosen.
    Application->RunHandler([] { FormMain->miFile->Click(); });
    Application->RunHandler([] { FormMain->miOpen->Click(); });
    if (!Failed)
        Application->RunHandler([&Out] {
            TBitmap* Bitmap = FormMain->ImageSrc->GetPicture()->GetBitmap();
            WriteFileAtomically(Out, [Bitmap](const std::string& Work) { Bitmap->SaveToFile(Work); });
        });
    const int Status = Failed ? 1 : 0;
    Application->FreeComponent(FormMain);
    FormMain = nullptr;
    return Status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "convert") != 0) {
        std::fputs(Usage, stderr);
        return 2;
    }
    return Convert(argv[2], argv[3]);
}
