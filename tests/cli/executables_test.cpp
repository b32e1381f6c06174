// What the built executables carry: their version block, read back as the About box reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Icon.h"
#include "ShellApi.h"
#include "VersionInfo.h"

using namespace zintaro;

namespace {

// Checks the built programs from outside, by opening their files. The version test goes through
// the list Executables gives, and the icon test compares the window program's large icon with an
// .ico the command-line program writes while the test runs. The window program joins the list, and
// the icon test exists, only when ZINTARO_GUI is defined.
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
        // The joined text has at least three dots whatever the parts hold, so a project version
        // such as 1.2.3 could not pass here.
        EXPECT_EQ(Info.GetMajorVersion() + "." + Info.GetMinorVersion() + "." + Info.GetReleaseNumber() +
                      "." + Info.GetBuildNumber(),
                  ZINTARO_PROJECT_VERSION)
            << File;
    }
}

#ifdef ZINTARO_GUI
// The window's executable carries the icon zintaro-cli makes of the picture kept for it.
TEST(Executables, TheWindowCarriesTheIconZintaroMakes)
{
    SHFILEINFO Info;
    ASSERT_NE(SHGetFileInfo(ZINTARO_GUI, 0, Info, SHGFI_ICON | SHGFI_LARGEICON), 0u);
    const std::string Made = ::testing::TempDir() + "zintaro_executables_test.ico";
    // The single quotes keep paths with spaces as one argument each in the shell.
    const std::string Command = std::string("'") + ZINTARO_CLI + "' icon '" + ZINTARO_ICON_PICTURE + "' '" +
                                Made + "' --select 0,0,256,256";
    ASSERT_EQ(std::system(Command.c_str()), 0);
    TMemoryStream Expected;
    Expected.LoadFromFile(Made);
    // The bytes are in Expected by now, so the file goes before a check can fail and leave it
    // behind.
    std::remove(Made.c_str());
    const auto* Bytes = static_cast<const uint8_t*>(Expected.GetMemory());
    EXPECT_EQ(*GetIconData(Info.hIcon), std::vector<uint8_t>(Bytes, Bytes + Expected.GetSize()));
    TIcon Icon;
    Icon.SetHandle(Info.hIcon);
    EXPECT_EQ(Icon.GetWidth(), 32);
    EXPECT_EQ(Icon.GetHeight(), 32);

    // The command-line program carries none.
    EXPECT_EQ(SHGetFileInfo(ZINTARO_CLI, 0, Info, SHGFI_ICON), 0u);
}
#endif

}  // namespace
