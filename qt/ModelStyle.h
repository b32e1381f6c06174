// The models' fonts and colours as Qt's.
#pragma once

#include <QColor>
#include <QFont>

#include "Controls.h"

namespace zintaro {

// Negative heights are character heights in pixels, positive ones cell heights (taken as
// pixels too).
QFont FontOf(const TFont& Font);
// System colours resolve to the platform's values.
QColor ColorOf(TColor Color);

}  // namespace zintaro
