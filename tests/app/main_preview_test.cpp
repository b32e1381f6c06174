// The preview pipeline: the three methods, orientation by drag direction, the colour
// table that "普通" keeps, empty selections and failures.
#include <algorithm>
#include <limits>

#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

const TColor Red = Rgb(255, 0, 0), Green = Rgb(0, 255, 0), Blue = Rgb(0, 0, 255), Yellow = Rgb(255, 255, 0);

class PreviewTest : public FormMainTest {
protected:
    void OpenBitmap(TBitmap* B, const char* Name)
    {
        B->SaveToFile(PathOf(Name));
        Open(PathOf(Name));
        ASSERT_TRUE(Errors.empty()) << Errors[0];
    }
    // Red, green, blue and yellow quarters meeting at (Cx, Cy).
    void OpenQuarters(int W, int H, int Cx, int Cy)
    {
        TBitmap B;
        B.SetPixelFormat(pf24bit);
        B.SetSize(W, H);
        B.GetCanvas()->FillRect(Rect(0, 0, Cx, Cy), Red);
        B.GetCanvas()->FillRect(Rect(Cx, 0, W, Cy), Green);
        B.GetCanvas()->FillRect(Rect(0, Cy, Cx, H), Blue);
        B.GetCanvas()->FillRect(Rect(Cx, Cy, W, H), Yellow);
        OpenBitmap(&B, "quarters.bmp");
    }
    void Drag(TPoint From, TPoint To)
    {
        Application->RunHandler([&] {
            Form->ImageSrc->MouseDown(mbLeft, ssLeft, From.x, From.y);
            Form->ImageSrc->MouseMove(ssLeft, To.x, To.y);
            Form->ImageSrc->MouseUp(mbLeft, 0, To.x, To.y);
        });
    }
    void Choose(TMenuItem* Method)
    {
        Application->RunHandler([&] { Method->Click(); });
    }
    TBitmap* Preview() { return dynamic_cast<TBitmap*>(Form->ImageIcon->GetPicture()->GetGraphic()); }
    std::vector<PALETTEENTRY> Table()
    {
        std::vector<PALETTEENTRY> E(256);
        E.resize(GetPaletteEntries(Preview()->GetPalette(), 0, 256, E.data()));
        return E;
    }
    // The preview is what ImageIcon holds after every run: 32 x 32 at 8 bits.
    void ExpectEightBitPreview()
    {
        ASSERT_NE(Preview(), nullptr);
        EXPECT_EQ(Preview()->GetWidth(), 32);
        EXPECT_EQ(Preview()->GetHeight(), 32);
        EXPECT_EQ(Preview()->GetPixelFormat(), pf8bit);
    }
    TMenuItem* Methods(int I)
    {
        return I == 0 ? Form->miMethod1 : I == 1 ? Form->miMethod2 : Form->miMethod3;
    }
};

// Kept is Table's colours, perhaps followed by black entries: an 8-bit bitmap's table
// comes into the DIB as 256 entries, those past the ones in use black.
bool KeepsTable(const std::vector<PALETTEENTRY>& Kept, const std::vector<PALETTEENTRY>& Table)
{
    auto Same = [](const PALETTEENTRY& x, const PALETTEENTRY& y) {
        return x.peRed == y.peRed && x.peGreen == y.peGreen && x.peBlue == y.peBlue;
    };
    if (Kept.size() < Table.size() || !std::equal(Table.begin(), Table.end(), Kept.begin(), Same))
        return false;
    return std::all_of(Kept.begin() + Table.size(), Kept.end(), [&](const PALETTEENTRY& E) {
        return Same(E, PALETTEENTRY{0, 0, 0, 0});
    });
}

TEST_F(PreviewTest, EveryMethodShowsTheSquareTheWayItWasDragged)
{
    OpenQuarters(200, 160, 100, 80);
    struct Direction {
        const char* Name;
        TColor Corners[4];  // top left, top right, bottom left, bottom right of the preview
    };
    const Direction Directions[] = {
        {"lower right", {Red, Green, Blue, Yellow}},
        {"upper right: upside down", {Blue, Yellow, Red, Green}},
        {"lower left: mirrored", {Green, Red, Yellow, Blue}},
    };
    for (int Side : {8, 32, 64}) {  // enlarged, copied as it is, shrunk
        const int X0 = 100 - Side / 2, Y0 = 80 - Side / 2;
        // "普通" last: it keeps the colour table of the preview before it, which must hold the
        // four colours (the click on a method before any drag makes a white one).
        for (int M : {2, 1, 0}) {
            Choose(Methods(M));
            ASSERT_TRUE(Methods(M)->GetChecked());
            for (int D = 0; D < 3; ++D) {
                SCOPED_TRACE(std::to_string(Side) + " " + Methods(M)->GetCaption() + " " +
                             Directions[D].Name);
                if (D == 0) Drag({X0, Y0}, {X0 + Side, Y0 + Side});
                if (D == 1) Drag({X0, Y0 + Side}, {X0 + 2 * Side, Y0});
                if (D == 2) Drag({X0 + Side, Y0}, {X0, Y0 + 2 * Side});
                ASSERT_TRUE(Errors.empty()) << Errors[0];
                ExpectEightBitPreview();
                TCanvas* C = Preview()->GetCanvas();
                EXPECT_EQ(C->GetPixel(2, 2), Directions[D].Corners[0]);
                EXPECT_EQ(C->GetPixel(29, 2), Directions[D].Corners[1]);
                EXPECT_EQ(C->GetPixel(2, 29), Directions[D].Corners[2]);
                EXPECT_EQ(C->GetPixel(29, 29), Directions[D].Corners[3]);
            }
        }
    }
}

TEST_F(PreviewTest, ASquareReadInPlaceGivesThePixelsOfOneCopiedOut)
{
    // The same noise opened at 24 bits (a square inside it is read where it is) and at 32 bits
    // (it is copied out at 24 bits first): the same previews, colour tables included, for
    // every method, every drag direction and squares of several sizes (33 is the smallest
    // one shrunk, 100 reaches the picture's edges), each square inside the picture.
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(150, 100);
    uint32_t Seed = 5;
    for (int y = 0; y < 100; ++y) {
        auto* Row = static_cast<uint8_t*>(B.ScanLine(y));
        for (int i = 0; i < 450; ++i) Seed = Seed * 1103515245 + 12345, Row[i] = uint8_t(Seed >> 16);
    }
    std::vector<std::vector<TColor>> Previews[2];
    for (int Run = 0; Run < 2; ++Run) {
        if (Run == 1) B.SetPixelFormat(pf32bit);
        OpenBitmap(&B, Run == 0 ? "noise24.bmp" : "noise32.bmp");
        ASSERT_EQ(Form->ImageCopy->GetPicture()->GetBitmap()->GetPixelFormat(), Run == 0 ? pf24bit : pf32bit);
        for (int M : {2, 1, 0})
            for (int Side : {33, 61, 100}) {
                Choose(Methods(M));
                const int X0 = 150 - Side, Y0 = 100 - Side;
                // As dragged, upside down, mirrored (see EveryMethodShowsTheSquareTheWayItWasDragged).
                for (auto [From, To] : {std::pair{TPoint{X0, Y0}, TPoint{150, 100}},
                                        std::pair{TPoint{X0, 100}, TPoint{X0 + 2 * Side, Y0}},
                                        std::pair{TPoint{150, Y0}, TPoint{X0, Y0 + 2 * Side}}}) {
                    Drag(From, To);
                    ASSERT_TRUE(Errors.empty()) << Errors[0];
                    ExpectEightBitPreview();
                    std::vector<TColor> Shown;
                    for (int y = 0; y < 32; ++y)
                        for (int x = 0; x < 32; ++x) Shown.push_back(Preview()->GetCanvas()->GetPixel(x, y));
                    for (const PALETTEENTRY& E : Table()) Shown.push_back(Rgb(E.peRed, E.peGreen, E.peBlue));
                    Previews[Run].push_back(std::move(Shown));
                }
            }
    }
    ASSERT_EQ(Previews[0].size(), Previews[1].size());
    for (size_t i = 0; i < Previews[0].size(); ++i)
        EXPECT_EQ(Previews[0][i], Previews[1][i]) << "preview " << i;
}

TEST_F(PreviewTest, TheCheckedMethodShrinksAFineCheckerboardItsOwnWay)
{
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) B.GetCanvas()->SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    OpenBitmap(&B, "checks.bmp");
    Drag({0, 0}, {64, 64});
    // Area average: grey; nearest neighbour: black or white; the canvas's stretching copy
    // combines dropped pixels into kept ones by AND: black.
    Choose(Form->miMethod3);
    ExpectEightBitPreview();
    for (int x : {0, 13, 31}) {
        TColor C = Preview()->GetCanvas()->GetPixel(x, 7);
        EXPECT_NEAR(C & 0xFF, 128, 8);
        EXPECT_EQ(C, Rgb(C & 0xFF, C & 0xFF, C & 0xFF));
    }
    Choose(Form->miMethod2);
    ExpectEightBitPreview();
    for (int x : {0, 13, 31}) {
        TColor C = Preview()->GetCanvas()->GetPixel(x, 7);
        EXPECT_TRUE(C == clBlack || C == clWhite) << std::hex << C;
    }
    Choose(Form->miMethod1);
    ExpectEightBitPreview();
    for (int x : {0, 13, 31}) EXPECT_EQ(Preview()->GetCanvas()->GetPixel(x, 7), clBlack);
}

TEST_F(PreviewTest, NormalDrawsIntoThePreviousPreviewAndKeepsItsColourTable)
{
    OpenQuarters(64, 64, 32, 32);
    // The first preview since the start, by "普通" (checked as at a start with that method):
    // a table of its own, through which the four colours come.
    Form->miMethod1->SetChecked(true);
    Drag({16, 16}, {48, 48});
    ExpectEightBitPreview();
    EXPECT_EQ(Preview()->GetCanvas()->GetPixel(0, 0), Red);
    EXPECT_EQ(Preview()->GetCanvas()->GetPixel(31, 31), Yellow);
    const std::vector<PALETTEENTRY> First = Table();
    TBitmap FirstPreview;
    FirstPreview.Assign(Preview());

    // A colourful picture now: "普通" may only take colours of that table, each pixel of an
    // unscaled 32 x 32 square becoming the entry closest to it.
    auto Colourful = Pattern(64, 64);
    OpenBitmap(Colourful.get(), "colourful.bmp");
    Drag({10, 20}, {42, 52});
    ExpectEightBitPreview();
    const std::vector<PALETTEENTRY> Kept = Table();
    EXPECT_TRUE(KeepsTable(Kept, First));
    for (int y = 0; y < 32; y += 3)
        for (int x = 0; x < 32; x += 3) {
            TColor Src = Colourful->GetCanvas()->GetPixel(10 + x, 20 + y);
            const PALETTEENTRY& E =
                First.at(GetNearestPaletteIndex(FirstPreview.GetPalette(), COLORREF(Src)));
            ASSERT_EQ(Preview()->GetCanvas()->GetPixel(x, y), Rgb(E.peRed, E.peGreen, E.peBlue))
                << x << "," << y;
        }

    // Another method makes a table of its own, which the next "普通" preview keeps.
    Choose(Form->miMethod2);
    ExpectEightBitPreview();
    const std::vector<PALETTEENTRY> Nearest = Table();
    EXPECT_FALSE(KeepsTable(Nearest, First));
    EXPECT_GT(Nearest.size(), 4u);
    Choose(Form->miMethod1);
    EXPECT_TRUE(KeepsTable(Table(), Nearest));
}

TEST_F(PreviewTest, EmptySelectionsGiveWhiteOrLeaveThePreviewAndAreNoError)
{
    // A method chosen before anything was selected, even before any picture: checked, a white
    // preview, and Save can be chosen from then on.
    for (int M = 0; M < 3; ++M) {
        Form = std::make_unique<TFormMain>(nullptr);
        SCOPED_TRACE(Methods(M)->GetCaption());
        Choose(Methods(M));
        EXPECT_TRUE(Errors.empty());
        for (int Other = 0; Other < 3; ++Other) EXPECT_EQ(Methods(Other)->GetChecked(), Other == M);
        ExpectEightBitPreview();
        for (int y = 0; y < 32; y += 5)
            for (int x = 0; x < 32; x += 5) ASSERT_EQ(Preview()->GetCanvas()->GetPixel(x, y), clWhite);
        Application->RunHandler([&] { Form->miFile->Click(); });
        EXPECT_TRUE(Form->miSave->GetEnabled());
    }

    // A drag along the start row after a preview: the resampling methods show white, "普通"
    // has nothing to copy and leaves the preview as it was.
    OpenQuarters(64, 64, 32, 32);
    for (int M = 0; M < 3; ++M) {
        SCOPED_TRACE(Methods(M)->GetCaption());
        Choose(Form->miMethod3);
        Drag({0, 0}, {32, 32});
        auto Before = std::make_unique<TBitmap>();
        Before->Assign(Preview());
        Methods(M)->SetChecked(true);
        Drag({10, 40}, {60, 40});
        EXPECT_TRUE(Errors.empty());
        EXPECT_EQ(Form->SelRect, Rect(10, 40, 10, 40));
        ExpectEightBitPreview();
        if (M == 0)
            EXPECT_TRUE(SamePixels(Preview(), Before.get()));
        else
            EXPECT_EQ(Preview()->GetCanvas()->GetPixel(16, 16), clWhite);
    }
}

TEST_F(PreviewTest, ASquareReachingPastThePictureStaysWhiteThere)
{
    OpenQuarters(64, 64, 32, 32);
    for (int M = 0; M < 3; ++M) {
        SCOPED_TRACE(Methods(M)->GetCaption());
        Methods(M)->SetChecked(true);
        Drag({32, 32}, {96, 96});  // the yellow quarter is the top-left quarter of the square
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        ExpectEightBitPreview();
        EXPECT_EQ(Preview()->GetCanvas()->GetPixel(4, 4), Yellow);
        EXPECT_EQ(Preview()->GetCanvas()->GetPixel(27, 27), clWhite);
    }
}

TEST_F(PreviewTest, FailuresGoToTheErrorBoxAndKeepThePreviewAndTheNewCheck)
{
    OpenQuarters(64, 64, 32, 32);
    Drag({0, 0}, {32, 32});
    auto Before = std::make_unique<TBitmap>();
    Before->Assign(Preview());
    const int Big = std::numeric_limits<int>::max();
    struct Case {
        const char* What;
        TPoint Start, End;
    };
    const Case Cases[] = {
        {"more pixel memory than a bitmap may have", {0, 0}, {40000, 40000}},
        {"wider than a bitmap side can be", {-Big, 0}, {Big, 0}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        Errors.clear();
        Form->StartPoint = C.Start;
        Form->EndPoint = C.End;
        Form->SelRect = Rect(C.Start.x, C.Start.y, C.End.x, C.End.y);
        Form->miMethod3->SetChecked(true);
        Choose(Form->miMethod2);
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_EQ(Errors[0].rfind("Zintaro|", 0), 0u);
        EXPECT_TRUE(Form->miMethod2->GetChecked());
        EXPECT_FALSE(Form->miMethod3->GetChecked());
        EXPECT_TRUE(SamePixels(Preview(), Before.get()));
    }
}

}  // namespace
