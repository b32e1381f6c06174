// The files of a text/uri-list that a paste opens: only local file URIs, escapes decoded,
// and nothing from a line that is malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UriList.h"

using namespace zintaro;

namespace {

std::vector<uint8_t> BytesOf(const std::string& Text)
{
    return std::vector<uint8_t>(Text.begin(), Text.end());
}

TEST(UriList, LocalFilesAreTakenAndEverythingElseLeftOut)
{
    const std::pair<std::string, std::vector<std::string>> Cases[] = {
        {"", {}},
        {"file:///home/a.png", {"/home/a.png"}},
        {"file://localhost/a.png\r\nfile:///b%20c.jpg\n", {"/a.png", "/b c.jpg"}},
        {"# a comment\nfile:///x%2Fy%25", {"/x/y%"}},
        {"http://host/a.png\nfile://host/a.png\nfile:/a.png\nfile://", {}},
        // Escapes cut short or not hexadecimal, and a NUL byte escaped or not.
        {"file:///a%4\nfile:///a%zz1\nfile:///a%00b\nfile:///ok", {"/ok"}},
        {std::string("file:///a") + '\0' + "b\nfile:///c", {"/c"}},
    };
    for (const auto& [List, Files] : Cases) EXPECT_EQ(LocalFilesOfUriList(BytesOf(List)), Files) << List;
}

}  // namespace
