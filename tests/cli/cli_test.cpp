#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/BmpBuilder.h"
#include "GLDPNG.h"
#include "Graphics.h"
#include "NkDIB.h"

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

struct Result {
    int Status;
    std::string Out, Err;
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

    // Runs zintaro-cli with Args after the shell commands Setup (in the same shell).
    Result Run(const std::vector<std::string>& Args, const std::string& Setup = "")
    {
        std::string Cmd = Setup + Quote(ZINTARO_CLI);
        for (const std::string& A : Args) Cmd += " " + Quote(A);
        const fs::path Streams = Dir.string() + "_streams";
        fs::create_directories(Streams);
        int Raw = std::system(
            (Cmd + " >" + Quote((Streams / "out").string()) + " 2>" + Quote((Streams / "err").string()))
                .c_str());
        std::stringstream Out, Err;
        Out << std::ifstream(Streams / "out").rdbuf();
        Err << std::ifstream(Streams / "err").rdbuf();
        fs::remove_all(Streams);
        return Result{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, Out.str(), Err.str()};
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
    {
        // Run-length data cut before its end code, the header declaring far more of it.
        bmptest::BmpSpec S;
        S.Width = 4, S.Height = 2, S.BitCount = 8, S.Compression = BI_RLE8, S.ClrUsed = 2;
        S.SizeImage = 0x7FFFFFF0;
        S.Colors = bmptest::Table(2);
        S.Pixels = {4, 1, 0, 0, 4, 1};
        std::vector<uint8_t> File = bmptest::Build(S);
        std::ofstream(PathOf("cut.dib"), std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    }
    struct Case {
        std::string In, Out, Message;
    };
    const Case Cases[] = {
        {PathOf("in.xyz"), PathOf("out.bmp"), "拡張子 .xyz の画像形式は処理できません\n"},
        {PathOf("none.png"), PathOf("out.bmp"), "ファイル " + PathOf("none.png") + " は開けません\n"},
        {PathOf("ok.bmp"), PathOf("no/such/dir/out.bmp"),
         "ファイル " + PathOf("no/such/dir/out.bmp") + " を作成できません\n"},
        {PathOf("cut.dib"), PathOf("out.bmp"), "TNkDIB.AssignTo: Invalid Pixel Data\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.In + " -> " + C.Out);
        Result R = Run({"convert", C.In, C.Out});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, C.Message);
        EXPECT_FALSE(fs::exists(C.Out));
        EXPECT_TRUE(Leftovers({"in.xyz", "ok.bmp", "cut.dib"}).empty());
    }
}

TEST_F(CliTest, BadArgumentsPrintTheReasonAndTheUsage)
{
    const std::string In = PathOf("in.bmp"), Out = PathOf("out.ico");
    TBitmap Small;
    Small.SetSize(8, 8);
    Small.SaveToFile(In);
    struct Case {
        std::vector<std::string> Args;
        std::string Reason;
    };
    const Case Cases[] = {
        {{}, "no command given"},
        {{"convert", "a.bmp"}, "convert takes IN and OUT"},
        {{"convert", "a", "b", "c"}, "convert takes IN and OUT"},
        {{"shrink", "a.bmp", "b.bmp"}, "unknown command \"shrink\""},
        {{"icon", In, Out}, "icon needs --select X0,Y0,X1,Y1"},
        {{"icon", In, "--select", "0,0,4,4"}, "icon takes IN and OUT"},
        {{"icon", In, Out, "x", "--select", "0,0,4,4"}, "icon takes IN and OUT"},
        {{"icon", In, Out, "--select"}, "--select needs a value"},
        {{"icon", In, Out, "--select", "0,0,4"},
         "--select takes four whole numbers X0,Y0,X1,Y1, not \"0,0,4\""},
        {{"icon", In, Out, "--select", "0,0,4,4,"},
         "--select takes four whole numbers X0,Y0,X1,Y1, not \"0,0,4,4,\""},
        {{"icon", In, Out, "--select=0,0,4,x4"}, "--select takes four whole numbers X0,Y0,X1,Y1, not \"x4\""},
        {{"icon", In, Out, "--select", "0,,4,4"}, "--select takes four whole numbers X0,Y0,X1,Y1, not \"\""},
        {{"icon", In, Out, "--select", "0,0,4,4.5"},
         "--select takes four whole numbers X0,Y0,X1,Y1, not \"4.5\""},
        {{"icon", In, Out, "--select", "0,0,4,99999999999999999999"},
         "--select takes four whole numbers X0,Y0,X1,Y1, not \"99999999999999999999\""},
        {{"icon", In, Out, "--select", "-500000001,0,4,4"},
         "--select coordinate -500000001 lies outside -500000000..500000000"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--select", "0,0,5,5"}, "--select given twice"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--method", "bicubic"},
         "--method is normal, nearest or average, not \"bicubic\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--format=png"}, "--format is ico or bmp, not \"png\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--size", "16"}, "unknown option --size"},
        {{"convert", In, PathOf("out.gif")},
         "convert writes .png, .bmp or .dib files, not \"" + PathOf("out.gif") + "\""},
        {{"convert", In, PathOf("png")},
         "convert writes .png, .bmp or .dib files, not \"" + PathOf("png") + "\""},
        {{"convert", In, PathOf("out.bmp"), "--png-interlace"}, "--png-interlace applies to a .png OUT only"},
        {{"convert", In, PathOf("out.png"), "--png-filter", "best"},
         "--png-filter is adaptive, none, sub, up, average or paeth, not \"best\""},
        {{"convert", In, PathOf("out.png"), "--png-level=9"},
         "--png-level is store, default, fastest or best, not \"9\""},
        {{"convert", In, PathOf("out.png"), "--png-interlace=1"}, "--png-interlace takes no value"},
        {{"convert", In, PathOf("out.png"), "--png-level"}, "--png-level needs a value"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Reason);
        Result R = Run(C.Args);
        EXPECT_EQ(R.Status, 2);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err.rfind("zintaro-cli: " + C.Reason + "\nusage: zintaro-cli convert IN OUT ", 0), 0u)
            << R.Err;
        EXPECT_NE(R.Err.find("zintaro-cli icon IN OUT --select X0,Y0,X1,Y1"), std::string::npos);
        EXPECT_FALSE(fs::exists(Out));
        EXPECT_FALSE(fs::exists(PathOf("out.png")));
    }
    // --help anywhere prints the usage alone, to standard output.
    for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
             {"--help"}, {"icon", In, Out, "--select", "0,0,4,4", "--help"}, {"convert", "--help"}}) {
        Result R = Run(Args);
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(R.Out.rfind("usage: zintaro-cli convert IN OUT ", 0), 0u) << R.Out;
        EXPECT_FALSE(fs::exists(Out));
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

TEST_F(CliTest, ConvertWritesPngAndDibByTheExtension)
{
    TBitmap Source;
    Source.SetPixelFormat(pf24bit);
    Source.SetSize(29, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 29; ++x)
            Source.GetCanvas()->SetPixel(
                x, y, TColor(((x * 37 + y) & 255) | ((y * 23) ^ x) << 8 | (x * y & 255) << 16));
    Source.SaveToFile(PathOf("in.bmp"));
    auto ExpectSource = [&Source](TGraphic* G) {
        TBitmap Out;
        Out.Assign(G);
        ASSERT_EQ(Out.GetWidth(), 29);
        ASSERT_EQ(Out.GetHeight(), 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 29; ++x)
                ASSERT_EQ(Out.GetCanvas()->GetPixel(x, y), Source.GetCanvas()->GetPixel(x, y));
    };

    // Each PNG setting reaches the encoder: the files differ, the pixels do not.
    struct Case {
        std::vector<std::string> Options;
        uint8_t Interlace;
    } Cases[] = {
        {{}, 0},
        {{"--png-filter", "paeth"}, 0},
        {{"--png-filter=adaptive", "--png-level", "best"}, 0},
        {{"--png-level", "store"}, 0},
        {{"--png-interlace", "--png-filter", "sub", "--png-level", "fastest"}, 1},
    };
    std::set<std::string> Files;
    for (const Case& C : Cases) {
        std::vector<std::string> Args = {"convert", PathOf("in.bmp"), PathOf("out.PNG")};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        Result R = Run(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        std::stringstream Bytes;
        Bytes << std::ifstream(PathOf("out.PNG"), std::ios::binary).rdbuf();
        Files.insert(Bytes.str());
        TGLDPNG Png;
        Png.LoadFromFile(PathOf("out.PNG"));
        EXPECT_EQ(Png.GetInterlace(), C.Interlace);
        ExpectSource(&Png);
    }
    EXPECT_EQ(Files.size(), std::size(Cases));

    Result R = Run({"convert", PathOf("in.bmp"), PathOf("out.dib")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    TNkDIB Dib;
    Dib.LoadFromFile(PathOf("out.dib"));
    ExpectSource(&Dib);
    EXPECT_TRUE(Leftovers({"in.bmp", "out.PNG", "out.dib"}).empty());
}

}  // namespace
