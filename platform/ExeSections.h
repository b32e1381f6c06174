// Named sections of an executable file: where the build puts the program's version block and
// icon, so that they can be read back from the file by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"

namespace zintaro {

// The bytes of the section Name of the ELF file (32 or 64 bits, little-endian) in Stream;
// empty when the file is no such ELF file, has no such section, the section holds more than
// MaxSize bytes or any offset or size on the way lies outside the file. Only the stream's read
// errors are raised.
std::vector<uint8_t> ReadElfSection(TStream& Stream, const std::string& Name, uint64_t MaxSize);

}  // namespace zintaro
