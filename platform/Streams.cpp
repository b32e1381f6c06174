// Streams: the abstract stream's exact-size helpers, file streams over POSIX descriptors and
// growable memory streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Classes.h"

namespace zintaro {

// ---- TStream ----

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    // Read may come back short at the end of the data; here anything but the full Count is an
    // error. A Count of 0 succeeds without calling Read.
    if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count)) throw EReadError(Tr(SReadError));
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count)) throw EWriteError(Tr(SWriteError));
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count)
{
    // Zero means the whole source from its beginning, so Source is rewound; any other Count copies
    // from where Source stands.
    if (Count == 0) {
        Source->SetPosition(0);
        Count = Source->GetSize();
    }
    const int64_t total = Count;
    // The buffer holds at most 65536 bytes: a Count of 150000 goes in pieces of 65536, 65536 and
    // 18928.
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(Count, 1 << 16)));
    while (Count > 0) {
        int64_t n = std::min<int64_t>(Count, int64_t(buffer.size()));
        Source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        Count -= n;
    }
    return total;
}

int64_t TStream::GetSize()
{
    // The size is found by seeking to the end, so the old position must be noted first and
    // restored afterwards.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError(Tr("このストリームのサイズは変更できません"));
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName)
{
    if (Mode == fmCreate) {
        // O_TRUNC empties an existing file at once; O_CLOEXEC keeps the descriptor out of programs
        // this process starts.
        FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0) throw EFCreateError(FormatS(Tr(SFCreateError), FileName));
        return;
    }
    // The two low bits of Mode choose the access; its other bits are not looked at here.
    int access = O_RDONLY;
    if ((Mode & 3) == fmOpenWrite) access = O_WRONLY;
    if ((Mode & 3) == fmOpenReadWrite) access = O_RDWR;
    // Only regular files: a directory opens read-only on POSIX but is no file to read from,
    // and a pipe or device would block the open, or a read, for as long as it likes. Opened
    // without blocking so that a pipe with no writer is seen at once; a regular file that
    // another holds a lease on refuses that, and is opened again waiting for the lease to end.
    FHandle = ::open(FileName.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (FHandle < 0 && errno == EWOULDBLOCK) FHandle = ::open(FileName.c_str(), access | O_CLOEXEC);
    if (FHandle >= 0) {
        struct stat st;
        // The check is made on the open descriptor, not the name, so it concerns the very file
        // that will be read. O_NONBLOCK was only for the open and is removed again.
        if (::fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode) ||
            ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK) != 0) {
            ::close(FHandle);
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // here and -1 leads to the common error below.
            FHandle = -1;
        }
    }
    if (FHandle < 0) throw EFOpenError(FormatS(Tr(SFOpenError), FileName));
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(Buffer);
    // One read may deliver less than asked, so it is repeated until Count is reached; a signal's
    // interruption is retried. End of file and errors both end the loop with the bytes got so far,
    // which ReadBuffer turns into an exception.
    while (done < Count) {
        ssize_t n = ::read(FHandle, p + done, size_t(std::min<int64_t>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count)
{
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(Buffer);
    while (done < Count) {
        ssize_t n = ::write(FHandle, p + done, size_t(std::min<int64_t>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(FHandle, off_t(Offset), whence);
    if (pos < 0) throw EStreamError(Tr("ストリームの位置を変更できません"));
    return int64_t(pos);
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0 || ::ftruncate(FHandle, off_t(NewSize)) != 0) throw EStreamError(Tr(SWriteError));
    // ftruncate leaves the file position alone; left past the new end, the next write would open a
    // gap there.
    if (GetPosition() > NewSize) Seek(NewSize, soBeginning);
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // A seek may have put FPosition past FSize, and the unsigned subtraction below would then wrap
    // around.
    if (Count <= 0 || FPosition >= FSize) return 0;
    size_t n = size_t(std::min<uint64_t>(uint64_t(Count), FSize - FPosition));
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return int64_t(n);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0) return 0;
    // Checked before the sum, which could otherwise wrap to a small end. The 0 returned makes
    // WriteBuffer raise its error.
    if (uint64_t(Count) > std::numeric_limits<size_t>::max() - FPosition) return 0;
    size_t end = FPosition + size_t(Count);
    // FData.size() is the room, FSize the bytes in use. With both at 100, writing 10 bytes at
    // position 100 gives end 110, room 150 and FSize 110.
    if (end > FData.size()) {
        try {
            // Geometric growth keeps many small writes linear.
            FData.resize(std::max(end, FData.size() + FData.size() / 2));
        } catch (const std::bad_alloc&) {
            // No member has changed yet, so the stream keeps its contents and position.
            return 0;
        }
    }
    // A write after a seek past the end leaves a gap that reads as zeros.
    if (FPosition > FSize) std::fill(FData.begin() + FSize, FData.begin() + FPosition, 0);
    std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
    FPosition = end;
    FSize = std::max(FSize, end);
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? int64_t(FPosition) : int64_t(FSize);
    // base is not negative, so only a positive Offset can overflow, and that is tested without
    // forming the sum. Positions past the end are allowed; Write fills the gap.
    if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0)
        throw EStreamError(Tr("ストリームの位置を変更できません"));
    FPosition = size_t(base + Offset);
    return int64_t(FPosition);
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0) throw EStreamError(Tr("ストリームのサイズが不正です"));
    try {
        FData.resize(size_t(NewSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(Tr(SOutOfMemory));
    }
    // Bytes that become part of the stream must read as zeros, whatever the room past the old
    // FSize held.
    if (size_t(NewSize) > FSize) std::fill(FData.begin() + FSize, FData.begin() + NewSize, 0);
    FSize = size_t(NewSize);
    FPosition = std::min(FPosition, FSize);
}

void TMemoryStream::Clear()
{
    FData.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    FData.shrink_to_fit();
    FSize = FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream)
{
    // Takes the whole of Stream wherever it stood, replacing the old contents. The size is set
    // first because ReadBuffer writes straight into FData.
    Stream->SetPosition(0);
    int64_t size = Stream->GetSize();
    SetSize(size);
    if (size != 0) Stream->ReadBuffer(FData.data(), size);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TMemoryStream::SaveToStream(TStream* Stream)
{
    // Writes everything from the first byte, regardless of FPosition, which stays where it was.
    if (FSize != 0) Stream->WriteBuffer(FData.data(), int64_t(FSize));
}

void TMemoryStream::SaveToFile(const std::string& FileName)
{
    TFileStream file(FileName, fmCreate);
    SaveToStream(&file);
}

}  // namespace zintaro
