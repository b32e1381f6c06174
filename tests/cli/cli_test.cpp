#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLDPNG.h"
#include "Graphics.h"

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

struct Result {
    int Status;
    std::string Err;
};

std::string Quote(const std::string& S)
{
    std::string Q = "'";
    for (char C : S) Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Q + "'";
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TPicture::RegisterBuiltins();
        Dir = fs::temp_directory_path() / ("zintaro_cli_" + std::to_string(getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    Result Run(const std::vector<std::string>& Args)
    {
        std::string Cmd = Quote(ZINTARO_CLI);
        for (const std::string& A : Args) Cmd += " " + Quote(A);
        std::string ErrFile = (Dir / "stderr.txt").string();
        int Raw = std::system((Cmd + " >/dev/null 2>" + Quote(ErrFile)).c_str());
        std::stringstream Err;
        Err << std::ifstream(ErrFile).rdbuf();
        fs::remove(ErrFile);
        return Result{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, Err.str()};
    }
    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }
    // Files in Dir other than the given ones (no temporaries left behind).
    std::vector<std::string> Leftovers(const std::vector<std::string>& Known)
    {
        std::vector<std::string> Extra;
        for (const auto& E : fs::directory_iterator(Dir)) {
            std::string Name = E.path().filename().string();
            if (std::find(Known.begin(), Known.end(), Name) == Known.end()) Extra.push_back(Name);
        }
        return Extra;
    }

    fs::path Dir;
};

TEST_F(CliTest, ConvertWritesTheOpenedPictureAsBmp)
{
    TBitmap Source;
    Source.SetPixelFormat(pf24bit);
    Source.SetSize(13, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            Source.GetCanvas()->SetPixel(x, y, TColor(x * 19 | (y * 27) << 8 | 0x400000));
    Source.SaveToFile(PathOf("in.bmp"));
    {
        std::ofstream(PathOf("out.bmp")) << "old contents";
    }  // replaced

    Result R = Run({"convert", PathOf("in.bmp"), PathOf("out.bmp")});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    TBitmap Out;
    Out.LoadFromFile(PathOf("out.bmp"));
    ASSERT_EQ(Out.GetWidth(), 13);
    ASSERT_EQ(Out.GetHeight(), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(Out.GetCanvas()->GetPixel(x, y), Source.GetCanvas()->GetPixel(x, y));
    EXPECT_TRUE(Leftovers({"in.bmp", "out.bmp"}).empty());
}

TEST_F(CliTest, FailuresReportTheMessageAndLeaveNoOutput)
{
    {
        std::ofstream(PathOf("in.xyz")) << "x";
    }
    TBitmap Small;
    Small.SetSize(2, 2);
    Small.SaveToFile(PathOf("ok.bmp"));
    struct Case {
        std::string In, Out, Message;
    };
    const Case Cases[] = {
        {PathOf("in.xyz"), PathOf("out.bmp"), "拡張子 .xyz の画像形式は処理できません\n"},
        {PathOf("none.png"), PathOf("out.bmp"), "ファイル " + PathOf("none.png") + " は開けません\n"},
        {PathOf("ok.bmp"), PathOf("no/such/dir/out.bmp"),
         "ファイル " + PathOf("no/such/dir/out.bmp") + " を作成できません\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.In + " -> " + C.Out);
        Result R = Run({"convert", C.In, C.Out});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, C.Message);
        EXPECT_FALSE(fs::exists(C.Out));
        EXPECT_TRUE(Leftovers({"in.xyz", "ok.bmp"}).empty());
    }
}

TEST_F(CliTest, BadArgumentsPrintUsage)
{
    for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
             {}, {"convert", "a.bmp"}, {"shrink", "a.bmp", "b.bmp"}, {"convert", "a", "b", "c"}}) {
        Result R = Run(Args);
        EXPECT_EQ(R.Status, 2);
        EXPECT_NE(R.Err.find("usage: zintaro-cli convert IN OUT"), std::string::npos);
    }
}

TEST_F(CliTest, ConvertOpensPngPicturesInAnyLetterCase)
{
    const std::string Suite = ZINTARO_PNGSUITE;
    TGLDPNG Reference;
    Reference.LoadFromFile(Suite + "/basn2c08.png");
    for (const char* Name : {"in.png", "in.PNG"}) {
        SCOPED_TRACE(Name);
        fs::copy_file(Suite + "/basn2c08.png", PathOf(Name), fs::copy_options::overwrite_existing);
        Result R = Run({"convert", PathOf(Name), PathOf("out.bmp")});
        EXPECT_EQ(R.Status, 0) << R.Err;
        TBitmap Out;
        Out.LoadFromFile(PathOf("out.bmp"));
        ASSERT_EQ(Out.GetWidth(), 32);
        ASSERT_EQ(Out.GetHeight(), 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(Out.GetCanvas()->GetPixel(x, y),
                          Reference.GetBitmap()->GetCanvas()->GetPixel(x, y));
        fs::remove(PathOf(Name));
    }
    fs::copy_file(Suite + "/xd3n2c08.png", PathOf("bad.png"));
    Result R = Run({"convert", PathOf("bad.png"), PathOf("bad.bmp")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Read Header(PNG): Error BitDepth\n");
    EXPECT_FALSE(fs::exists(PathOf("bad.bmp")));
}

}  // namespace
