// The files of a text/uri-list.
#include "UriList.h"

#include <string_view>

namespace zintaro {

namespace {

int HexDigit(char C)
{
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// The local file a file URI names, or "" for any other URI or a malformed one.
std::string LocalFileOf(const std::string& Uri)
{
    constexpr std::string_view Scheme = "file://";
    if (Uri.size() <= Scheme.size() || Uri.compare(0, Scheme.size(), Scheme) != 0) return "";
    const size_t Path = Uri.find('/', Scheme.size());
    if (Path == std::string::npos) return "";
    const std::string Host = Uri.substr(Scheme.size(), Path - Scheme.size());
    if (!Host.empty() && Host != "localhost") return "";
    std::string Name;
    for (size_t i = Path; i < Uri.size(); ++i) {
        // A NUL byte would end the name where the system reads it: another file than named.
        if (Uri[i] == '\0') return "";
        if (Uri[i] != '%') {
            Name += Uri[i];
            continue;
        }
        const int High = i + 2 < Uri.size() ? HexDigit(Uri[i + 1]) : -1;
        const int Low = High >= 0 ? HexDigit(Uri[i + 2]) : -1;
        if (Low < 0 || (High == 0 && Low == 0)) return "";
        Name += char(High * 16 + Low);
        i += 2;
    }
    return Name;
}

}  // namespace

std::vector<std::string> LocalFilesOfUriList(const std::vector<uint8_t>& List)
{
    std::vector<std::string> Files;
    std::string Line;
    for (size_t i = 0; i <= List.size(); ++i) {
        if (i < List.size() && List[i] != '\n' && List[i] != '\r') {
            Line += char(List[i]);
            continue;
        }
        if (!Line.empty() && Line[0] != '#')
            if (std::string File = LocalFileOf(Line); !File.empty()) Files.push_back(File);
        Line.clear();
    }
    return Files;
}

}  // namespace zintaro
