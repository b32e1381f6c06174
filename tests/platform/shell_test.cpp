/*
 * Tests the shell functions for file icons and for opening a name with another program. The icon
 * test builds an ELF file with icon data in a section, fetches it as a handle and passes that to a
 * picture's icon, which then owns it. The launch test puts a script named xdg-open first in PATH
 * and compares the arguments it logs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ElfBuilder.h"
#include "Graphics.h"
#include "IcoBuilder.h"
#include "Icon.h"
#include "ShellApi.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

// A file that cannot be opened gives an empty string, so a missing log shows as a mismatch.
std::string ReadAll(const std::string& Path)
{
    std::stringstream S;
    S << std::ifstream(Path).rdbuf();
    return S.str();
}

TEST(ShellApi, IconOfAnExecutableBecomesAnIconPicture)
{
    TempDir Dir;
    const std::vector<uint8_t> Ico = icotest::Ico32(10, 20, 30);
    const std::vector<uint8_t> Elf = elftest::Build({{IconSectionName, Ico}});
    std::ofstream(Dir.File("exe"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Elf.data()), Elf.size());

    SHFILEINFO Info;
    ASSERT_NE(SHGetFileInfo(Dir.File("exe"), 0, Info, SHGFI_ICON | SHGFI_LARGEICON), 0u);
    ASSERT_NE(Info.hIcon, 0u);
    ASSERT_NE(GetIconData(Info.hIcon), nullptr);
    EXPECT_EQ(*GetIconData(Info.hIcon), Ico);
    {
        TPicture Picture;
        // The picture holds a bitmap first, so GetIcon has to replace it with an icon.
        Picture.GetBitmap()->SetSize(5, 5);
        Picture.GetIcon()->SetHandle(Info.hIcon);
        ASSERT_EQ(Picture.GetGraphic()->ClassName(), "TIcon");
        EXPECT_EQ(Picture.GetWidth(), 32);
        TBitmap Shown;
        Shown.Assign(Picture.GetGraphic());
        // TColor keeps red in the low byte: red 30, green 20, blue 10 make 0x0A141E. Pixel (31, 0)
        // is the right end of the top row.
        EXPECT_EQ(Shown.GetCanvas()->GetPixel(31, 0), TColor(30 | 20 << 8 | 10 << 16));
    }
    // The picture destroyed the handle it took over.
    EXPECT_EQ(GetIconData(Info.hIcon), nullptr);

    // No icon: no handle, and the picture given none is empty.
    for (const std::string& Name : {std::string("/proc/self/exe"), Dir.File("missing")}) {
        EXPECT_EQ(SHGetFileInfo(Name, 0, Info, SHGFI_ICON), 0u) << Name;
        // Info still carries the earlier handle on the first pass, so a failed call must reset it
        // to 0.
        EXPECT_EQ(Info.hIcon, 0u) << Name;
    }
    TIcon Empty;
    Empty.SetHandle(0);
    EXPECT_TRUE(Empty.GetEmpty());
}

TEST(ShellApi, DamagedIconDataIsAnErrorAndLeavesAnEmptyIcon)
{
    // The first word is not 0, as an icon directory requires. The error is expected from
    // SetHandle, not when the handle is made.
    const uint8_t Junk[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    const HICON Handle = CreateIconFromIcoData(Junk, sizeof Junk);
    TIcon Icon;
    EXPECT_THROW(Icon.SetHandle(Handle), EInvalidGraphic);
    EXPECT_TRUE(Icon.GetEmpty());
    // The icon holds on to the handle even though its data could not be read.
    EXPECT_EQ(Icon.GetHandle(), Handle);
}

// The default opener is xdg-open from PATH, given the name as its only argument: a stand-in
// records what it received.
TEST(ShellApi, ShellExecuteStartsXdgOpenWithTheNameAsItsOneArgument)
{
    TempDir Dir;
    const std::string Opener = Dir.File("xdg-open"), Log = Dir.File("log");
    // The script writes to a .tmp file and renames it, so the log appears only when complete; the
    // wait below checks just for its existence.
    std::ofstream(Opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " << Log
                          << ".tmp\nmv " << Log << ".tmp " << Log << "\n";
    chmod(Opener.c_str(), 0755);
    const char* OldPath = getenv("PATH");
    // Copied because setenv may invalidate the pointer from getenv.
    const std::string Saved = OldPath ? OldPath : "";
    setenv("PATH", (Dir.Path.string() + ":/usr/bin:/bin").c_str(), 1);

    // Brackets enclose each argument, so a name split at spaces would show as several pairs. The
    // leading ./ keeps --help from being read as an option.
    const std::pair<std::string, std::string> Cases[] = {
        {"https://example.org/a?b=1&c=2;d", "[https://example.org/a?b=1&c=2;d]"},
        {"a file with 'quotes' $(and) `more`", "[a file with 'quotes' $(and) `more`]"},
        {"--help", "[./--help]"},
    };
    for (const auto& [File, Expected] : Cases) {
        // Otherwise the previous case's log would end the wait at once.
        std::filesystem::remove(Log);
        EXPECT_GT(ShellExecute(0, "", File, "", "", SW_SHOWNORMAL), 32u) << File;
        // The opener runs on its own; wait for its record.
        for (int i = 0; i < 500 && !std::filesystem::exists(Log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // After 500 waits of 10 ms, about 5 seconds, a log still missing fails here.
        EXPECT_EQ(ReadAll(Log), Expected);
    }
    // Verbs other than open are not offered; without an opener nothing starts.
    EXPECT_LE(ShellExecute(0, "print", "x", "", "", SW_SHOWNORMAL), 32u);
    setenv("PATH", Dir.File("nothing-here").c_str(), 1);
    EXPECT_LE(ShellExecute(0, "", "https://example.org/", "", "", SW_SHOWNORMAL), 32u);
    setenv("PATH", Saved.c_str(), 1);
}

}  // namespace
