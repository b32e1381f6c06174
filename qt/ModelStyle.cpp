/*
 * Turns model fonts and colours into Qt values.
 */
#include "ModelStyle.h"

#include <cstdlib>

namespace zintaro {

QFont FontOf(const TFont& Font)
{
    QFont F(QString::fromStdString(Font.Name));
    // Height -12 gives 12; 0 gives 1, since Qt rejects pixel sizes below 1.
    F.setPixelSize(std::max(std::abs(Font.Height), 1));
    F.setBold(Font.Style & fsBold);
    F.setItalic(Font.Style & fsItalic);
    F.setUnderline(Font.Style & fsUnderline);
    F.setStrikeOut(Font.Style & fsStrikeOut);
    return F;
}

QColor ColorOf(TColor Color)
{
    const COLORREF C = ColorToRGB(Color);
    // 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
}

}  // namespace zintaro
