// The icon workflow on a 5640x3172 photograph-like picture with a 3000x3000 selection:
// - the preview (DrawIcon) by each method, beside one read pass over the selection's bytes;
// - one move of the rubber band with the repaint request it sends to the view, on pictures
//   and bands of two sizes;
// - opening and the first band move with the picture on huge pages and in a memory file;
// - memory after opening a 15-megapixel JPEG and PNG and after each step of a drag;
// - zintaro-cli icon end to end on a JPEG and a PNG of the picture, beside ImageMagick's
//   convert making the same icon and beside decoding the file alone (the picture loader,
//   and for the JPEG libjpeg-turbo by itself).
// Everything is measured in this one run, in interleaved rounds keeping each one's best time.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "BenchUtil.h"
#include "GLDPNG.h"
#include "LargeMemory.h"
#include "Main.h"
#include "Program.h"

extern char** environ;

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

constexpr int Width = 5640, Height = 3172, Side = 3000;
constexpr int X0 = (Width - Side) / 2, Y0 = (Height - Side) / 2;

using Bytes = std::vector<uint8_t>;

Bytes PhotoRgb(int W, int H)
{
    Bytes Rgb(size_t(W) * H * 3);
    std::mt19937 Rng(12345);
    for (int y = 0; y < H; ++y) benchutil::PhotoLikeRow(W, H, y, Rng, &Rgb[size_t(y) * W * 3]);
    return Rgb;
}

void WriteJpeg(const std::string& Path, const Bytes& Rgb, int W, int H)
{
    FILE* F = std::fopen(Path.c_str(), "wb");
    jpeg_compress_struct C;
    jpeg_error_mgr Err;
    C.err = jpeg_std_error(&Err);
    jpeg_create_compress(&C);
    jpeg_stdio_dest(&C, F);
    C.image_width = W;
    C.image_height = H;
    C.input_components = 3;
    C.in_color_space = JCS_RGB;
    jpeg_set_defaults(&C);
    jpeg_set_quality(&C, 90, TRUE);
    jpeg_start_compress(&C, TRUE);
    for (int y = 0; y < H; ++y) {
        JSAMPROW Row[1] = {const_cast<uint8_t*>(&Rgb[size_t(y) * W * 3])};
        jpeg_write_scanlines(&C, Row, 1);
    }
    jpeg_finish_compress(&C);
    jpeg_destroy_compress(&C);
    std::fclose(F);
}

void WritePng(const std::string& Path, const Bytes& Rgb, int W, int H)
{
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = W;
    Image.height = H;
    Image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&Image, Path.c_str(), 0, Rgb.data(), 0, nullptr);
}

using benchutil::RunSeconds;

// Best of Rounds interleaved rounds for each piece of work: on a shared machine a busy
// spell then slows all of them alike.
std::vector<double> BestOfRounds(const std::vector<std::function<double()>>& Work, int Rounds)
{
    std::vector<double> Best(Work.size(), 1e300);
    for (int r = 0; r < Rounds; ++r)
        for (size_t i = 0; i < Work.size(); ++i) Best[i] = std::min(Best[i], Work[i]());
    return Best;
}

double Time(const std::function<void()>& Fn)
{
    const auto T0 = std::chrono::steady_clock::now();
    Fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// Records the repaint requests the picture sends, as the window's view of it would receive.
class RepaintRecorder : public TModelView {
public:
    void ModelChanged() override {}
    void ModelInvalidated(const TRect& R) override { Area += int64_t(R.Right - R.Left) * (R.Bottom - R.Top); }
    void ModelDestroyed() override {}
    int64_t Area = 0;
};

// The main form with the dialogs answered (open: Path; save: Out as an icon) and the message
// box dismissed; errors end the benchmark.
struct Session {
    explicit Session(const std::string& Path, const std::string& Out = "")
    {
        TOpenDialog::SetRunner([Path, Out](TOpenDialog& D) {
            D.FileName = D.IsSaveDialog() ? Out : Path;
            D.FilterIndex = 1;
            return true;
        });
        SetShowMessageRunner([](const std::string&, const std::string&) {});
        Application->SetErrorBoxRunner([](const std::string&, const std::string& Text) {
            std::fprintf(stderr, "error: %s\n", Text.c_str());
            std::exit(1);
        });
        Form = std::make_unique<TFormMain>(nullptr);
        Form->ImageSrc->SetView(&Repaints);
    }
    ~Session() { Form->ImageSrc->SetView(nullptr); }
    void Open()
    {
        Application->RunHandler([this] { Form->miOpen->Click(); });
    }
    // A left drag from (Xa, Ya) to (Xb, Yb), which makes the preview.
    void Drag(int Xa, int Ya, int Xb, int Yb)
    {
        Form->ImageSrc->MouseDown(mbLeft, ssLeft, Xa, Ya);
        Form->ImageSrc->MouseMove(ssLeft, Xb, Yb);
        Form->ImageSrc->MouseUp(mbLeft, 0, Xb, Yb);
    }
    std::unique_ptr<TFormMain> Form;
    RepaintRecorder Repaints;
};

// Sums the selection's pixel bytes as 64-bit words, each row reached as the picture is read
// (ScanLineToRead: the picture stays shared with what the preview keeps of it).
uint64_t ReadPass(TBitmap& B, int Left, int Top, int Size)
{
    const size_t Words = size_t(Size) * 3 / 8;
    uint64_t Sum = 0;
    for (int y = Top; y < Top + Size; ++y) {
        const auto* Row = static_cast<const uint8_t*>(B.ScanLineToRead(y)) + 3 * Left;
        for (size_t i = 0; i < Words; ++i) {
            uint64_t W;
            std::memcpy(&W, Row + 8 * i, 8);
            Sum += W;
        }
    }
    return Sum;
}

void BenchPreview(const std::string& Jpeg)
{
    Session S(Jpeg);
    S.Open();
    TFormMain& F = *S.Form;
    S.Drag(X0, Y0, X0 + Side, Y0 + Side);
    auto* Copy = dynamic_cast<TBitmap*>(F.ImageCopy->GetPicture()->GetGraphic());
    volatile uint64_t Sink = 0;
    auto Method = [&F](TMenuItem* Item, bool FirstPreview) {
        return [&F, Item, FirstPreview] {
            Item->SetChecked(true);
            return Time([&] {
                // Before the first preview ImageIcon holds no picture.
                if (FirstPreview) F.ImageIcon->GetPicture()->SetGraphic(nullptr);
                F.DrawIcon(F.ImageSrc);
            });
        };
    };
    const auto Best =
        BestOfRounds({[&] { return Time([&] { Sink = Sink + ReadPass(*Copy, X0, Y0, Side); }); },
                      Method(F.miMethod3, false), Method(F.miMethod2, false), Method(F.miMethod1, false),
                      Method(F.miMethod1, true)},
                     15);
    std::printf("DrawIcon, %dx%d selection of a %dx%d 24-bit picture (%.1f MiB selected)\n", Side, Side,
                Width, Height, 3.0 * Side * Side / 1048576);
    const char* Names[] = {"read pass over the selection (64-bit words)", "area average", "nearest neighbour",
                           "stretching copy, a later preview", "stretching copy, the first preview"};
    const char* Items[] = {"", "平均操作法", "最近傍画素法", "普通", "普通"};
    for (size_t i = 0; i < Best.size(); ++i)
        std::printf("  %-46s %9.3f ms  %7.3fx the read pass%s%s\n", Names[i], Best[i] * 1e3,
                    Best[i] / Best[0], *Items[i] ? "  " : "", Items[i]);
}

void BenchBandMove(const std::string& LargeJpeg, const std::string& SmallJpeg)
{
    std::printf("Rubber band: one ImageSrcMouseMove with its repaint request (mean of 1000 moves)\n");
    struct Case {
        const std::string* Path;
        const char* Picture;
        int Band;
    };
    for (const Case& C : {Case{&LargeJpeg, "5640x3172", Side}, Case{&LargeJpeg, "5640x3172", 400},
                          Case{&SmallJpeg, "640x480", 400}}) {
        Session S(*C.Path);
        S.Open();
        S.Repaints.Area = 0;  // the new picture's own repaint
        TImage* Image = S.Form->ImageSrc;
        const int Xa = 100, Ya = 50;
        Image->MouseDown(mbLeft, ssLeft, Xa, Ya);
        // The first move also unshares the picture's pixels from the hidden copy.
        const double First = Time([&] { Image->MouseMove(ssLeft, Xa + C.Band, Ya + C.Band); });
        const int64_t FirstArea = S.Repaints.Area;
        S.Repaints.Area = 0;
        const int Moves = 1000;
        double Best = 1e300;
        for (int r = 0; r < 7; ++r)
            Best =
                std::min(Best, Time([&] {
                                   for (int i = 0; i < Moves; ++i)
                                       Image->MouseMove(ssLeft, Xa + C.Band - (i & 1), Ya + C.Band - (i & 1));
                               }) / Moves);
        std::printf(
            "  %s picture, %4dx%-4d band: %8.3f us per move, %.0f pixels asked to repaint; first move"
            " after opening %.3f ms, %lld pixels\n",
            C.Picture, C.Band, C.Band, Best * 1e6, double(S.Repaints.Area) / (7 * Moves), First * 1e3,
            (long long)FirstArea);
        Image->MouseUp(mbLeft, 0, Xa + C.Band, Ya + C.Band);
    }
}

// Memory of a 15-megapixel picture opened and dragged in the window's code, each file in a
// fresh child process: after File > Open, after reading every row as painting does, after
// the first band move and after the preview; then zintaro-cli icon's peak.
void BenchMemory(const std::string& Cli, const std::string& Jpeg, const std::string& Png, int W, int H)
{
    const double ImageMiB = double(W) * 3 * H / 1048576;
    std::printf(
        "Memory, %dx%d picture (%.1f MiB of 24-bit pixels); MiB: peak resident since the step before /"
        " resident / held (anonymous pages and memory files, a page shared by two bitmaps once)\n",
        W, H, ImageMiB);
    const int Side = std::min(W, H) - 100, Xa = (W - Side) / 2, Ya = 50;
    const double CliBase = benchutil::RunPeakMiB({Cli, "--help"});
    for (const std::string* In : {&Jpeg, &Png}) {
        std::fflush(stdout);
        const pid_t Child = fork();
        if (Child == 0) {
            using namespace benchutil;
            auto Line = [&](const char* Step, double Ms) {
                std::printf("    %-40s %7.1f %7.1f %7.1f  (%.2fx the image held)", Step, PeakRssMiB(),
                            RssMiB(), HeldMiB(), HeldMiB() / ImageMiB);
                if (Ms >= 0) std::printf("  %.1f ms", Ms);
                std::printf("\n");
                ResetPeakRss();
            };
            std::printf("  %s\n", In == &Jpeg ? "JPEG" : "PNG");
            Line("before opening", -1);
            Session S(*In);
            double Ms = Time([&] { S.Open(); }) * 1e3;
            Line("File > Open", Ms);
            auto* Shown = dynamic_cast<TBitmap*>(S.Form->ImageSrc->GetPicture()->GetGraphic());
            auto* Copy = dynamic_cast<TBitmap*>(S.Form->ImageCopy->GetPicture()->GetGraphic());
            volatile uint64_t Sum = 0;
            Ms = Time([&] {
                     for (int y = 0; y < H; ++y) {
                         const auto* Row = static_cast<const uint8_t*>(Shown->ScanLineToRead(y));
                         for (int x = 0; x < 3 * W; x += 64) Sum = Sum + Row[x];
                     }
                 }) *
                 1e3;
            Line(Shown->ScanLineToRead(0) == Copy->ScanLineToRead(0) ? "painted (rows read), still shared"
                                                                     : "painted (rows read), UNSHARED",
                 Ms);
            S.Form->ImageSrc->MouseDown(mbLeft, ssLeft, Xa, Ya);
            Ms = Time([&] { S.Form->ImageSrc->MouseMove(ssLeft, Xa + Side, Ya + Side); }) * 1e3;
            char Band[64];
            std::snprintf(Band, sizeof Band, "first band move (%dx%d band)", Side, Side);
            Line(Band, Ms);
            Ms = Time([&] { S.Form->ImageSrc->MouseUp(mbLeft, 0, Xa + Side, Ya + Side); }) * 1e3;
            Line("button up (preview made)", Ms);
            std::fflush(stdout);
            _exit(0);
        }
        int Status = 0;
        waitpid(Child, &Status, 0);
        const std::string Select = std::to_string(Xa) + "," + std::to_string(Ya) + "," +
                                   std::to_string(Xa + Side) + "," + std::to_string(Ya + Side);
        bool Ok = false;
        const double Peak =
            benchutil::RunPeakMiB({Cli, "icon", *In, *In + ".ico", "--select", Select}, nullptr, &Ok);
        if (!Ok || Peak < 0)
            std::printf("    zintaro-cli icon FAILED\n");
        else
            std::printf(
                "    zintaro-cli icon, whole process: peak resident %.1f MiB (%.2fx the image); %.2fx the "
                "image"
                " above the %.1f MiB of zintaro-cli --help\n",
                Peak, Peak / ImageMiB, (Peak - CliBase) / ImageMiB, CliBase);
    }
}

// The two ways the picture and its hidden copy can live, side by side on one 5640x3172 JPEG:
// on huge pages, copied whole when either writes, or in a memory file whose pages the two
// share until either writes one (what the program does where the system gives no huge pages).
// The band waits beside the shared pixels until they are read; the last step reads a row of
// the marked picture, which draws it in as drawing it at once would. Each round runs in a
// fresh child process: File > Open, the first band move, the read, with the memory held and
// the peak after each.
void BenchSharing(const std::string& Jpeg)
{
    std::printf(
        "Sharing the picture with its hidden copy, %dx%d JPEG (%.1f MiB of pixels); best time of 5 rounds,"
        " memory of the last (MiB above the process before opening: held / peak resident, each also as a"
        " multiple of the picture)\n",
        Width, Height, Width * 3.0 * Height / 1048576);
    const double ImageMiB = Width * 3.0 * Height / 1048576;
    for (const bool Huge : {true, false}) {
        double Open = 1e300, Move = 1e300, Read = 1e300, Held[3] = {}, Peak[3] = {};
        for (int Round = 0; Round < 5; ++Round) {
            int Pipe[2];
            if (pipe(Pipe) != 0) return;
            std::fflush(stdout);
            const pid_t Child = fork();
            if (Child == 0) {
                close(Pipe[0]);
                if (!Huge) SetHugePageSystem(THugePageSystem{false, nullptr});
                benchutil::ResetPeakRss();
                double Out[9];
                const double Base = benchutil::HeldMiB(), BaseRss = benchutil::RssMiB();
                Session S(Jpeg);
                Out[0] = Time([&] { S.Open(); });
                Out[1] = benchutil::HeldMiB() - Base;
                Out[2] = benchutil::PeakRssMiB() - BaseRss;
                S.Form->ImageSrc->MouseDown(mbLeft, ssLeft, 100, 50);
                Out[3] = Time([&] { S.Form->ImageSrc->MouseMove(ssLeft, 100 + Side, 50 + Side); });
                Out[4] = benchutil::HeldMiB() - Base;
                Out[5] = benchutil::PeakRssMiB() - BaseRss;
                auto* Marked = dynamic_cast<TBitmap*>(S.Form->ImageSrc->GetPicture()->GetGraphic());
                Out[6] = Time([&] { Marked->ScanLineToRead(0); });
                Out[7] = benchutil::HeldMiB() - Base;
                Out[8] = benchutil::PeakRssMiB() - BaseRss;
                (void)!write(Pipe[1], Out, sizeof Out);
                _exit(0);
            }
            close(Pipe[1]);
            double In[9] = {};
            const bool Got = read(Pipe[0], In, sizeof In) == ssize_t(sizeof In);
            close(Pipe[0]);
            int Status = 0;
            waitpid(Child, &Status, 0);
            if (!Got) return;
            Open = std::min(Open, In[0]), Move = std::min(Move, In[3]), Read = std::min(Read, In[6]);
            for (int i = 0; i < 3; ++i) Held[i] = In[3 * i + 1], Peak[i] = In[3 * i + 2];
        }
        std::printf("  %s\n", Huge ? "huge pages, a whole copy at the first write"
                                   : "memory file, pages shared until written (no huge pages)");
        const char* Steps[] = {"File > Open", "first band move", "band read back (drawn in)"};
        const double Ms[] = {Open * 1e3, Move * 1e3, Read * 1e3};
        for (int i = 0; i < 3; ++i)
            std::printf("    %-26s %8.1f ms   held %6.1f (%.2fx)  peak %6.1f (%.2fx)\n", Steps[i], Ms[i],
                        Held[i], Held[i] / ImageMiB, Peak[i], Peak[i] / ImageMiB);
    }
}

// Opening as File > Open does, without the rest: the picture loader and the bitmap.
void DecodeAlone(const std::string& Path)
{
    TPicture P;
    P.LoadFromFile(Path);
    TBitmap B;
    B.Assign(P.GetGraphic());
}

// The steps of zintaro-cli icon, timed one by one in this process: File > Open, the drag's
// button down and move, the release (which makes the preview), File > Save.
std::array<double, 4> IconSteps(const std::string& In, const std::string& Out)
{
    Session S(In, Out);
    TImage* Image = S.Form->ImageSrc;
    return {Time([&] { S.Open(); }), Time([&] {
                Image->MouseDown(mbLeft, ssLeft, X0, Y0);
                Image->MouseMove(ssLeft, X0 + Side, Y0 + Side);
            }),
            Time([&] { Image->MouseUp(mbLeft, 0, X0 + Side, Y0 + Side); }), Time([&] {
                S.Form->miFile->Click();
                S.Form->miSave->Click();
            })};
}

void BenchEndToEnd(const std::string& Cli, const std::string& Dir, const std::string& Jpeg,
                   const std::string& Png, const std::string& Camera)
{
    const std::string Select = std::to_string(X0) + "," + std::to_string(Y0) + "," +
                               std::to_string(X0 + Side) + "," + std::to_string(Y0 + Side);
    const std::string Crop = std::to_string(Side) + "x" + std::to_string(Side) + "+" + std::to_string(X0) +
                             "+" + std::to_string(Y0);
    const bool HaveConvert = RunSeconds({"convert", "-version"}) >= 0;
    std::printf("End to end: a 32x32 icon of the %dx%d selection (ImageMagick's convert %s)\n", Side, Side,
                HaveConvert ? "found" : "not found, left out");
    const double Startup = BestOfRounds({[&] { return RunSeconds({Cli, "--help"}); }}, 5)[0];
    for (const std::string* In : {&Jpeg, &Camera, &Png}) {
        const bool IsJpeg = In != &Png;
        const std::string Out = Dir + "/out.ico", Magick = Dir + "/magick.ico";
        std::array<double, 4> Steps{1e300, 1e300, 1e300, 1e300};
        std::vector<uint8_t> Rgb;
        std::vector<std::function<double()>> Work = {
            [&] { return Time([&] { DecodeAlone(*In); }); },
            [&] { return IsJpeg ? Time([&] { benchutil::DecodeJpegDirect(*In, Rgb); }) : 0.0; },
            [&] {
                return RunSeconds({Cli, "icon", *In, Out, "--select", Select});
            },
            [&] {
                const auto T = IconSteps(*In, Out);
                for (size_t i = 0; i < T.size(); ++i) Steps[i] = std::min(Steps[i], T[i]);
                return 0.0;
            },
        };
        // djpeg decoding to nothing, which never holds the image (index 4).
        Work.push_back([&] { return IsJpeg ? RunSeconds({"djpeg", "-outfile", "/dev/null", *In}) : 0.0; });
        if (HaveConvert)
            Work.push_back([&] {
                return RunSeconds(
                    {"convert", *In, "-crop", Crop, "-resize", "32x32", "-colors", "256", Magick});
            });
        const auto Best = BestOfRounds(Work, 5);
        std::printf("  %s, %.1f MiB\n",
                    In == &Jpeg     ? "JPEG quality 90"
                    : In == &Camera ? "camera JPEG: progressive, quality 100, 41 KB EXIF"
                                    : "PNG",
                    fs::file_size(*In) / 1048576.0);
        std::printf("    %-44s %9.1f ms\n", "decode alone (picture loader, in process)", Best[0] * 1e3);
        if (IsJpeg) {
            std::printf("    %-44s %9.1f ms\n", "libjpeg-turbo alone (RGB buffer, in process)",
                        Best[1] * 1e3);
            if (Best[4] > 0)
                std::printf("    %-44s %9.1f ms\n", "djpeg to /dev/null (process)", Best[4] * 1e3);
        }
        if (Best[2] < 0) {
            std::printf("    zintaro-cli icon failed\n");
            continue;
        }
        std::printf("    %-44s %9.1f ms  %6.3fx decode alone", "zintaro-cli icon (process)", Best[2] * 1e3,
                    Best[2] / Best[0]);
        if (IsJpeg) std::printf(", %.3fx libjpeg-turbo alone", Best[2] / Best[1]);
        if (IsJpeg && Best[4] > 0) std::printf(", %.3fx djpeg to nothing", Best[2] / Best[4]);
        std::printf("\n");
        const char* StepNames[] = {"File > Open", "button down and move (band drawn)",
                                   "button up (preview made)", "File > Save (icon written)"};
        std::printf("      its steps, each timed in this process (best of each):\n");
        std::printf("      %-42s %9.1f ms\n", "process start and exit (zintaro-cli --help)", Startup * 1e3);
        for (size_t i = 0; i < Steps.size(); ++i)
            std::printf("      %-42s %9.1f ms\n", StepNames[i], Steps[i] * 1e3);
        if (HaveConvert && Best[5] > 0)
            std::printf("    %-44s %9.1f ms  %6.3fx decode alone, zintaro-cli takes %.3fx its time\n",
                        "convert -crop -resize -colors 256 .ico", Best[5] * 1e3, Best[5] / Best[0],
                        Best[2] / Best[5]);
    }
}

}  // namespace

// Arguments name the parts to run (preview, band, sharing, memory, end-to-end); none runs them
// all.
int main(int argc, char** argv)
{
    const std::vector<std::string> Parts(argv + 1, argv + argc);
    auto Run = [&](const char* Part) {
        return Parts.empty() || std::find(Parts.begin(), Parts.end(), Part) != Parts.end();
    };
    RegisterPictureClasses();
    Application->SetTitle("Zintaro");
    char Template[] = "/tmp/zintaro_icon_bench_XXXXXX";
    if (!mkdtemp(Template)) return 1;
    const std::string Dir = Template, Jpeg = Dir + "/photo.jpg", Png = Dir + "/photo.png",
                      Small = Dir + "/small.jpg", Camera = Dir + "/camera.jpg";
    {
        const Bytes Rgb = PhotoRgb(Width, Height);
        WriteJpeg(Jpeg, Rgb, Width, Height);
        WritePng(Png, Rgb, Width, Height);
        const Bytes SmallRgb = PhotoRgb(640, 480);
        WriteJpeg(Small, SmallRgb, 640, 480);
    }
    if (Run("preview")) BenchPreview(Jpeg);
    if (Run("band")) BenchBandMove(Jpeg, Small);
    if (Run("sharing")) BenchSharing(Jpeg);
    if (Run("memory")) {
        const int W = 5000, H = 3000;  // 15 megapixels
        const std::string Jpeg15 = Dir + "/photo15.jpg", Png15 = Dir + "/photo15.png";
        {
            const Bytes Rgb = PhotoRgb(W, H);
            WriteJpeg(Jpeg15, Rgb, W, H);
            WritePng(Png15, Rgb, W, H);
        }
        BenchMemory(ZINTARO_CLI, Jpeg15, Png15, W, H);
    }
    if (Run("end-to-end")) {
        benchutil::WriteCameraJpeg(Camera, Width, Height);
        BenchEndToEnd(ZINTARO_CLI, Dir, Jpeg, Png, Camera);
    }
    fs::remove_all(Dir);
    return 0;
}
