// The Edit menu: pasting each kind of picture the clipboard may hold, and copying the square
// and the preview.
#include <string>
#include <vector>

#include "Clipbrd.h"
#include "FormMainFixture.h"
#include "GLDPNG.h"
#include "Jpeg.h"
#include "NkDIB.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// Writes the graphic through its own SaveToStream, so the bytes are in the graphic's native
// format, and copies them out while S is still alive: GetMemory points into the stream, which goes
// when this returns.
std::vector<uint8_t> BytesOf(TGraphic& Graphic)
{
    TMemoryStream S;
    Graphic.SaveToStream(&S);
    const auto* P = static_cast<const uint8_t*>(S.GetMemory());
    return std::vector<uint8_t>(P, P + S.GetSize());
}

// Adds the menu steps and the mouse drag to the form fixture. Clipboard() is reached globally and
// outlives a test, so what a test puts there is taken out again in TearDown.
class ClipboardTest : public FormMainTest {
protected:
    void TearDown() override
    {
        Clipboard()->SetItems({});
        FormMainTest::TearDown();
    }
    // The Edit menu opened (which sets what is enabled), then Item chosen.
    void Choose(TMenuItem* Item)
    {
        Application->RunHandler([this] { Form->miEdit->Click(); });
        Application->RunHandler([Item] { Item->Click(); });
    }
    // The Edit menu is clicked first because that click is what brings the flag up to date; read
    // without it, the answer would belong to the clipboard as it was at an earlier opening.
    bool PasteEnabled()
    {
        Application->RunHandler([this] { Form->miEdit->Click(); });
        return Form->miPaste->GetEnabled();
    }
    void Drag(int X0, int Y0, int X1, int Y1)
    {
        // Coordinates are those of ImageSrc. The release passes an empty shift state because the
        // left button is no longer held by then.
        Form->ImageSrc->MouseDown(mbLeft, ssLeft, X0, Y0);
        Form->ImageSrc->MouseMove(ssLeft, X1, Y1);
        Form->ImageSrc->MouseUp(mbLeft, 0, X1, Y1);
    }
};

TEST_F(ClipboardTest, EachKindOfPicturePastesAsOpenWouldOpenIt)
{
    // A width of 23 is not a multiple of 4, so at 8 or 24 bits a pixel the BMP rows carry padding;
    // a reader that ignored it would shear the picture.
    const std::unique_ptr<TBitmap> Source = Pattern(23, 17);
    TGLDPNG Png;
    Png.Assign(Source.get());
    TNkDIB DIB;
    DIB.Assign(Source.get());
    // The space and the percent sign have to be escaped in a URI, so the text/uri-list case below
    // passes only if the name is unescaped before it is opened.
    const std::string BmpName = PathOf("a b%.bmp");
    Source->SaveToFile(BmpName);
    TMemoryStream BmpFile;
    BmpFile.LoadFromFile(BmpName);
    const auto* B = static_cast<const uint8_t*>(BmpFile.GetMemory());
    struct Case {
        const char* Format;
        std::vector<uint8_t> Data;
        std::string Name;  // the file opened by name, if any
    };
    // The two BMP types differ in their source: image/bmp holds what TNkDIB writes, image/x-ms-bmp
    // the bytes of the file saved by TBitmap.
    const Case Cases[] = {
        {"image/png", BytesOf(Png), ""},
        {"image/bmp", BytesOf(DIB), ""},
        {"image/x-ms-bmp", std::vector<uint8_t>(B, B + BmpFile.GetSize()), ""},
        {"text/uri-list",
         [&] {
             // Four entries of which the third must win: the remark and the http address are
             // passed over, and /a%20b%25.bmp becomes "/a b%.bmp". The last names a file that is
             // not expected to exist; trying it would leave an error behind.
             const std::string List = "# copied\r\nhttp://example.org/x.png\r\nfile://" + Dir.string() +
                                      "/a%20b%25.bmp\r\nfile:///elsewhere.bmp\r\n";
             return std::vector<uint8_t>(List.begin(), List.end());
         }(),
         BmpName},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Format);
        // The old form is destroyed before its successor is built, and the new one starts without
        // a picture or recent files. The RecentFiles count at the end of the loop relies on that.
        Form.reset();
        Form = std::make_unique<TFormMain>(nullptr);
        // Plain text comes first, so Paste has to look past a format it cannot use.
        Clipboard()->SetItems({{"text/plain", {'x'}}, {C.Format, C.Data}});
        ASSERT_TRUE(PasteEnabled());
        Open(PathOf("none.bmp"));  // a failed open first: nothing in the way
        Errors.clear();
        Choose(Form->miPaste);
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        ASSERT_NE(SrcBitmap(), nullptr);
        EXPECT_TRUE(SamePixels(SrcBitmap(), Source.get()));
        EXPECT_TRUE(SamePixels(CopyBitmap(), Source.get()));
        EXPECT_FALSE(Form->HasSelection);
        // Picture data has no file behind it, so the name stays empty and the recent list too. A
        // pasted file takes its own name and enters the list once, as an opened one does.
        EXPECT_EQ(Form->PictureName, C.Name);
        EXPECT_EQ(Form->RecentFiles.size(), C.Name.empty() ? 0u : 1u);
    }

    // A JPEG: the picture libjpeg decodes from the same bytes.
    WriteJpeg(PathOf("j.jpg"), 40, 24);
    TMemoryStream Jpeg;
    Jpeg.LoadFromFile(PathOf("j.jpg"));
    const auto* J = static_cast<const uint8_t*>(Jpeg.GetMemory());
    Clipboard()->SetItems({{"image/jpeg", std::vector<uint8_t>(J, J + Jpeg.GetSize())}});
    // Goes into the form left by the last case, so the JPEG has to replace a picture already
    // shown.
    Choose(Form->miPaste);
    TPicture Expected;
    // Both sides decode the same bytes, so the pixels can be compared exactly although JPEG is
    // lossy.
    Expected.LoadFromFile(PathOf("j.jpg"));
    TBitmap ExpectedBitmap;
    ExpectedBitmap.Assign(Expected.GetGraphic());
    EXPECT_TRUE(SamePixels(SrcBitmap(), &ExpectedBitmap));
}

// One picture and one selection stand through the whole table, so a failing paste that damaged
// either would also show in the cases after it.
TEST_F(ClipboardTest, APasteThatFailsReportsItAndKeepsThePicture)
{
    const std::unique_ptr<TBitmap> Source = Pattern(12, 12);
    Source->SaveToFile(PathOf("p.bmp"));
    Open(PathOf("p.bmp"));
    Drag(1, 1, 9, 9);
    ASSERT_TRUE(Form->HasSelection);
    struct Case {
        TClipboardItem Item;
        // Text expected after the box's title; left empty, only the number of errors is checked.
        std::string Error;
    };
    const Case Cases[] = {
        {{"image/png", {'n', 'o', 't'}}, ""},
        {{"image/bmp", {'B', 'M', 0, 0}}, "クリップボードの形式が不正です"},
        // Past the file header, a DIB the DIB library's clipboard reader refuses.
        {{"image/bmp",
          [] {
              // 60 bytes, of which the BMP file header takes 14, leaving 46 zero bytes as the DIB.
              // The 4-byte case above ends inside the file header and so gets a different message.
              std::vector<uint8_t> B(60, 0);
              B[0] = 'B', B[1] = 'M';
              return B;
          }()},
         "TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {{"image/jpeg", {0xff, 0xd8, 0xff}}, ""},
        {{"text/uri-list", {'f', 'i', 'l', 'e', ':', '/', '/', '/', 'n', 'o', 'n', 'e', '.', 'p', 'n', 'g'}},
         "ファイル /none.png は開けません"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Item.Format);
        Errors.clear();
        Clipboard()->SetItems({C.Item});
        Choose(Form->miPaste);
        // Exactly one box: none would mean the paste was ignored, two that the failure was
        // reported twice.
        ASSERT_EQ(Errors.size(), 1u);
        if (!C.Error.empty()) {
            EXPECT_EQ(Errors[0], "Zintaro|" + C.Error);
        }
        // The copy is compared and not the shown bitmap, because the selection rectangle is drawn
        // into the shown one.
        EXPECT_TRUE(SamePixels(CopyBitmap(), Source.get()));
        EXPECT_TRUE(Form->HasSelection);
    }
}

TEST_F(ClipboardTest, PasteIsEnabledOnlyForAPictureOrALocalFile)
{
    const std::pair<std::vector<TClipboardItem>, bool> Cases[] = {
        {{}, false},
        {{{"text/plain", {'x'}}}, false},
        {{{"text/html", {'<'}}, {"text/uri-list", {'h', 't', 't', 'p', ':', '/', '/', 'a', '/'}}}, false},
        {{{"text/uri-list", {'f', 'i', 'l', 'e', ':', '/', '/', 'h', 'o', 's', 't', '/', 'a'}}}, false},
        {{{"image/gif", {'G'}}}, false},
        {{{"image/png", {}}}, true},
        {{{"image/bmp", {}}}, true},
        {{{"image/x-bmp", {}}}, true},
        {{{"image/jpeg", {}}}, true},
        {{{"text/uri-list", {'f', 'i', 'l', 'e', ':', '/', '/', '/', 'a'}}}, true},
    };
    for (const auto& [Items, Enabled] : Cases) {
        Clipboard()->SetItems(Items);
        // The last format labels a failure; back() on an empty vector is undefined, hence the test
        // for it.
        EXPECT_EQ(PasteEnabled(), Enabled) << (Items.empty() ? "empty" : Items.back().Format);
    }
    // The copies go with Save: only once a preview exists, also by their keys.
    Application->RunHandler([this] { Form->miEdit->Click(); });
    EXPECT_FALSE(Form->miCopy->GetEnabled());
    EXPECT_FALSE(Form->miCopyPreview->GetEnabled());
    // The last case left a URI list behind. With the clipboard emptied, any format found after
    // Ctrl+C must have come from the copy that should not run.
    Clipboard()->SetItems({});
    Application->RunHandler([this] { Form->MainMenu1->DispatchShortCut(ShortCut('C', ssCtrl)); });
    EXPECT_TRUE(Clipboard()->GetFormats().empty());
    Pattern(20, 20)->SaveToFile(PathOf("p.bmp"));
    Open(PathOf("p.bmp"));
    // Opening the picture is not enough; this drag makes the preview that the copies need.
    Drag(0, 0, 10, 10);
    Application->RunHandler([this] { Form->miEdit->Click(); });
    EXPECT_TRUE(Form->miCopy->GetEnabled());
    EXPECT_TRUE(Form->miCopyPreview->GetEnabled());
    Application->RunHandler([this] { Form->MainMenu1->DispatchShortCut(ShortCut('C', ssCtrl | ssShift)); });
    // The order counts in this comparison: PNG is offered ahead of BMP.
    EXPECT_EQ(Clipboard()->GetFormats(), (std::vector<std::string>{"image/png", "image/bmp"}));
}

TEST_F(ClipboardTest, CopiesTheSquareWithItsAlphaAndThePreview)
{
    // A square that reaches past the picture: transparent there, as in the multi-size icon.
    const std::unique_ptr<TBitmap> Source = Pattern(30, 20);
    Source->SaveToFile(PathOf("p.bmp"));
    Open(PathOf("p.bmp"));
    Drag(10, 4, 34, 28);  // 24 x 24 from (10, 4)
    Choose(Form->miCopy);
    ASSERT_TRUE(Errors.empty()) << Errors[0];

    TGLDPNG Png;
    const std::vector<uint8_t> PngBytes = Clipboard()->GetData("image/png");
    TMemoryStream S;
    S.WriteBuffer(PngBytes.data(), int64_t(PngBytes.size()));
    // Writing leaves the position at the end, and loading starts from the current position.
    S.SetPosition(0);
    Png.LoadFromStream(&S);
    ASSERT_EQ(Png.GetWidth(), 24);
    ASSERT_EQ(Png.GetHeight(), 24);
    ASSERT_TRUE(Png.GetAlpha());
    TBitmap* Colour = Png.GetBitmap();
    TBitmap* Mask = Png.GetAlphaBitmap();  // 255 minus alpha
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // With the square starting at (10, 4) on a 30 x 20 picture this is x < 20 and y < 16:
            // (19, 15) is the last pixel inside and must have mask 0, (20, 15) is outside and must
            // have 255.
            const bool Inside = 10 + x < 30 && 4 + y < 20;
            const uint8_t M = static_cast<const uint8_t*>(Mask->ScanLineToRead(y))[x];
            ASSERT_EQ(M, Inside ? 0 : 255) << x << "," << y;
            if (Inside) {
                // Colour is compared inside the picture only; under full transparency its value
                // does not matter.
                ASSERT_EQ(Colour->GetCanvas()->GetPixel(x, y), Source->GetCanvas()->GetPixel(10 + x, 4 + y));
            }
        }
    // The DIB: the same square without alpha, read back by the DIB library.
    const std::vector<uint8_t> Bmp = Clipboard()->GetData("image/bmp");
    TMemoryStream D;
    D.WriteBuffer(Bmp.data(), int64_t(Bmp.size()));
    D.SetPosition(0);
    TNkDIB DIB;
    DIB.LoadFromStream(&D);
    TBitmap FromDIB;
    FromDIB.Assign(&DIB);
    ASSERT_EQ(FromDIB.GetWidth(), 24);
    // Pixel (5, 5) of the square is (15, 9) of the picture, after adding the corner (10, 4).
    EXPECT_EQ(FromDIB.GetCanvas()->GetPixel(5, 5), Source->GetCanvas()->GetPixel(15, 9));

    // The preview: the 32x32 of ImageIcon, pixel for pixel.
    Choose(Form->miCopyPreview);
    // Leaves PNG as the only format, so the paste below cannot take the BMP instead. GetData is
    // evaluated before SetItems replaces the contents.
    Clipboard()->SetItems({{"image/png", Clipboard()->GetData("image/png")}});
    Form->ImageIcon->GetPicture()->GetBitmap();
    TBitmap Preview;
    // A copy taken before the paste, so the comparison does not depend on what the paste does to
    // ImageIcon.
    Preview.Assign(Form->ImageIcon->GetPicture()->GetBitmap());
    Choose(Form->miPaste);
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    EXPECT_TRUE(SamePixels(SrcBitmap(), &Preview));
}

}  // namespace
