// The file dialog models shown as Qt's own (non-native) file dialog.
#pragma once

#include <QStringList>

#include "Dialogs.h"

class QWidget;

namespace zintaro {

// "description|pattern;pattern" entries as Qt name filters "description (pattern pattern)".
QStringList FilterToNameFilters(const std::string& Filter);

// Runs Dialog modally over Parent; on confirmation stores the file name and the 1-based
// index of the selected filter. The places bar becomes the sidebar; a picture dialog gets
// a preview pane.
bool RunFileDialog(TOpenDialog& Dialog, QWidget* Parent);

}  // namespace zintaro
