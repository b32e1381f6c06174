#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
    throw EFCreateError(FormatS(SFCreateError, FileName));
}

void SyncFile(const std::string& Path)
{
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool Synced = Fd >= 0 && ::fsync(Fd) == 0;
    if (Fd >= 0) ::close(Fd);
    if (!Synced) throw EWriteError(SWriteError);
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
        throw EFCreateError(FormatS(SFCreateError, FileName));
    // A hidden name in the same folder, so the final rename stays on one file system; long
    // names are shortened to leave room for the suffix.
    std::string Work = DirName(Target) + "/." + BaseName(Target).substr(0, 200) + ".XXXXXX";
    const int Fd = ::mkostemp(Work.data(), O_CLOEXEC);
    if (Fd < 0) {
        // A folder that takes no new names while its file may be written: the file is
        // written in place, as a direct write would.
        if (Exists && (errno == EACCES || errno == EPERM)) {
            Write(FileName);
            return;
        }
        throw EFCreateError(FormatS(SFCreateError, FileName));
    }
    ::close(Fd);
    mode_t Mode;
    if (Exists) {
        Mode = Old.st_mode & 07777;
    } else {
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }
    try {
        // The new file stays the owner's to write and read back until it is on disk; it
        // takes its final permissions (read-only ones too) just before the rename.
        try {
            Write(Work);
        } catch (const EFCreateError&) {
            throw EFCreateError(FormatS(SFCreateError, FileName));
        }
        SyncFile(Work);
        if (::chmod(Work.c_str(), Mode) != 0 || ::rename(Work.c_str(), Target.c_str()) != 0)
            throw EFCreateError(FormatS(SFCreateError, FileName));
    } catch (...) {
        ::unlink(Work.c_str());
        throw;
    }
}

}  // namespace zintaro
