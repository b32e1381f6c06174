#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "SysUtils.h"

namespace zintaro {

namespace {

std::string DirName(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos) return ".";
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string BaseName(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The name a write through Path really lands on: symbolic links followed, dangling ones
// too (writing through them creates their target).
std::string FollowLinks(const std::string& FileName)
{
    std::string Path = FileName;
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat St;
        if (::lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Path;
        std::string Target(size_t(St.st_size > 0 ? St.st_size : 4095) + 1, '\0');
        const ssize_t N = ::readlink(Path.c_str(), Target.data(), Target.size());
        if (N < 0 || size_t(N) >= Target.size()) break;
        Target.resize(size_t(N));
        Path = Target.front() == '/' ? Target : DirName(Path) + "/" + Target;
    }
    throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
}

// A file descriptor closed on every way out.
struct TFd {
    int Fd = -1;
    explicit TFd(int F) : Fd(F) {}
    ~TFd()
    {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

// A new empty file named after Target in Folder (a hidden name, long names shortened to leave
// room for the suffix), removed again unless kept.
struct TWorkFile {
    std::string Name;
    TWorkFile() = default;
    // False when the folder takes no new file.
    bool Create(const std::string& Folder, const std::string& Target)
    {
        std::string Work = Folder + "/." + BaseName(Target).substr(0, 200) + ".XXXXXX";
        const int Fd = ::mkostemp(Work.data(), O_CLOEXEC);
        if (Fd < 0) return false;
        ::close(Fd);
        Name = Work;
        return true;
    }
    ~TWorkFile()
    {
        if (!Name.empty()) ::unlink(Name.c_str());
    }
    TWorkFile(const TWorkFile&) = delete;
    TWorkFile& operator=(const TWorkFile&) = delete;
    void Keep() { Name.clear(); }
};

// The folder for the files an in-place write needs: the system's folder for temporary files.
std::string TempFolder()
{
    const char* Tmp = std::getenv("TMPDIR");
    return Tmp && *Tmp ? Tmp : "/tmp";
}

void SyncFile(const std::string& Path)
{
    TFd F(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (F.Fd < 0 || ::fsync(F.Fd) != 0) throw EWriteError(Tr(SWriteError));
}

// Copies everything From holds over To from its start and cuts To to that length; false on
// any failure (To may then hold part of it).
bool CopyOver(int From, int To)
{
    std::vector<char> Buffer(1 << 16);
    off_t At = 0;
    for (;;) {
        const ssize_t N = ::pread(From, Buffer.data(), Buffer.size(), At);
        if (N < 0) return false;
        if (N == 0) break;
        for (ssize_t Done = 0; Done < N;) {
            const ssize_t W = ::pwrite(To, Buffer.data() + Done, size_t(N - Done), At + Done);
            if (W <= 0) return false;
            Done += W;
        }
        At += N;
    }
    return ::ftruncate(To, At) == 0 && ::fsync(To) == 0;
}

// Writes the new content of Target, ready whole in NewContent, into Target itself, so that
// the file keeps its owner, group, links and place. A copy of the old content is kept aside
// until the write is done and put back if the write fails.
void WriteInPlace(const std::string& FileName, const std::string& Target, const std::string& NewContent)
{
    TFd New(::open(NewContent.c_str(), O_RDONLY | O_CLOEXEC));
    // A file its user may write but not read has no content to keep a copy of.
    TFd Old(::open(Target.c_str(), O_RDWR | O_CLOEXEC));
    const bool Readable = Old.Fd >= 0;
    if (!Readable) Old.Fd = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC);
    if (New.Fd < 0 || Old.Fd < 0) throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
    TWorkFile Copy;
    TFd Saved(Readable && Copy.Create(DirName(NewContent), Target)
                  ? ::open(Copy.Name.c_str(), O_RDWR | O_CLOEXEC)
                  : -1);
    if (Readable && (Saved.Fd < 0 || !CopyOver(Old.Fd, Saved.Fd)))
        throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
    if (!CopyOver(New.Fd, Old.Fd)) {
        // The old content back; should even that fail, its copy stays for the user.
        if (Readable && !CopyOver(Saved.Fd, Old.Fd)) Copy.Keep();
        throw EWriteError(Tr(SWriteError));
    }
}

}  // namespace

void WriteFileAtomically(const std::string& FileName,
                         const std::function<void(const std::string& WorkName)>& Write)
{
    const std::string Target = FollowLinks(FileName);
    struct stat Old;
    const bool Exists = ::stat(Target.c_str(), &Old) == 0;
    if (Exists && !S_ISREG(Old.st_mode)) {
        Write(FileName);
        return;
    }
    // A file the user may not write stays as it is, as it would under a direct write; the
    // rename would replace it regardless.
    if (Exists && ::faccessat(AT_FDCWD, Target.c_str(), W_OK, AT_EACCESS) != 0)
        throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
    // The new content is written whole to a new file in the same folder, so that the rename
    // stays on one file system; where the folder takes no new file, beside the temporary files
    // for an in-place write.
    TWorkFile Work;
    const bool InFolder = Work.Create(DirName(Target), Target);
    if (!InFolder && (!Exists || !Work.Create(TempFolder(), Target)))
        throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
    try {
        Write(Work.Name);
    } catch (const EFCreateError&) {
        throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
    }
    SyncFile(Work.Name);
    if (!Exists) {
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        if (::chmod(Work.Name.c_str(), 0666 & ~Mask) != 0 || ::rename(Work.Name.c_str(), Target.c_str()) != 0)
            throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
        Work.Keep();
        return;
    }
    // The new file takes the old one's place only where it can be the same to its users: the
    // same owner and group (set here where this user may), the same permissions (after the
    // owner, which clears set-user bits), and no other name linking to the old one. Else, and
    // where the folder refuses the rename (one whose sticky bit keeps others' files), the new
    // content is written into the old file.
    struct stat Made;
    const bool Replace = InFolder && Old.st_nlink == 1 && ::stat(Work.Name.c_str(), &Made) == 0 &&
                         ((Made.st_uid == Old.st_uid && Made.st_gid == Old.st_gid) ||
                          ::chown(Work.Name.c_str(), Old.st_uid, Old.st_gid) == 0) &&
                         ::chmod(Work.Name.c_str(), Old.st_mode & 07777) == 0 &&
                         ::rename(Work.Name.c_str(), Target.c_str()) == 0;
    if (Replace) {
        Work.Keep();
        return;
    }
    WriteInPlace(FileName, Target, Work.Name);
}

}  // namespace zintaro
