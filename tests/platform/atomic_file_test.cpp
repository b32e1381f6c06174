// Writing files atomically: what was there survives a failed write, links and permissions
// are kept, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AtomicFile.h"
#include "Classes.h"
#include "TempDir.h"

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

std::string Contents(const std::string& Path)
{
    std::stringstream s;
    s << std::ifstream(Path, std::ios::binary).rdbuf();
    return s.str();
}

void Put(const std::string& Path, const std::string& Text)
{
    std::ofstream(Path, std::ios::binary) << Text;
}

// Writes Text through a file stream, as the picture writers do.
auto Writing(const std::string& Text)
{
    return [Text](const std::string& Work) {
        TFileStream f(Work, fmCreate);
        f.WriteBuffer(Text.data(), int64_t(Text.size()));
    };
}

size_t Entries(const TempDir& Dir)
{
    return size_t(std::distance(fs::directory_iterator(Dir.Path), fs::directory_iterator()));
}

mode_t ModeOf(const std::string& Path)
{
    struct stat st;
    return ::stat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WriteFileAtomically, CreatesANewFileWithTheUsualPermissions)
{
    TempDir dir;
    const mode_t mask = ::umask(022);
    WriteFileAtomically(dir.File("new.ico"), Writing("icon"));
    ::umask(mask);
    EXPECT_EQ(Contents(dir.File("new.ico")), "icon");
    EXPECT_EQ(ModeOf(dir.File("new.ico")), 0644u);
    EXPECT_EQ(Entries(dir), 1u);
}

TEST(WriteFileAtomically, ReplacesAnExistingFileKeepingItsPermissions)
{
    TempDir dir;
    Put(dir.File("old.bmp"), "a much longer earlier content");
    ASSERT_EQ(::chmod(dir.File("old.bmp").c_str(), 0604), 0);
    WriteFileAtomically(dir.File("old.bmp"), Writing("new"));
    EXPECT_EQ(Contents(dir.File("old.bmp")), "new");
    EXPECT_EQ(ModeOf(dir.File("old.bmp")), 0604u);
    EXPECT_EQ(Entries(dir), 1u);
}

TEST(WriteFileAtomically, AFailedWriteLeavesTheEarlierFileAndNoRemains)
{
    TempDir dir;
    Put(dir.File("keep.ico"), "what the user had");
    EXPECT_THROW(WriteFileAtomically(dir.File("keep.ico"),
                                     [](const std::string& Work) {
                                         Writing("half")(Work);
                                         throw EWriteError(SWriteError);
                                     }),
                 EWriteError);
    EXPECT_EQ(Contents(dir.File("keep.ico")), "what the user had");
    EXPECT_EQ(Entries(dir), 1u);

    EXPECT_THROW(
        WriteFileAtomically(dir.File("none.ico"), [](const std::string&) { throw EWriteError(SWriteError); }),
        EWriteError);
    EXPECT_FALSE(fs::exists(dir.File("none.ico")));
    EXPECT_EQ(Entries(dir), 1u);
}

TEST(WriteFileAtomically, WritesThroughSymbolicLinksToTheirTargets)
{
    TempDir dir;
    fs::create_directory(dir.Path / "sub");
    Put(dir.File("sub/real.ico"), "old");
    fs::create_symlink("sub/real.ico", dir.Path / "link.ico");
    WriteFileAtomically(dir.File("link.ico"), Writing("through the link"));
    EXPECT_TRUE(fs::is_symlink(dir.Path / "link.ico"));
    EXPECT_EQ(Contents(dir.File("sub/real.ico")), "through the link");

    // A link whose target does not exist yet creates the target.
    fs::create_symlink("real2.ico", dir.Path / "sub/dangling.ico");
    WriteFileAtomically(dir.File("sub/dangling.ico"), Writing("made"));
    EXPECT_TRUE(fs::is_symlink(dir.Path / "sub/dangling.ico"));
    EXPECT_EQ(Contents(dir.File("sub/real2.ico")), "made");
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir.Path / "sub"), fs::directory_iterator())), 3u);
}

TEST(WriteFileAtomically, ReportsANameItCannotCreate)
{
    TempDir dir;
    fs::create_symlink("loop.ico", dir.Path / "loop.ico");
    for (const std::string& name : {dir.File("no/such/dir/x.ico"), dir.File("loop.ico")}) {
        SCOPED_TRACE(name);
        bool called = false;
        try {
            WriteFileAtomically(name, [&](const std::string&) { called = true; });
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "ファイル " + name + " を作成できません");
        }
        EXPECT_FALSE(called);
    }
}

TEST(WriteFileAtomically, WritesDevicesDirectly)
{
    std::string written;
    WriteFileAtomically("/dev/null", [&](const std::string& Work) { written = Work; });
    EXPECT_EQ(written, "/dev/null");
}

}  // namespace
