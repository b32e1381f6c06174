#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "Classes.h"
#include "TempDir.h"

using namespace zintaro;

namespace {

template <class E>
std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const E& e) {
        return e.Message();
    }
    return "(no exception)";
}

}  // namespace

TEST(MemoryStream, WritesReadsSeeksAndZeroFillsGaps)
{
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_EQ(s.GetPosition(), 6);
    s.SetPosition(2);
    char buf[4] = {};
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    // Short read: Read returns what there is, ReadBuffer raises the read error.
    EXPECT_EQ(s.Read(buf, 4), 1);
    s.SetPosition(4);
    EXPECT_EQ(MessageOf<EReadError>([&] { s.ReadBuffer(buf, 3); }), "ストリームの読み込みエラー");
    EXPECT_EQ(s.GetPosition(), 6);

    // Shrinking then writing past the end: the gap reads as zeros, not as old bytes.
    s.SetSize(2);
    s.Seek(2, soEnd);
    s.WriteBuffer("Z", 1);
    ASSERT_EQ(s.GetSize(), 5);
    EXPECT_EQ(std::memcmp(s.GetMemory(), "ab\0\0Z", 5), 0);
    EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
}

TEST(MemoryStream, CopyFromCopiesAllOrAPart)
{
    TMemoryStream src, dst;
    src.WriteBuffer("0123456789", 10);
    EXPECT_EQ(dst.CopyFrom(&src, 0), 10);  // 0: the whole source from its start
    src.SetPosition(3);
    EXPECT_EQ(dst.CopyFrom(&src, 4), 4);
    ASSERT_EQ(dst.GetSize(), 14);
    EXPECT_EQ(std::memcmp(dst.GetMemory(), "01234567893456", 14), 0);
    src.SetPosition(8);
    EXPECT_THROW(dst.CopyFrom(&src, 5), EReadError);
}

TEST(FileStream, CreateWriteReopenRead)
{
    TempDir dir;
    const std::string name = dir.File("a.bin");
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.GetSize(), 11);
        f.SetSize(5);
        EXPECT_EQ(f.GetPosition(), 5);
    }
    TFileStream f(name, fmOpenRead);
    EXPECT_EQ(f.GetSize(), 5);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
    // A read-only stream cannot write.
    EXPECT_EQ(MessageOf<EWriteError>([&] { f.WriteBuffer("x", 1); }), "ストリームへの書き込みエラー");

    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(m.GetSize(), 5);
    m.SaveToFile(dir.File("b.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir.File("b.bin")), 5u);
}

TEST(FileStream, OpenAndCreateFailuresCarryTheFileName)
{
    TempDir dir;
    const std::string missing = dir.File("missing.png");
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }),
              "ファイル " + missing + " は開けません");
    // A directory is not a readable file, nor is a device.
    EXPECT_THROW(TFileStream(dir.Path.string(), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream("/dev/zero", fmOpenRead), EFOpenError);
    const std::string bad = dir.File("no/such/dir/out.bmp");
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(bad, fmCreate); }),
              "ファイル " + bad + " を作成できません");
}

// A pipe with no writer is refused at once, where opening it would wait for a writer (a
// window that opened it would hang). Should the open wait, a writer comes after five seconds
// and the test fails instead of hanging.
TEST(FileStream, APipeIsRefusedWithoutWaiting)
{
    TempDir dir;
    const std::string pipe = dir.File("pipe.png");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto refused = std::async(std::launch::async, [&] {
        try {
            TFileStream f(pipe, fmOpenRead);
        } catch (const EFOpenError&) {
            return true;
        }
        return false;
    });
    if (refused.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the open waited for a writer";
        close(open(pipe.c_str(), O_WRONLY));
    }
    EXPECT_TRUE(refused.get());
}

// A regular file another process holds a write lease on (as a file server does) opens once the
// holder gives the lease up, as a blocking open waits for it; opening without blocking refuses.
TEST(FileStream, ALeasedFileOpensWhenTheLeaseEnds)
{
    TempDir dir;
    const std::string name = dir.File("leased.bmp");
    static int Held = -1;
    Held = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(Held, 0);
    ASSERT_EQ(write(Held, "BM", 2), 2);
    struct sigaction onBreak {
    }, was{};
    onBreak.sa_handler = [](int) { fcntl(Held, F_SETLEASE, F_UNLCK); };
    sigaction(SIGIO, &onBreak, &was);
    if (fcntl(Held, F_SETLEASE, F_WRLCK) != 0) {
        sigaction(SIGIO, &was, nullptr);
        close(Held);
        GTEST_SKIP() << "no leases here";
    }
    const pid_t child = fork();
    if (child == 0) {
        try {
            TFileStream f(name, fmOpenRead);
            _exit(f.GetSize() == 2 ? 0 : 2);
        } catch (const EFOpenError&) {
            _exit(1);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGIO, &was, nullptr);
    close(Held);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: read wrong";
}
