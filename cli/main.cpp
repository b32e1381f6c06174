// zintaro-cli: drives the main window's own Open command without a display and writes the
// opened picture as a BMP file.
#include "Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Program.h"

using namespace zintaro;

namespace {

constexpr const char* Usage =
    "usage: zintaro-cli convert IN OUT\n"
    "  Opens IN (png, jpg, jpeg, bmp, ...) as File > Open does and writes it to OUT as a BMP file.\n";

// Writes the bitmap beside OUT under a temporary name and renames it into place, so a
// failure never leaves a partial OUT. Returns an empty string or the error message.
std::string WriteAtomically(TBitmap* Bitmap, const std::string& Out)
{
    std::string Temp = Out + ".XXXXXX";
    int Fd = mkstemp(Temp.data());
    if (Fd < 0) return FormatS(SFCreateError, Out);
    // mkstemp makes the file private; give it the permissions a new file would get.
    mode_t Mask = umask(0);
    umask(Mask);
    fchmod(Fd, 0666 & ~Mask);
    close(Fd);
    try {
        Bitmap->SaveToFile(Temp);
    } catch (const std::exception& E) {
        std::remove(Temp.c_str());
        return E.what();
    }
    if (std::rename(Temp.c_str(), Out.c_str()) != 0) {
        std::string Message = FormatS(SFCreateError, Out) + ": " + std::strerror(errno);
        std::remove(Temp.c_str());
        return Message;
    }
    return "";
}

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
    int Status = 0;
    if (Failed) {
        Status = 1;
    } else {
        std::string Error = WriteAtomically(FormMain->ImageSrc->GetPicture()->GetBitmap(), Out);
        if (!Error.empty()) {
            std::fprintf(stderr, "%s\n", Error.c_str());
            Status = 1;
        }
    }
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
