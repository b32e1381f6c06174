// The picture view with a 48-megapixel photograph: opening with the window's view attached
// beside the decode alone, the halves it is shown small from (time against the decode,
// memory against the picture), a repaint of the whole view at the window's fit, and each
// zoom step from the fit to its first paint. Runs the window's own view code on Qt's
// offscreen platform.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "BenchUtil.h"
#include "ControlViews.h"
#include "Main.h"
#include "MainWindow.h"
#include "Program.h"
#include "StretchPyramid.h"

using namespace zintaro;

namespace {

constexpr int Width = 8000, Height = 6000;

void WriteJpeg(const std::string& Path)
{
    benchutil::WritePhotoJpeg(Path, Width, Height, 90, false);
}

double Seconds(const std::function<void()>& Fn)
{
    const auto T0 = std::chrono::steady_clock::now();
    Fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

std::string ZoomText(TZoom Z)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f%%", 100.0 * Z.Num / Z.Den);
    return Text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication App(argc, argv);
    RegisterPictureClasses();
    Application->SetTitle("Zintaro");
    Application->SetQueueRunner([](std::function<void()> Handler) {
        QMetaObject::invokeMethod(qApp, std::move(Handler), Qt::QueuedConnection);
    });
    char Template[] = "/tmp/zintaro_view_bench_XXXXXX.jpg";
    const int Fd = mkstemps(Template, 4);
    if (Fd < 0) return 1;
    close(Fd);
    const std::string Path = Template;
    WriteJpeg(Path);
    const double PictureMiB = Width * 3.0 * Height / 1048576.0;
    std::printf("JPEG %dx%d (%.0f megapixels), picture %.1f MiB at 24 bits\n", Width, Height,
                Width * double(Height) / 1e6, PictureMiB);

    auto Form = std::make_unique<TFormMain>(nullptr);
    auto Window = std::make_unique<MainWindow>(Form.get());
    Window->resize(1280, 800);
    Window->show();
    QApplication::processEvents();
    auto* View = Window->findChild<ImageWidget*>("ImageSrc");
    auto* Box = Window->findChild<ScrollBoxView*>("ScrollBox");
    const QSize Page = Box->viewport()->size();
    std::printf("view %dx%d\n\n", Page.width(), Page.height());

    // Decoding alone (the picture loader and its bitmap) and File > Open with the view on
    // the screen, which starts the halves at its end; interleaved, best of each.
    double Decode = 1e300, Open = 1e300;
    for (int Round = 0; Round < 3; ++Round) {
        Decode = std::min(Decode, Seconds([&] {
                              TPicture P;
                              P.LoadFromFile(Path);
                              TBitmap B;
                              B.Assign(P.GetGraphic());
                          }));
        Open = std::min(Open, Seconds([&] { Form->OpenPicture(Path); }));
    }
    benchutil::PrintRow("decode alone (picture loader + bitmap)", Decode, Decode, "decode");
    benchutil::PrintRow("File > Open with the view (halves started)", Open, Decode,
                        "decode (target: not slowed)");

    // The halves, made as the window makes them, waited for here.
    TBitmap* Picture = Form->ImageCopy->GetPicture()->GetBitmap();
    std::vector<std::shared_ptr<TBitmap>> Levels;
    double Pyramid = 1e300;
    for (int Round = 0; Round < 3; ++Round) {
        std::vector<std::shared_ptr<TBitmap>> Made;
        Pyramid =
            std::min(Pyramid, Seconds([&] {
                         TPyramidBuilder Builder(Picture, Page.width(), Page.height(),
                                                 [&](std::shared_ptr<TBitmap> L) { Made.push_back(L); });
                         Builder.Wait();
                     }));
        Levels = Made;
    }
    double LevelBytes = 0;
    for (const auto& L : Levels) LevelBytes += double(CheckedStride(L->GetWidth(), 24)) * L->GetHeight();
    benchutil::PrintRow("halves, on their own thread (" + std::to_string(Levels.size()) + " levels)", Pyramid,
                        Decode, "decode (target <= 0.50x)");
    std::printf("%-48s %10.1f MiB   %6.3fx the picture (target <= 0.34x)\n", "memory of the halves",
                LevelBytes / 1048576.0, LevelBytes / 1048576.0 / PictureMiB);

    // The window's own halves, handed over through the event loop.
    for (int i = 0; i < 1000 && Form->ImageSrc->GetLevels().size() < Levels.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QApplication::processEvents();
    }
    if (Form->ImageSrc->GetLevels().size() != Levels.size())
        std::printf("the window's halves did not all come\n");

    Form->miFitWindow->Click();
    QApplication::processEvents();
    QImage Target(Page, QImage::Format_RGB32);
    auto Repaint = [&] {
        // What the view shows: the part of the image in the viewport.
        const QRect Shown(Box->horizontalScrollBar()->value(), Box->verticalScrollBar()->value(),
                          Page.width(), Page.height());
        View->render(&Target, QPoint(), QRegion(Shown & View->rect()));
    };
    double Fit = 1e300;
    for (int i = 0; i < 20; ++i) Fit = std::min(Fit, Seconds(Repaint));
    std::printf("%-48s %10.2f ms   (target <= 8 ms) at %s\n", "repaint of the whole view at fit", Fit * 1e3,
                ZoomText(Form->ImageSrc->GetZoom()).c_str());
    // The same without the halves, as in the moment after opening.
    const auto Kept = Form->ImageSrc->GetLevels();
    Form->ImageSrc->SetLevels({});
    double Bare = 1e300;
    for (int i = 0; i < 3; ++i) Bare = std::min(Bare, Seconds(Repaint));
    std::printf("%-48s %10.2f ms\n", "  the same before the halves are there", Bare * 1e3);
    Form->ImageSrc->SetLevels(Kept);

    // Each zoom step from the fit: the menu command and the first paint of the view.
    std::printf("zoom steps from the fit (menu command + first paint of the view):\n");
    double Worst = 0;
    for (int Step = 0; Step < 9; ++Step) {
        double Best = 1e300;
        const TZoom From = Form->ImageSrc->GetZoom();
        for (int Round = 0; Round < 3; ++Round) {
            Form->ImageSrc->SetZoom(From);
            Best = std::min(Best, Seconds([&] {
                                Form->miZoomIn->Click();
                                QApplication::processEvents();
                                Repaint();
                            }));
        }
        Worst = std::max(Worst, Best);
        std::printf("  %-8s -> %-8s %10.2f ms\n", ZoomText(From).c_str(),
                    ZoomText(Form->ImageSrc->GetZoom()).c_str(), Best * 1e3);
    }
    std::printf("%-48s %10.2f ms   (target <= 16 ms)\n", "slowest zoom step to its first paint", Worst * 1e3);

    // At 100 %: the whole view repainted, and again with a band drawn, which waits beside the
    // pixels the picture shares with its unmarked copy (the parts shown are copied with it in).
    Form->miActualSize->Click();
    QApplication::processEvents();
    double Plain = 1e300, Banded = 1e300;
    for (int i = 0; i < 10; ++i) Plain = std::min(Plain, Seconds(Repaint));
    const int Xa = Box->horizontalScrollBar()->value() + 20, Ya = Box->verticalScrollBar()->value() + 20;
    Form->ImageSrc->MouseDown(mbLeft, ssLeft, Xa, Ya);
    Form->ImageSrc->MouseMove(ssLeft, Xa + Page.height() / 2, Ya + Page.height() / 2);
    for (int i = 0; i < 10; ++i) Banded = std::min(Banded, Seconds(Repaint));
    const bool Waiting = Form->ImageSrc->GetPicture()->GetBitmap()->GetMarksPending();
    Form->ImageSrc->MouseUp(mbLeft, 0, Xa + Page.height() / 2, Ya + Page.height() / 2);
    std::printf("%-48s %10.2f ms\n", "repaint of the whole view at 100 %", Plain * 1e3);
    std::printf("%-48s %10.2f ms   %.2fx%s\n", "  the same with a band waiting to be drawn in", Banded * 1e3,
                Banded / Plain, Waiting ? "" : " (the band was drawn in: NOT WAITING)");
    Window.reset();
    Form.reset();
    std::remove(Path.c_str());
    return 0;
}
