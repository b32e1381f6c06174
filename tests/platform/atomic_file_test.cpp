// Writing files atomically: what was there survives a failed write, links and permissions
// are kept, and nothing is left behind.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
                                         throw EWriteError(Tr(SWriteError));
                                     }),
                 EWriteError);
    EXPECT_EQ(Contents(dir.File("keep.ico")), "what the user had");
    EXPECT_EQ(Entries(dir), 1u);

    EXPECT_THROW(WriteFileAtomically(dir.File("none.ico"),
                                     [](const std::string&) { throw EWriteError(Tr(SWriteError)); }),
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

// Runs Checks in a child process as a user without a superuser's rights over files: the
// test's own user, or nobody (also in the groups Groups) when the tests run as root. Checks
// returns whether all held.
void AsPlainUser(const std::function<bool()>& Checks, const std::vector<gid_t>& Groups = {})
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgroups(Groups.size(), Groups.data()) != 0 || ::setgid(65534) != 0 ||
                                     ::setuid(65534) != 0))
                std::_Exit(2);
            std::_Exit(Checks() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

bool Held(bool Ok, const char* What)
{
    if (!Ok) std::cerr << "failed: " << What << "\n";
    return Ok;
}

bool RefusedAs(const std::string& Name, const std::function<void()>& Save)
{
    try {
        Save();
    } catch (const EFCreateError& e) {
        return Held(std::string(e.what()) == "ファイル " + Name + " を作成できません",
                    "the name in the message");
    }
    return Held(false, "an error");
}

TEST(WriteFileAtomically, KeepsTheRightsOfTheFileAndItsFolder)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path.c_str(), 0777), 0);
    AsPlainUser([&] {
        bool Ok = true;
        // A read-only file is refused under its own name and stays as it was.
        const std::string ReadOnly = dir.File("read-only.ico");
        Put(ReadOnly, "kept");
        ::chmod(ReadOnly.c_str(), 0444);
        Ok &= RefusedAs(ReadOnly, [&] { WriteFileAtomically(ReadOnly, Writing("new")); });
        Ok &= Held(Contents(ReadOnly) == "kept" && ModeOf(ReadOnly) == 0444, "the read-only file kept");

        // A file its owner may write but not read is replaced and keeps its permissions.
        const std::string WriteOnly = dir.File("write-only.ico");
        Put(WriteOnly, "old");
        ::chmod(WriteOnly.c_str(), 0200);
        WriteFileAtomically(WriteOnly, Writing("new"));
        Ok &= Held(ModeOf(WriteOnly) == 0200, "the write-only permissions");
        ::chmod(WriteOnly.c_str(), 0600);
        Ok &= Held(Contents(WriteOnly) == "new", "the write-only file replaced");

        // In a folder that takes no new files a file that may be written is written in
        // place; a new one cannot be made there.
        const fs::path Locked = dir.Path / "locked";
        fs::create_directory(Locked);
        Put((Locked / "open.ico").string(), "old");
        ::chmod(Locked.c_str(), 0555);
        WriteFileAtomically((Locked / "open.ico").string(), Writing("new"));
        Ok &=
            Held(Contents((Locked / "open.ico").string()) == "new", "the file in the locked folder written");
        const std::string New = (Locked / "new.ico").string();
        Ok &= RefusedAs(New, [&] { WriteFileAtomically(New, Writing("new")); });
        ::chmod(Locked.c_str(), 0755);
        Ok &= Held(Entries(dir) == 3u, "no remains");
        return Ok;
    });
}

TEST(WriteFileAtomically, WritesThroughEveryHardLinkOfTheFile)
{
    TempDir dir;
    Put(dir.File("one.ico"), "old content, longer than the new");
    fs::create_hard_link(dir.Path / "one.ico", dir.Path / "two.ico");
    WriteFileAtomically(dir.File("one.ico"), Writing("new"));
    EXPECT_EQ(Contents(dir.File("one.ico")), "new");
    EXPECT_EQ(Contents(dir.File("two.ico")), "new");
    EXPECT_EQ(fs::hard_link_count(dir.Path / "one.ico"), 2u);
    EXPECT_EQ(Entries(dir), 2u);
}

// Owner, group and permissions of a file.
struct TOwner {
    uid_t Uid;
    gid_t Gid;
    mode_t Mode;
    bool operator==(const TOwner&) const = default;
};

TOwner OwnerOf(const std::string& Path)
{
    struct stat st {};
    ::stat(Path.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A file of Text with the given owner, group and permissions.
void PutOwned(const std::string& Path, const std::string& Text, TOwner Owner)
{
    Put(Path, Text);
    ASSERT_EQ(::chown(Path.c_str(), Owner.Uid, Owner.Gid), 0);
    ASSERT_EQ(::chmod(Path.c_str(), Owner.Mode), 0);
}

TEST(WriteFileAtomically, KeepsOwnerAndGroupAndWritesWhereOnlyAWriteIsAllowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users are made only as root";
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534, Users = 100;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path.c_str(), 0777), 0);
    const fs::path Sticky = dir.Path / "sticky";
    fs::create_directory(Sticky);
    ASSERT_EQ(::chmod(Sticky.c_str(), 01777), 0);

    // Root saving another user's file: the new file is given the old one's owner and group.
    const TOwner NobodysFile{Nobody, NoGroup, 0640};
    PutOwned(dir.File("nobodys.ico"), "old", NobodysFile);
    WriteFileAtomically(dir.File("nobodys.ico"), Writing("new"));
    EXPECT_EQ(Contents(dir.File("nobodys.ico")), "new");
    EXPECT_EQ(OwnerOf(dir.File("nobodys.ico")), NobodysFile);

    const TOwner OwnFileOtherGroup{Nobody, Users, 0664}, RootsFile{0, 0, 0666};
    PutOwned(dir.File("own.ico"), "old", OwnFileOtherGroup);
    PutOwned(dir.File("roots.ico"), "old content, longer than the new", RootsFile);
    PutOwned((Sticky / "roots.ico").string(), "old", RootsFile);
    // A plain user, also in the group users.
    AsPlainUser(
        [&] {
            bool Ok = true;
            // Its own file of a group it is in: the new file is given that group.
            WriteFileAtomically(dir.File("own.ico"), Writing("new"));
            Ok &= Held(Contents(dir.File("own.ico")) == "new", "its own file written");
            Ok &= Held(OwnerOf(dir.File("own.ico")) == OwnFileOtherGroup, "its own file's group kept");
            // Another user's file it may write: a new file could not be given that owner, so
            // the file is written in place, once the new content is whole.
            try {
                WriteFileAtomically(dir.File("roots.ico"), [](const std::string& Work) {
                    Writing("half")(Work);
                    throw EWriteError(Tr(SWriteError));
                });
            } catch (const EWriteError&) {
            }
            Ok &= Held(Contents(dir.File("roots.ico")) == "old content, longer than the new",
                       "another's file kept when the write fails");
            WriteFileAtomically(dir.File("roots.ico"), Writing("new"));
            Ok &= Held(Contents(dir.File("roots.ico")) == "new", "another's file written");
            Ok &= Held(OwnerOf(dir.File("roots.ico")) == RootsFile, "another's file's owner kept");
            // In a sticky folder, where another's file may be written but not replaced.
            WriteFileAtomically((Sticky / "roots.ico").string(), Writing("new"));
            Ok &= Held(Contents((Sticky / "roots.ico").string()) == "new",
                       "the file in the sticky folder written");
            Ok &= Held(OwnerOf((Sticky / "roots.ico").string()) == RootsFile, "its owner kept");
            return Ok;
        },
        {Users});
    EXPECT_EQ(Entries(dir), 4u);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(Sticky), fs::directory_iterator())), 1u);
}

TEST(WriteFileAtomically, WritesDevicesDirectly)
{
    std::string written;
    WriteFileAtomically("/dev/null", [&](const std::string& Work) { written = Work; });
    EXPECT_EQ(written, "/dev/null");
}

}  // namespace
