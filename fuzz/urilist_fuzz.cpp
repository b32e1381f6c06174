// The files of a text/uri-list from the clipboard, over arbitrary bytes: every name is an
// absolute path without a NUL byte, and no line gives more than one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<uint8_t> List(Data, Data + Size);
    const std::vector<std::string> Files = zintaro::LocalFilesOfUriList(List);
    const auto Lines =
        size_t(std::count(List.begin(), List.end(), '\n') + std::count(List.begin(), List.end(), '\r')) + 1;
    if (Files.size() > Lines) std::abort();
    for (const std::string& File : Files)
        if (File.empty() || File[0] != '/' || File.find('\0') != std::string::npos) std::abort();
    return 0;
}
