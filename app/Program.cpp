/*
 * Turns the program's arguments into a file name or an exit status, and runs the main window from
 * creation to release. Picture classes are registered before the form exists, so a picture can be
 * loaded as soon as the message loop runs. The file name is handed over through a posted call, not
 * opened directly.
 */
#include "Program.h"

#include <cstdio>
#include <mutex>

#include "Formats.h"
#include "GLDPNG.h"
#include "Graphics.h"
#include "Main.h"
#include "NkDIB.h"

namespace zintaro {

void RegisterPictureClasses()
{
    // Like unit initialisation: once per process, however many forms are made.
    static std::once_flag Done;
    // If a registration throws, the flag stays unset and the next call runs the whole block again.
    std::call_once(Done, [] {
        TPicture::RegisterBuiltins();
        InitializeNkDIB();
        RegisterGLDPNG();
        RegisterFormatPictures();
    });
}

int RunProgram(const std::string& FileName)
{
    RegisterPictureClasses();
    Application->Initialize();
    Application->SetTitle("Zintaro");
    Application->CreateForm(FormMain);
    if (!FileName.empty()) Application->Post([FileName] { FormMain->OpenPicture(FileName); });
    Application->Run();
    Application->FreeComponent(FormMain);
    FormMain = nullptr;
    return 0;
}

int ReadCommandLine(const std::vector<std::string>& Args, std::string& FileName)
{
    constexpr const char* Usage =
        "usage: zintaro [FILE]\n"
        "  Starts Zintaro; a picture FILE (png, jpg, jpeg, bmp, webp, tif, gif, ...) opens as File > Open "
        "opens it.\n";
    FileName.clear();
    std::vector<std::string> Names;
    // Turned off by the first "--", after which everything is a name: "-- -a.png" opens "-a.png".
    bool Options = true;
    for (const std::string& A : Args) {
        if (Options && A == "--") {
            Options = false;
        } else if (Options && (A == "--help" || A == "-h")) {
            std::fputs(Usage, stdout);
            // A lone "-" is too short to be an option and counts as a file name.
            return 0;
        } else if (Options && A.size() > 1 && A[0] == '-') {
            std::fprintf(stderr, "zintaro: unknown option %s\n%s", A.c_str(), Usage);
            return 2;
        } else {
            Names.push_back(A);
        }
    }
    if (Names.size() > 1) {
        std::fprintf(stderr, "zintaro: one picture at a time\n%s", Usage);
        return 2;
    }
    if (!Names.empty()) FileName = Names[0];
    return -1;
}

}  // namespace zintaro
