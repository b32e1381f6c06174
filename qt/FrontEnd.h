// Puts the Qt views behind the platform: the error box, the message box, the file
// dialogs and the message loop that shows the main form.
#pragma once

namespace zintaro {

// Call once the QApplication exists (font substitutions need it).
void InstallFrontEnd();

}  // namespace zintaro
