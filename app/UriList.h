// The files of a text/uri-list, as file managers put them on the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zintaro {

// The local files a text/uri-list names: one URI a line ("file:///path" or
// "file://localhost/path", %XX escapes decoded), lines of "#" comments skipped, any other
// URI and any malformed one (an escape cut short, or one of a NUL byte) left out.
std::vector<std::string> LocalFilesOfUriList(const std::vector<uint8_t>& List);

}  // namespace zintaro
