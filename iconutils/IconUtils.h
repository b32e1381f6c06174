// Icon files (.ico) of one image, written from a DIB.
#pragma once

#include <string>

#include "NkDIB.h"

namespace zintaro {

// Writes DIB as an icon file holding exactly this image, every pixel opaque (the AND mask
// is all zero). Run-length encoded DIBs are decoded and the palette is set to the size the
// icon's bit count asks for, so DIB changes on the way. An existing file is replaced.
void SaveIconFile(TNkDIB* DIB, const std::string& FileName);

}  // namespace zintaro
