// The whole multi-size icon export of a 3000x3000 square (resampling to 16, 24, 32, 48, 64 and
// 256, then writing the file with its 256 PNG), opaque and with alpha, beside the 32x32
// 8-bit icon made from the same square (area average, colour reduction, icon writer), all in
// one run.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "IconUtils.h"
#include "MultiSizeIcon.h"
#include "NkDIB.h"
#include "stretchf.h"

using namespace zintaro;

namespace {

constexpr int Side = 3000;

std::unique_ptr<TBitmap> Bitmap24()
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(Side, Side);
    return B;
}

}  // namespace

int main()
{
    InitializeNkDIB();
    std::unique_ptr<TBitmap> Square = Bitmap24(), Alpha = Bitmap24();
    std::mt19937 Rng(3);
    std::vector<uint8_t> Row(size_t(Side) * 3);
    for (int y = 0; y < Side; ++y) {
        benchutil::PhotoLikeRow(Side, Side, y, Rng, Row.data());
        auto* S = static_cast<uint8_t*>(Square->ScanLine(y));
        auto* A = static_cast<uint8_t*>(Alpha->ScanLine(y));
        for (int x = 0; x < Side; ++x) {
            // Picture rows are R, G, B; bitmaps hold B, G, R.
            S[3 * x] = Row[3 * x + 2], S[3 * x + 1] = Row[3 * x + 1], S[3 * x + 2] = Row[3 * x];
            const int dx = x - Side / 2, dy = y - Side / 2;
            const uint8_t Value = dx * dx + dy * dy < Side * Side / 5 ? 255 : uint8_t((x + y) % 256);
            A[3 * x] = A[3 * x + 1] = A[3 * x + 2] = Value;
        }
    }
    const std::string Path = (std::filesystem::temp_directory_path() /
                              ("zintaro_sizes_bench_" + std::to_string(getpid()) + ".ico"))
                                 .string();
    const std::vector<int> Sizes(std::begin(MultiSizeIconSizes), std::end(MultiSizeIconSizes));
    auto Export = [&](TBitmap* A) { SaveMultiSizeIconFile(MakeIconImages(Square.get(), A, Sizes), Path); };
    const double Small = benchutil::BestSeconds([&] {
        TBitmap Icon;
        Icon.SetPixelFormat(pf24bit);
        Icon.SetSize(32, 32);
        StretchBitmap(Square.get(), &Icon, 0, nullptr);
        TNkDIB Dib;
        Dib.Assign(&Icon);
        Dib.SetPixelFormat(nkPf8Bit);
        SaveIconFile(&Dib, Path);
    });
    const double Opaque = benchutil::BestSeconds([&] { Export(nullptr); });
    const double WithAlpha = benchutil::BestSeconds([&] { Export(Alpha.get()); });
    std::printf("%dx%d square, best of 5\n", Side, Side);
    benchutil::PrintRow("32x32 8-bit icon", Small, Small, "32x32 8-bit icon");
    benchutil::PrintRow("multi-size icon, opaque", Opaque, Small, "32x32 8-bit icon");
    benchutil::PrintRow("multi-size icon, alpha", WithAlpha, Small, "32x32 8-bit icon");
    std::filesystem::remove(Path);
    return 0;
}
