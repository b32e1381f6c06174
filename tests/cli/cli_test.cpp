/*
 * Runs zintaro-cli as a separate process and judges it by its exit status, its two output streams
 * and the files it writes. CliTest gives a test its own folder, Run passes the arguments through a
 * shell and collects the result, and Leftovers finds files that should not be there. Pictures are
 * made in the test process or taken from test data; results are read back with the project's
 * classes, byte by byte, or by Python scripts. The tests expect status 0 for success, 1 for a
 * failure during the work and 2 for a bad command line.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/BmpBuilder.h"
#include "GLDPNG.h"
#include "Graphics.h"
#include "HeifImage.h"
#include "NkDIB.h"

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

// Status is the exit status of the shell, which is that of the last command it ran, or -1 when the
// shell itself did not exit normally.
struct Result {
    int Status;
    std::string Out, Err;
};

// Makes one shell word of S, whatever blanks or special characters it holds. A single quote cannot
// stand inside single quotes, so the word is closed, an escaped quote added and the word opened
// again: a'b becomes 'a'\''b'.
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
        // This registers the picture formats in the test process only, for the pictures the tests
        // load and save themselves. The program under test is another process.
        TPicture::RegisterBuiltins();
        // The process id keeps test programs that run at the same time out of each other's
        // folders. Tests within one process share the name, one after the other, which works
        // because TearDown removes the folder.
        Dir = fs::temp_directory_path() / ("zintaro_cli_" + std::to_string(getpid()));
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Runs zintaro-cli with Args after the shell commands Setup (in the same shell).
    Result Run(const std::vector<std::string>& Args, const std::string& Setup = "")
    {
        // The program's own language, whatever the environment running the tests speaks.
        std::string Cmd = "export LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C; " + Setup + Quote(ZINTARO_CLI);
        for (const std::string& A : Args) Cmd += " " + Quote(A);
        // The captured streams go to a folder beside Dir, not inside it; otherwise Leftovers would
        // report them.
        const fs::path Streams = Dir.string() + "_streams";
        fs::create_directories(Streams);
        // The redirections belong to the last command of the line, the program itself. Output of
        // the Setup commands would not be captured.
        int Raw = std::system(
            (Cmd + " >" + Quote((Streams / "out").string()) + " 2>" + Quote((Streams / "err").string()))
                .c_str());
        std::stringstream Out, Err;
        Out << std::ifstream(Streams / "out").rdbuf();
        Err << std::ifstream(Streams / "err").rdbuf();
        fs::remove_all(Streams);
        // std::system returns a wait status, not an exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS turns it back into 2.
        return Result{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, Out.str(), Err.str()};
    }
    std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }
    // Files in Dir other than the given ones (no temporaries left behind).
    std::vector<std::string> Leftovers(const std::vector<std::string>& Known)
    {
        // Looks at the top level of Dir only and compares bare names. A subfolder counts as one
        // entry, and a known name that does not exist is not reported, so tests check separately
        // that their output is there.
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
    // An odd width brings in row padding: 13 pixels of 3 bytes take 39 bytes, which a BMP file
    // fills up to 40. With the steps of 19 and 27 no two pixels have the same colour, so a shifted
    // or swapped row or column shows.
    Source.SetSize(13, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            Source.GetCanvas()->SetPixel(x, y, TColor(x * 19 | (y * 27) << 8 | 0x400000));
    Source.SaveToFile(PathOf("in.bmp"));
    {
        // The braces end the stream's life, and so write the file, before the program runs.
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
        // Read as run-length pairs: 4,1 is four pixels of entry 1, 0,0 ends the row, and 4,1 fills
        // the second row. The closing pair 0,1 is what is left out.
        S.Pixels = {4, 1, 0, 0, 4, 1};
        std::vector<uint8_t> File = bmptest::Build(S);
        std::ofstream(PathOf("cut.dib"), std::ios::binary)
            .write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    }
    {
        // Opens without an error, but holds no picture.
        std::ofstream(PathOf("empty.png"));
    }
    struct Case {
        std::string In, Out, Message;
    };
    const Case Cases[] = {
        {PathOf("in.xyz"), PathOf("out.bmp"), "拡張子 .xyz の画像形式は処理できません\n"},
        {PathOf("empty.png"), PathOf("out.bmp"), "zintaro-cli: the picture is empty, nothing to convert\n"},
        {PathOf("none.png"), PathOf("out.bmp"), "ファイル " + PathOf("none.png") + " は開けません\n"},
        {PathOf("ok.bmp"), PathOf("no/such/dir/out.bmp"),
         "ファイル " + PathOf("no/such/dir/out.bmp") + " を作成できません\n"},
        {PathOf("cut.dib"), PathOf("out.bmp"), "TNkDIB.AssignTo: Invalid Pixel Data\n"},
    };
    // The message is compared with the whole of standard error, so an extra warning fails the case
    // as well. The output file must be missing after each case, which also keeps one case from
    // leaving a file for the next.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.In + " -> " + C.Out);
        Result R = Run({"convert", C.In, C.Out});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, C.Message);
        EXPECT_FALSE(fs::exists(C.Out));
        EXPECT_TRUE(Leftovers({"in.xyz", "ok.bmp", "cut.dib", "empty.png"}).empty());
    }
}

// On an English desktop the messages, the platform's included, are English; the usage is
// English everywhere.
TEST_F(CliTest, SpeaksEnglishWhereTheEnvironmentAsksForIt)
{
    const std::string Missing = PathOf("none.png");
    // The second setup has German in LANG and names English only as the second choice in LANGUAGE,
    // and the messages must still be English.
    for (const std::string Setup :
         {"export LANG=en_US.UTF-8; ", "export LANGUAGE=fr:en LANG=de_DE.UTF-8; "}) {
        SCOPED_TRACE(Setup);
        Result R = Run({"convert", Missing, PathOf("out.bmp")}, Setup);
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, "Cannot open file " + Missing + "\n");
        R = Run({"convert", PathOf("in.xyz"), PathOf("out.bmp")}, Setup);
        EXPECT_EQ(R.Err, "Unknown picture file extension (.xyz)\n");
    }
    // With LC_ALL=C the LANGUAGE list has no effect, as in gettext, so the message comes in the
    // program's own language.
    Result R = Run({"convert", Missing, PathOf("out.bmp")}, "export LANGUAGE=en LC_ALL=C; ");
    EXPECT_EQ(R.Err, "ファイル " + Missing + " は開けません\n");
    const Result English = Run({"--help"}, "export LANG=en_US.UTF-8; ");
    EXPECT_EQ(English.Status, 0);
    EXPECT_EQ(English.Out, Run({"--help"}).Out);
    EXPECT_NE(English.Out.find("usage: zintaro-cli"), std::string::npos);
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
    // Names such as a.bmp do not exist, yet the status is 2: the arguments are judged before a
    // file is opened. The --select message quotes the whole value when the number of fields is
    // wrong ("0,0,4" has three, "0,0,4,4," has five) and only the bad field when there are four
    // ("0,,4,4" gives an empty one). The allowed sizes depend on the preset: 20 is refused for a
    // plain icon but listed for windows.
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
        {{"icon", In, Out, "--select", "0,0,4,4", "--sizes", "16,20"},
         "--sizes takes sizes out of 16, 24, 32, 48, 64 and 256, not \"16,20\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--sizes", "16,"},
         "--sizes takes sizes out of 16, 24, 32, 48, 64 and 256, not \"16,\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--sizes", "32,16,32"}, "--sizes names 32 twice"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--format", "bmp", "--sizes", "16"},
         "--sizes writes an icon; it takes no --format bmp"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "ios"},
         "--preset is windows, web, macos, linux or custom, not \"ios\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "windows", "--format", "ico"},
         "--preset writes an icon set; it takes no --format"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "windows", "--sizes", "16,22"},
         "--sizes takes sizes out of 16, 20, 24, 32, 40, 48, 64 and 256, not \"16,22\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "custom", "--sizes", "8,1025"},
         "--sizes takes sizes out of 8 to 1024, not \"8,1025\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "custom"}, "--preset custom needs --sizes"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "linux", "--name", "a/b"},
         "--name takes a file name without a folder, not \"a/b\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "web", "--margin", "26"},
         "--margin takes a whole percentage from 0 to 25, not \"26\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "web", "--background", "#12345"},
         "--background is transparent or a colour #RRGGBB, not \"#12345\""},
        {{"icon", In, Out, "--select", "0,0,4,4", "--preset", "web", "--sharpen=yes"},
         "--sharpen takes no value"},
        {{"icon", In, Out, "--select", "0,0,4,4", "--margin", "5"}, "--margin applies to --preset only"},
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
        // rfind with start position 0 can match only at the very beginning, so this tests for a
        // prefix: the reason must come first, directly followed by the usage.
        EXPECT_EQ(R.Err.rfind("zintaro-cli: " + C.Reason + "\nusage: zintaro-cli convert IN OUT ", 0), 0u)
            << R.Err;
        EXPECT_NE(R.Err.find("zintaro-cli icon IN OUT --select X0,Y0,X1,Y1"), std::string::npos);
        EXPECT_FALSE(fs::exists(Out));
        // Out covers the icon cases; this covers the convert cases that name a .png file.
        EXPECT_FALSE(fs::exists(PathOf("out.png")));
    }
    // --help anywhere prints the usage alone, to standard output.
    for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
             {"--help"}, {"icon", In, Out, "--select", "0,0,4,4", "--help"}, {"convert", "--help"}}) {
        // The last of these lacks IN and OUT, which would be status 2 by itself. --help goes
        // before such checks and gives status 0.
        Result R = Run(Args);
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(R.Out.rfind("usage: zintaro-cli convert IN OUT ", 0), 0u) << R.Out;
        EXPECT_FALSE(fs::exists(Out));
    }
}

// A 64x64 picture of four solid 32x32 quadrants.
constexpr TColor Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, Yellow = 0x00FFFF;

// Writes the picture for the tests that look at direction and position: since each quadrant has
// its own colour, a mirrored, turned or shifted result can be told apart. A TColor holds red in
// its lowest byte, so Red is 0x0000FF and Blue 0xFF0000.
void WriteQuadrants(const std::string& Path)
{
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            B.GetCanvas()->SetPixel(x, y, y < 32 ? (x < 32 ? Red : Green) : (x < 32 ? Blue : Yellow));
    B.SaveToFile(Path);
}

using TPixels = std::vector<TColor>;  // 32x32, top row first

// The pixels of a one-image 32x32, 8-bit icon file: colour table entry of each index.
TPixels IconPixels(const std::string& Path)
{
    std::ifstream F(Path, std::ios::binary);
    const std::vector<uint8_t> B{std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
    // The start of an icon file, in little-endian pairs: reserved 0, type 1 for icons, one image.
    // Then come the width and height of that image, one byte each.
    const uint8_t Lead[] = {0, 0, 1, 0, 1, 0, 32, 32};
    // The size is fixed by the layout: 6 bytes of header, 16 of directory entry, 40 of bitmap
    // header, 1024 of colour table, 1024 of pixels and 128 of mask (32 rows of 4 bytes) make 2238.
    // Anything else gives an empty result, which the callers' size checks turn into a failure.
    if (B.size() != 2238 || !std::equal(std::begin(Lead), std::end(Lead), B.begin())) return {};
    const size_t Palette = 6 + 16 + 40, Rows = Palette + 4 * 256;
    TPixels P;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Rows are stored bottom up, so y = 0 reads the row 31 * 32 = 992 bytes after Rows.
            // The byte found there is an index; its table entry is four bytes long in the order
            // blue, green, red, unused.
            const uint8_t* Q = &B[Palette + 4 * B[Rows + 32 * (31 - y) + x]];
            P.push_back(TColor(Q[2] | Q[1] << 8 | Q[0] << 16));
        }
    return P;
}

// The pixels of an 8-bit 32x32 BMP file.
TPixels BitmapPixels(const std::string& Path)
{
    TBitmap B;
    B.LoadFromFile(Path);
    // Another size or pixel format gives an empty result, so a file that merely loads does not
    // pass ExpectQuarters.
    if (B.GetWidth() != 32 || B.GetHeight() != 32 || B.GetPixelFormat() != pf8bit) return {};
    TPixels P;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) P.push_back(B.GetCanvas()->GetPixel(x, y));
    return P;
}

TEST_F(CliTest, EveryPresetIsReadByOtherProgramsAsABoxShrinkOfTheSquare)
{
    // A smooth picture (so that resampling differences stay small), 300 x 200; the square of
    // 200 at (150, 50) reaches 50 pixels past its right and bottom edges.
    TBitmap Picture;
    Picture.SetPixelFormat(pf24bit);
    Picture.SetSize(300, 200);
    for (int y = 0; y < 200; ++y) {
        // A 24-bit row holds blue, green and red in that order. All three stay within a byte: x =
        // 299 and y = 199 give 255, and the red term runs from 128 - 49 = 79 to 128 + 74 = 202.
        auto* Row = static_cast<uint8_t*>(Picture.ScanLine(y));
        for (int x = 0; x < 300; ++x)
            Row[3 * x] = uint8_t(x * 255 / 299), Row[3 * x + 1] = uint8_t(y * 255 / 199),
                    Row[3 * x + 2] = uint8_t(128 + (x - y) / 4);
    }
    TGLDPNG Png;
    Png.Assign(&Picture);
    Png.SaveToFile(PathOf("pic.png"));
    struct TCase {
        const char* Preset;
        std::string Out;
        std::vector<std::string> More;
    };
    const TCase Cases[] = {
        {"windows", PathOf("pic.ico"), {}},
        {"windows", PathOf("small.ico"), {"--sizes", "16,20,24,32,40,48,64"}},
        {"web", PathOf("site"), {}},
        {"macos", PathOf("pic.icns"), {}},
        {"linux", PathOf("hicolor"), {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Out);
        std::vector<std::string> Args{"icon",           PathOf("pic.png"), C.Out,   "--select",
                                      "150,50,350,250", "--preset",        C.Preset};
        Args.insert(Args.end(), C.More.begin(), C.More.end());
        const Result R = Run(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        // The script gets the same square as left, top and side: 150,50,350,250 is 150 50 200. It
        // also gets the source picture, so that it can work out the expected images independently
        // of the program. The macro is a string literal and joins the text beside it.
        std::string Cmd = "/usr/bin/python3 " ZINTARO_READ_ICON_SETS " " + Quote(PathOf("pic.png")) +
                          " 150 50 200 " + C.Preset + " " + Quote(C.Out);
        // More holds the option name and then its value, so More[1] is the bare list of sizes.
        if (!C.More.empty()) Cmd += " " + C.More[1];
        const int Status = std::system((Cmd + " >/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(Status));
        // 127 is the shell's status for a command it cannot find, and 77 is taken as the script's
        // sign that a tool is missing. The skip leaves the whole test, so the remaining cases and
        // the check for leftovers do not run either.
        if (WEXITSTATUS(Status) == 77 || WEXITSTATUS(Status) == 127)
            GTEST_SKIP() << "Pillow, gdk-pixbuf, icotool or icns2png not installed";
        EXPECT_EQ(WEXITSTATUS(Status), 0);
    }
    EXPECT_TRUE(Leftovers({"pic.png", "pic.ico", "small.ico", "site", "pic.icns", "hicolor"}).empty());
}

TEST_F(CliTest, IconWithSizesWritesTheMultiSizeIconOthersRead)
{
    // 64x64 with alpha rising from 0 on the left; the square is the whole picture.
    TBitmap Colour, Mask;
    Colour.SetPixelFormat(pf24bit);
    Colour.SetSize(64, 64);
    Mask.SetPixelFormat(pf8bit);
    Mask.SetSize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            Colour.GetCanvas()->SetPixel(x, y, TColor(x * 3 | (y * 4) << 8 | ((x + y) % 256) << 16));
            // The mask runs opposite to alpha: column 10 holds 255 - 40 = 215 here and is expected
            // back as alpha 40 below.
            static_cast<uint8_t*>(Mask.ScanLine(y))[x] = uint8_t(255 - 4 * x);
        }
    TGLDPNG Png;
    Png.Assign(&Colour);
    Png.SetAlpha(true);
    Png.SetExtAlphaBitmap(&Mask);
    Png.SaveToFile(PathOf("in.png"));
    Result R =
        Run({"icon", PathOf("in.png"), PathOf("out.ico"), "--select", "0,0,64,64", "--sizes", "64,16,256"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // This has to come before the reader script, which puts its .list and .rgba files beside the
    // icon.
    EXPECT_TRUE(Leftovers({"in.png", "out.ico"}).empty());

    const std::string Path = PathOf("out.ico");
    const int Status = std::system(("/usr/bin/python3 " ZINTARO_READ_SIZES " " + Quote(Path)).c_str());
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 77 || WEXITSTATUS(Status) == 127)
        GTEST_SKIP() << "icotool or Pillow not installed";
    ASSERT_EQ(WEXITSTATUS(Status), 0);
    std::stringstream List;
    List << std::ifstream(Path + ".list").rdbuf();
    // One line for each image with width, height and bits per pixel. The order is that of --sizes,
    // 64,16,256, not sorted by size.
    EXPECT_EQ(List.str(), "64 64 32\n16 16 32\n256 256 32\n");
    std::ifstream F(Path + ".64.rgba", std::ios::binary);
    std::vector<uint8_t> Rgba{std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
    ASSERT_EQ(Rgba.size(), 64u * 64 * 4);
    // At the square's own size every pixel is the picture's, alpha included.
    for (int y = 0; y < 64; ++y)
        for (int x = 1; x < 64; ++x) {
            // Column 0 is left out of the loop: its alpha is 0, and the colour of a fully
            // transparent pixel is not compared. Four bytes a pixel, so x = 1, y = 0 starts at
            // byte 4.
            const uint8_t* P = &Rgba[(size_t(y) * 64 + x) * 4];
            ASSERT_EQ(TColor(P[0] | P[1] << 8 | P[2] << 16), Colour.GetCanvas()->GetPixel(x, y))
                << x << "," << y;
            ASSERT_EQ(P[3], 4 * x) << x << "," << y;
        }
}

// Pixels as Pillow reads them from an icon, after icotool has listed and extracted it;
// nullopt when either is missing.
std::optional<TPixels> PillowIconPixels(const std::string& Path)
{
    const int Status = std::system(("/usr/bin/python3 " ZINTARO_READ_ICONS " " + Quote(Path)).c_str());
    // A missing tool must stay distinct from a bad icon: nullopt lets the caller leave out the
    // comparison, while the empty vector returned on other errors makes it fail.
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) == 77 || WEXITSTATUS(Status) == 127) return std::nullopt;
    if (WEXITSTATUS(Status) != 0) return TPixels{};
    std::ifstream F(Path + ".ppm", std::ios::binary);
    std::string Magic;
    int W = 0, H = 0, Max = 0;
    F >> Magic >> W >> H >> Max;
    // Exactly one whitespace byte separates the header of a PPM file from its pixels. Reading it
    // with >> could also swallow pixel bytes that happen to look like blanks.
    F.get();
    TPixels P;
    // F is tested on each pass, so a truncated file ends the loop early and is turned into an
    // empty result at the end.
    for (int i = 0; F && i < W * H; ++i) {
        uint8_t Rgb[3];
        F.read(reinterpret_cast<char*>(Rgb), 3);
        P.push_back(TColor(Rgb[0] | Rgb[1] << 8 | Rgb[2] << 16));
    }
    // Removed here so that the caller's check for leftovers sees only what the program wrote.
    fs::remove(Path + ".ppm");
    fs::remove(Path + ".list");
    return W == 32 && H == 32 && F ? P : TPixels{};
}

// Each 16x16 quarter of the preview is solid in the given colour (top left, top right, bottom
// left, bottom right). The pixels along the quarters' edges are left out: which column a
// mirrored copy starts on belongs to the platform's stretching copy.
void ExpectQuarters(const TPixels& P, const std::array<TColor, 4>& Quarters)
{
    // A failed ASSERT leaves only this function, and the calling test goes on with its next step.
    // The size is checked first because the loop indexes P without further tests.
    ASSERT_EQ(P.size(), 32u * 32u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x % 16 != 0 && x % 16 != 15 && y % 16 != 0 && y % 16 != 15) {
                // The quarter's number is twice its row plus its column: x = 20, y = 5 gives 2 * 0
                // + 1, the top right. Leaving out columns and rows 0 and 15 of each quarter keeps
                // 14x14 pixels to compare.
                ASSERT_EQ(P[32 * y + x], Quarters[2 * (y / 16) + x / 16]) << x << "," << y;
            }
}

// zintaro-cli reads and writes no settings: the window's kept method does not change its
// icon, and it leaves the settings file (or its absence) as it was.
TEST_F(CliTest, IconIgnoresTheWindowsSettings)
{
    WriteQuadrants(PathOf("in.bmp"));
    const fs::path Config = Dir / "config";
    // XDG_CONFIG_HOME points into the test's folder, so the run cannot meet the settings of the
    // user who runs the tests.
    const std::string Setup = "export XDG_CONFIG_HOME=" + Quote(Config.string()) + "; ";
    Result R = Run({"icon", PathOf("in.bmp"), PathOf("none.ico"), "--select", "3,3,61,61"}, Setup);
    EXPECT_EQ(R.Status, 0) << R.Err;
    // The first run starts without a settings folder and must not create one. Its icon is the
    // reference for the run with settings below.
    EXPECT_FALSE(fs::exists(Config));

    fs::create_directories(Config / "zintaro");
    const std::string Kept = "[General]\nMethod=nearest\n\n[View]\nZoom=4/1\n";
    std::ofstream(Config / "zintaro" / "zintaro.conf") << Kept;
    R = Run({"icon", PathOf("in.bmp"), PathOf("kept.ico"), "--select", "3,3,61,61"}, Setup);
    EXPECT_EQ(R.Status, 0) << R.Err;
    auto Bytes = [](const fs::path& P) {
        std::ifstream In(P, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(Bytes(PathOf("kept.ico")), Bytes(PathOf("none.ico")));  // area average, as by default
    R = Run(
        {"icon", PathOf("in.bmp"), PathOf("nearest.ico"), "--select", "3,3,61,61", "--method", "nearest"});
    // Shows that the method makes a difference for this picture and square. Without it the
    // equality above would hold even if the kept setting had been used.
    EXPECT_NE(Bytes(PathOf("nearest.ico")), Bytes(PathOf("none.ico")));
    EXPECT_EQ(Bytes(Config / "zintaro" / "zintaro.conf"), Kept);
}

TEST_F(CliTest, IconSavesThePreviewOfTheSquaredDragInTheChosenFormat)
{
    WriteQuadrants(PathOf("in.bmp"));
    struct Case {
        // The point where the drag starts, then the one where it ends. The second may lie to the
        // left of or above the first, and that direction decides the mirroring. In "16,16,60,48"
        // the extents are 44 and 32, so the square takes 32 and ends at x = 48.
        const char* Select;
        std::vector<std::string> Options;
        const char* Out;
        std::array<TColor, 4> Quarters;
    };
    // Every drag squares to the 32x32 square (16,16)-(48,48): its quarters are the picture's
    // four colours, turned by the direction of the drag.
    const Case Cases[] = {
        // Down and right, method and format by default (average, icon).
        {"16,16,48,48", {}, "a.ico", {Red, Green, Blue, Yellow}},
        // The longer extent is cut to the shorter one.
        {"16,16,60,48", {"--method", "normal"}, "b.ico", {Red, Green, Blue, Yellow}},
        // Down and left: mirrored left-right.
        {"48,16,16,48", {"--method=nearest", "--format=ico"}, "c.ico", {Green, Red, Yellow, Blue}},
        // Up and right, mostly right: the square lies to the upper right, upside down.
        {"16,48,60,16", {"--format", "bmp", "--method", "average"}, "d.bmp", {Blue, Yellow, Red, Green}},
        // The format follows --format, not the name.
        {"16,16,48,48", {"--format", "ico", "--method", "normal"}, "e.bmp", {Red, Green, Blue, Yellow}},
        {"16,16,48,48", {"--format", "bmp", "--method", "nearest"}, "f.ico", {Red, Green, Blue, Yellow}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Select) + " -> " + C.Out);
        std::vector<std::string> Args{"icon", PathOf("in.bmp"), PathOf(C.Out), "--select", C.Select};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        {
            // The file exists before the run, so each case also shows that an old OUT is replaced.
            std::ofstream(PathOf(C.Out)) << "replaced";
        }
        Result R = Run(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(R.Out, "");
        // Judged by the options, as the program has to do it: e.bmp must hold an icon and f.ico a
        // bitmap. Whole arguments are compared, so a path that ends in .bmp does not count as the
        // value bmp.
        const bool Bmp = std::find(Args.begin(), Args.end(), "bmp") != Args.end() ||
                         std::find(Args.begin(), Args.end(), "--format=bmp") != Args.end();
        const TPixels Pixels = Bmp ? BitmapPixels(PathOf(C.Out)) : IconPixels(PathOf(C.Out));
        ExpectQuarters(Pixels, C.Quarters);
        if (!Bmp) {
            // When the tools are missing only this second opinion is dropped; the pixels have
            // already been checked above.
            if (std::optional<TPixels> Pillow = PillowIconPixels(PathOf(C.Out))) {
                EXPECT_TRUE(*Pillow == Pixels) << "icotool or Pillow reads the icon otherwise";
            }
        }
    }
    std::vector<std::string> Known{"in.bmp"};
    for (const Case& C : Cases) Known.push_back(C.Out);
    EXPECT_TRUE(Leftovers(Known).empty());
}

TEST_F(CliTest, TheMethodChoosesHowTheSquareIsShrunk)
{
    // A 64x64 checkerboard of red and green pixels, halved in each direction: the stretching
    // copy ANDs red and green into black, nearest neighbour keeps one or the other in each
    // pixel, the area average mixes them.
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) B.GetCanvas()->SetPixel(x, y, (x + y) % 2 ? Red : Green);
    B.SaveToFile(PathOf("checker.bmp"));
    // The mean of 255 and 0 is about 127, well inside the accepted 101 to 155 for red and green.
    // Blue occurs in neither colour and has to stay 0.
    auto Mixed = [](TColor C) {
        const int R = C & 0xFF, G = (C >> 8) & 0xFF, Bl = (C >> 16) & 0xFF;
        return R > 100 && R < 156 && G > 100 && G < 156 && Bl == 0;
    };
    struct Case {
        const char* Method;
        std::function<bool(TColor)> Expected;
    };
    // The three predicates exclude one another, so a method that was ignored or swapped with
    // another fails. Black for normal is the AND of the two colours: 0x0000FF & 0x00FF00 is 0.
    const Case Cases[] = {
        {"normal", [](TColor C) { return C == 0; }},
        {"nearest", [](TColor C) { return C == Red || C == Green; }},
        {"average", Mixed},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Method);
        Result R = Run({"icon", PathOf("checker.bmp"), PathOf("out.ico"), "--select", "0,0,64,64", "--method",
                        C.Method});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const TPixels P = IconPixels(PathOf("out.ico"));
        ASSERT_EQ(P.size(), 32u * 32u);
        for (size_t i = 0; i < P.size(); ++i) ASSERT_TRUE(C.Expected(P[i])) << i << ": " << std::hex << P[i];
    }
}

TEST_F(CliTest, IconFailuresReportTheMessageAndLeaveOutAsItWas)
{
    WriteQuadrants(PathOf("in.bmp"));
    {
        std::ofstream(PathOf("in.xyz")) << "x";
    }
    // 1500 equal bytes are no icon and differ in length from a written one, so a replaced,
    // shortened or partly overwritten file is noticed.
    const std::string Old(1500, 'k');
    struct Case {
        std::string In, Out, Select, Format, Message;
    };
    const Case Cases[] = {
        {PathOf("none.png"), PathOf("out.ico"), "0,0,8,8", "ico",
         "ファイル " + PathOf("none.png") + " は開けません\n"},
        {PathOf("in.xyz"), PathOf("out.ico"), "0,0,8,8", "ico", "拡張子 .xyz の画像形式は処理できません\n"},
        {PathOf("in.bmp"), PathOf("no/dir/out.ico"), "0,0,8,8", "ico",
         "ファイル " + PathOf("no/dir/out.ico") + " を作成できません\n"},
        // A device is written directly; a full disk is a write error (the main form's tests
        // show that a failed write keeps the file it was to replace).
        {PathOf("in.bmp"), "/dev/full", "0,0,8,8", "ico", "ストリームへの書き込みエラー\n"},
        {PathOf("in.bmp"), "/dev/full", "0,0,8,8", "bmp", "ストリームへの書き込みエラー\n"},
        // The preview of a square too large to hold fails before anything is saved.
        {PathOf("in.bmp"), PathOf("out.ico"), "0,0,400000000,400000000", "ico", "イメージが大きすぎます\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.In + " -> " + C.Out);
        // An OUT that exists beforehand keeps its bytes.
        const bool Existing = C.Out == PathOf("out.ico");
        // The unnamed stream closes at the end of the statement, so the old bytes are in place
        // before the program starts. They are written anew for each case that uses this file.
        if (Existing) std::ofstream(C.Out, std::ios::binary) << Old;
        Result R = Run({"icon", C.In, C.Out, "--select", C.Select, "--format", C.Format});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, C.Message);
        EXPECT_EQ(R.Out, "");
        if (Existing) {
            std::ifstream F(C.Out, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()), Old);
        }
        // Besides the listed files nothing may remain in the folder, such as a half-written
        // temporary beside OUT.
        EXPECT_TRUE(Leftovers({"in.bmp", "in.xyz", "out.ico"}).empty());
    }
}

TEST_F(CliTest, ConvertOpensPngPicturesInAnyLetterCase)
{
    const std::string Suite = ZINTARO_PNGSUITE;
    TGLDPNG Reference;
    // The reference is decoded in the test process. Comparing the program's BMP with it tests the
    // path through the command line, not the decoder's own correctness.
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
    // A PngSuite file with an invalid bit depth of 3. The decoder's own message must reach
    // standard error unchanged, and no output may appear.
    fs::copy_file(Suite + "/xd3n2c08.png", PathOf("bad.png"));
    Result R = Run({"convert", PathOf("bad.png"), PathOf("bad.bmp")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "Read Header(PNG): Error BitDepth\n");
    EXPECT_FALSE(fs::exists(PathOf("bad.bmp")));
}

// The HEIF library is opened only when such a picture is decoded; zintaro-cli does not link
// it, so this is the program's own way to it.
TEST_F(CliTest, ConvertOpensHeifPicturesThroughTheLibraryOpenedOnDemand)
{
    for (const char* Name : {"opaque.heic", "alpha.avif"}) {
        SCOPED_TRACE(Name);
        const std::string In = std::string(ZINTARO_TESTDATA) + "/formats/" + Name;
        // HEIF and AVIF compression can lose detail, so there are no source pixels to compare
        // with. The same class decodes the file here, and the program must give exactly its
        // pixels.
        THeifImage Reference;
        Reference.LoadFromFile(In);
        Result R = Run({"convert", In, PathOf("out.bmp")});
        EXPECT_EQ(R.Status, 0) << R.Err;
        TBitmap Out;
        Out.LoadFromFile(PathOf("out.bmp"));
        TBitmap* Expected = Reference.GetBitmap();
        ASSERT_EQ(Out.GetWidth(), Expected->GetWidth());
        ASSERT_EQ(Out.GetHeight(), Expected->GetHeight());
        for (int y = 0; y < Out.GetHeight(); ++y)
            for (int x = 0; x < Out.GetWidth(); ++x)
                ASSERT_EQ(Out.GetCanvas()->GetPixel(x, y), Expected->GetCanvas()->GetPixel(x, y));
        // Removed so that the second picture cannot pass on the result of the first.
        fs::remove(PathOf("out.bmp"));
    }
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
    // Takes any graphic class by copying it into a bitmap first, so PNG and DIB results go through
    // the same comparison. A failed ASSERT leaves only the lambda.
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
        // The extension is in capitals on purpose here: it must select the PNG writer just as .png
        // does.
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
    // A set keeps equal contents once, so five entries mean that no two option sets gave the same
    // file. An option that was accepted but not passed on would make two of them equal.
    EXPECT_EQ(Files.size(), std::size(Cases));

    Result R = Run({"convert", PathOf("in.bmp"), PathOf("out.dib")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    TNkDIB Dib;
    Dib.LoadFromFile(PathOf("out.dib"));
    ExpectSource(&Dib);
    EXPECT_TRUE(Leftovers({"in.bmp", "out.PNG", "out.dib"}).empty());
}

}  // namespace
