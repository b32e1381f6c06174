// What the built executables carry: their version block, read back as the About box reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VersionInfo.h"

using namespace zintaro;

namespace {

std::vector<std::string> Executables()
{
    std::vector<std::string> Files{ZINTARO_CLI};
#ifdef ZINTARO_GUI
    Files.push_back(ZINTARO_GUI);
#endif
    return Files;
}

TEST(Executables, CarryTheProjectVersion)
{
    for (const std::string& File : Executables()) {
        TVersionInfo Info(File);
        EXPECT_EQ(Info.GetProductName(), "Zintaro") << File;
        EXPECT_NE(Info.GetLegalCopyright(), "") << File;
        EXPECT_EQ(Info.GetFileVersion(), ZINTARO_PROJECT_VERSION) << File;
        EXPECT_EQ(Info.GetMajorVersion() + "." + Info.GetMinorVersion() + "." + Info.GetReleaseNumber() +
                      "." + Info.GetBuildNumber(),
                  ZINTARO_PROJECT_VERSION)
            << File;
    }
}

}  // namespace
