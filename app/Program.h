// Program start.
#pragma once

namespace zintaro {

// Registers the picture classes with the picture loader, in the order the units start;
// later calls do nothing.
void RegisterPictureClasses();
// Registers the picture classes, sets the title, creates FormMain and runs the message loop
// until the main window closes. Returns the exit status.
int RunProgram();

}  // namespace zintaro
