#include "Program.h"

#include <mutex>

#include "GLDPNG.h"
#include "Graphics.h"
#include "Main.h"
#include "NkDIB.h"

namespace zintaro {

void RegisterPictureClasses()
{
    // Like unit initialisation: once per process, however many forms are made.
    static std::once_flag Done;
    std::call_once(Done, [] {
        TPicture::RegisterBuiltins();
        InitializeNkDIB();
        RegisterGLDPNG();
    });
}

int RunProgram()
{
    RegisterPictureClasses();
    Application->Initialize();
    Application->SetTitle("Zintaro");
    Application->CreateForm(FormMain);
    Application->Run();
    Application->FreeComponent(FormMain);
    FormMain = nullptr;
    return 0;
}

}  // namespace zintaro
