#include "Program.h"

#include "Graphics.h"
#include "Main.h"

namespace zintaro {

void RegisterPictureClasses()
{
    TPicture::RegisterBuiltins();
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
