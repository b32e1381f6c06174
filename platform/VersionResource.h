// Version resources: a tree of named values that the build places in the executable's
// ".zintaro.version" section, and the calls that read it back from a named file.
//
// Layout of a node (little-endian, every part aligned to 4 bytes from the block's start):
//   uint16 wLength       bytes of the whole node with its children
//   uint16 wValueLength  bytes of the value (texts: UTF-8 code units with the closing zero)
//   uint16 wType         0 binary value, 1 text value
//   key                  UTF-8, zero-terminated
//   value, then the children
// The root is "VS_VERSION_INFO"; under it "StringFileInfo" holds one table per translation
// (key: language and code page as 8 hexadecimal digits) of text values, and
// "VarFileInfo\Translation" holds the translations as pairs of 16-bit words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"

namespace zintaro {

inline constexpr const char* VersionSectionName = ".zintaro.version";

// A version block with one translation and its strings, in the order given.
// Raises EConvertError if a node would pass the 16-bit length.
std::vector<uint8_t> MakeVersionResource(uint16_t Language, uint16_t CodePage,
                                         const std::vector<std::pair<std::string, std::string>>& Strings);

// The version block of the ELF file in Stream, checked to be a whole block ("VS_VERSION_INFO"
// root no longer than the section), or empty when the file has none or is damaged. Only the
// stream's read errors are raised.
std::vector<uint8_t> ReadVersionResource(TStream& Stream);

// Bytes a version block of FileName needs, 0 when the file has none or cannot be read.
// Handle is set to 0 (it exists for the call's shape).
uint32_t GetFileVersionInfoSize(const std::string& FileName, uint32_t& Handle);
// Copies the version block of FileName into Data; false if there is none or Len is too small.
bool GetFileVersionInfo(const std::string& FileName, uint32_t Handle, uint32_t Len, void* Data);
// Finds the value at SubBlock ("\" for the root, "\VarFileInfo\Translation",
// "\StringFileInfo\041103A4\ProductName"; keys compare without regard to ASCII case) in a block
// filled by GetFileVersionInfo. Buffer points into Block; Len is the value's wValueLength.
// False if the path does not exist or the tree on the way is malformed.
bool VerQueryValue(const void* Block, const std::string& SubBlock, const void*& Buffer, uint32_t& Len);

}  // namespace zintaro
