#include "ShellApi.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Classes.h"
#include "ExeSections.h"

extern char** environ;

namespace zintaro {

namespace {

// An icon file of a few sizes is far below this.
constexpr uint64_t MaxIconBytes = 4 << 20;
constexpr uintptr_t Started = 42;

TShellExecuteRunner ShellRunner;

// The full name of Program found along PATH, or empty.
std::string FindInPath(const std::string& Program)
{
    const char* Path = std::getenv("PATH");
    std::string Dirs = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
    size_t From = 0;
    while (From <= Dirs.size()) {
        size_t To = Dirs.find(':', From);
        if (To == std::string::npos) To = Dirs.size();
        std::string Dir = Dirs.substr(From, To - From);
        std::string Full = (Dir.empty() ? std::string(".") : Dir) + "/" + Program;
        if (access(Full.c_str(), X_OK) == 0) return Full;
        From = To + 1;
    }
    return {};
}

// Starts Program with one argument and does not wait for it: an intermediate child starts it
// and ends at once, so it is nobody's child to reap. Only async-signal-safe calls between fork
// and exec; descriptors other than the standard ones are not handed on.
bool StartDetached(const std::string& Program, const std::string& Argument)
{
    std::string Prog = Program, Arg = Argument;
    char* Argv[] = {Prog.data(), Arg.data(), nullptr};
    const pid_t Child = fork();
    if (Child < 0) return false;
    if (Child == 0) {
        const pid_t Grandchild = fork();
        if (Grandchild == 0) {
            syscall(SYS_close_range, 3u, ~0u, 0u);
            execve(Argv[0], Argv, environ);
            _exit(127);
        }
        _exit(Grandchild < 0 ? 1 : 0);
    }
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

}  // namespace

uintptr_t SHGetFileInfo(const std::string& Path, uint32_t, SHFILEINFO& Info, uint32_t Flags)
{
    Info = SHFILEINFO{};
    if (!(Flags & SHGFI_ICON)) return 0;
    try {
        TFileStream Stream(Path, fmOpenRead);
        const std::vector<uint8_t> Icon = ReadElfSection(Stream, IconSectionName, MaxIconBytes);
        Info.hIcon = CreateIconFromIcoData(Icon.data(), Icon.size());
    } catch (const Exception&) {
        return 0;
    }
    return Info.hIcon ? 1 : 0;
}

uintptr_t ShellExecute(uintptr_t, const std::string& Operation, const std::string& File, const std::string&,
                       const std::string&, int)
{
    if (!Operation.empty() && Operation != "open") return SE_ERR_NOASSOC;
    if (ShellRunner) return ShellRunner(Operation, File) ? Started : SE_ERR_NOASSOC;
    const std::string Opener = FindInPath("xdg-open");
    if (Opener.empty()) return SE_ERR_NOASSOC;
    // A name that begins with "-" would be read as an option.
    const std::string Argument = !File.empty() && File[0] == '-' ? "./" + File : File;
    return StartDetached(Opener, Argument) ? Started : SE_ERR_NOASSOC;
}

void SetShellExecuteRunner(TShellExecuteRunner Runner)
{
    ShellRunner = std::move(Runner);
}

}  // namespace zintaro
