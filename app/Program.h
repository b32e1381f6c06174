// Program start.
#pragma once

#include <string>
#include <vector>

namespace zintaro {

// Registers the picture classes with the picture loader, in the order the units start;
// later calls do nothing.
void RegisterPictureClasses();
// Registers the picture classes, sets the title, creates FormMain and runs the message loop
// until the main window closes; a FileName given opens once the window is shown, as File >
// Open opens the chosen file (failures in the error box). Returns the exit status.
int RunProgram(const std::string& FileName = "");

// Reads the program's arguments (without its own name): none, or one picture to open, "--"
// before a name that begins with "-". Returns -1 to go on, with FileName set or empty;
// otherwise the program ends with the returned status: 0 after printing the usage for
// "--help", 2 after printing it with the reason for anything else.
int ReadCommandLine(const std::vector<std::string>& Args, std::string& FileName);

}  // namespace zintaro
