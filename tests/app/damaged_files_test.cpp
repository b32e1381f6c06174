// Damaged files that once failed badly, opened through File > Open: each must give the
// message or the pixels recorded beside it in tests/fixtures/damaged/expected.txt, with
// either inflater of PNG image data.
#include <fstream>
#include <string>

#include "../PeakRss.h"
#include "FormMainFixture.h"
#include "GLDPNG.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

struct Expected {
    std::string File, Kind, Value;
};

std::vector<Expected> ReadExpected(const std::string& Dir)
{
    std::vector<Expected> List;
    std::ifstream In(Dir + "/expected.txt");
    std::string Line;
    while (std::getline(In, Line)) {
        if (Line.empty() || Line[0] == '#') continue;
        size_t Bar = Line.find(" | "), Space = Line.find(' ', Bar + 3);
        if (Bar == std::string::npos || Space == std::string::npos) {
            ADD_FAILURE() << "bad line: " << Line;
            continue;
        }
        List.push_back({Line.substr(0, Bar), Line.substr(Bar + 3, Space - Bar - 3), Line.substr(Space + 1)});
    }
    return List;
}

}  // namespace

TEST_F(FormMainTest, DamagedFilesOpenAsRecorded)
{
    const std::string Dir = std::string(ZINTARO_TESTDATA) + "/damaged";
    const std::vector<Expected> List = ReadExpected(Dir);
    ASSERT_GE(List.size(), 10u);
    struct RestoreEngine {
        TInflateEngine Was;
        ~RestoreEngine() { SetInflateEngine(Was); }
    } Restore{GetInflateEngine()};
    for (TInflateEngine Engine : {TInflateEngine::ZLib, TInflateEngine::IsaL})
        for (const Expected& E : List) {
            if (!HasInflateEngine(Engine)) break;
            SetInflateEngine(Engine);
            SCOPED_TRACE(E.File + (Engine == TInflateEngine::ZLib ? " through zlib" : " through ISA-L"));
            Errors.clear();
            peakrss::Reset();
            const double Before = peakrss::MiB();
            Open(Dir + "/" + E.File);
            // However large the image a file declares, a few bytes cannot take much memory.
            EXPECT_LT(peakrss::MiB() - Before, peakrss::AllowedMiB);
            if (E.Kind == "error") {
                EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|" + E.Value});
                continue;
            }
            ASSERT_EQ(E.Kind, "pixels");
            ASSERT_TRUE(Errors.empty()) << Errors[0];
            TBitmap Want;
            Want.LoadFromFile(Dir + "/" + E.Value);
            ASSERT_NE(SrcBitmap(), nullptr);
            EXPECT_TRUE(SamePixels(SrcBitmap(), &Want));
        }
}
