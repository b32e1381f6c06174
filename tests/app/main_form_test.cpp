/*
 * Pins down the main form as it is built (controls, menus, dialogs, starting fields), then drives
 * it through opening, failing to open, shortcuts and exit. A successful open ends in two separate
 * bitmaps, the shown one in ImageSrc and a clean one in ImageCopy; selection marks go on the first
 * only, so comparing the two tells whether any mark is left. The dialog's answer comes from the
 * fixture, which counts showings in DialogRuns and collects error boxes in Errors as title and
 * text joined by a bar. Errors has to be cleared between failures that are counted separately.
 */
#include <fstream>
#include <map>

#include "../platform/BmpBuilder.h"
#include "FormMainFixture.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// Changing a size in the form usually moves its neighbours too, so the rows have to be changed
// together.
TEST_F(FormMainTest, LayoutOfTheControls)
{
    struct Row {
        TControl* Control;
        TControl* Parent;
        // Relative to the parent, as left, top, right and bottom.
        TRect Bounds;
    };
    // The parts stack without gaps: the cool bar ends at 43, the scroll box at 43 + 292 = 335, and
    // the status bar at 354, the client height. Panel2 is 34 wide for a 32-pixel image with a
    // 1-pixel bevel on each side. ImageSrc is 1 x 1 because it sizes itself to a picture and has
    // none yet.
    const Row Rows[] = {
        {Form->CoolBar1, Form.get(), Rect(0, 0, 592, 43)},
        {Form->Panel1, Form->CoolBar1, Rect(9, 0, 9 + 575, 41)},
        {Form->Label1, Form->Panel1, Rect(8, 16, 8 + 53, 16 + 12)},
        {Form->Panel2, Form->Panel1, Rect(66, 5, 66 + 34, 5 + 34)},
        {Form->ImageIcon, Form->Panel2, Rect(1, 1, 33, 33)},
        {Form->ScrollBox, Form.get(), Rect(0, 43, 592, 43 + 292)},
        {Form->ImageSrc, Form->ScrollBox, Rect(0, 0, 1, 1)},
        {Form->StatusBar1, Form.get(), Rect(0, 335, 592, 354)},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Control->GetName());
        EXPECT_EQ(R.Control->GetParent(), R.Parent);
        EXPECT_EQ(R.Control->GetBoundsRect(), R.Bounds);
        // Looks the control up by its own name, which fails if two components share one or if it
        // is not owned by the form.
        EXPECT_EQ(Form->FindComponent(R.Control->GetName()), R.Control);
    }
    EXPECT_EQ(Form->GetWidth(), 600);
    EXPECT_EQ(Form->GetHeight(), 400);
    EXPECT_EQ(Form->GetClientWidth(), 592);
    EXPECT_EQ(Form->GetClientHeight(), 354);
    EXPECT_EQ(Form->GetCaption(), "Zintaro");
    EXPECT_EQ(Form->GetColor(), clBtnFace);
    EXPECT_EQ(Form->GetPosition(), poDesktopCenter);
    EXPECT_EQ(Form->Font.Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(Form->Font.Charset, SHIFTJIS_CHARSET);
    EXPECT_EQ(Form->Font.Height, -12);
    EXPECT_EQ(Form->GetMenu(), Form->MainMenu1);

    EXPECT_EQ(Form->Label1->GetCaption(), "プレビュー");
    EXPECT_EQ(Form->Panel1->BevelOuter, bvNone);
    EXPECT_EQ(Form->Panel2->BevelOuter, bvLowered);
    EXPECT_TRUE(Form->Panel2->AutoSize);
    EXPECT_EQ(Form->CoolBar1->EdgeBorders, ebLeft | ebTop | ebRight);
    ASSERT_EQ(Form->CoolBar1->Bands.size(), 1u);
    EXPECT_EQ(Form->CoolBar1->Bands[0].Control, Form->Panel1);
    // The same 41 as the height of Panel1, so the band cannot become lower than what it holds.
    EXPECT_EQ(Form->CoolBar1->Bands[0].MinHeight, 41);
    EXPECT_EQ(Form->CoolBar1->Bands[0].Width, 588);
    EXPECT_EQ(Form->ScrollBox->GetAlign(), alClient);
    EXPECT_EQ(Form->ScrollBox->GetCursor(), 15002);
    EXPECT_TRUE(Form->ImageSrc->GetAutoSize());
    EXPECT_EQ(Form->ImageSrc->GetCursor(), crCross);
    // The preview stays without a graphic until a square is selected.
    EXPECT_EQ(Form->ImageIcon->GetPicture()->GetGraphic(), nullptr);
    EXPECT_FALSE(Form->StatusBar1->SimplePanel);
    EXPECT_TRUE(Form->StatusBar1->Panels.empty());
}

TEST_F(FormMainTest, MenuTree)
{
    struct Row {
        TMenuItem* Item;
        TMenuItem* Parent;
        const char* Caption;
        // A key code with modifier bits added: 16463 is 16384 for Ctrl plus 79 for O, and 16467 is
        // the same with 83 for S. Zero means no shortcut.
        TShortCut Keys;
        bool Enabled = true;
    };
    TMenuItem* Bar = Form->MainMenu1->GetItems();
    // Within one parent the rows must follow the menu's order, because the position in the table
    // is what gives the expected index. Rows of different parents may be mixed.
    const Row Rows[] = {
        {Form->miFile, Bar, "ファイル(&F)", 0},
        {Form->miOpen, Form->miFile, "開く(&O)...", 16463},
        {Form->miSave, Form->miFile, "保存(&S)...", 16467},
        {Form->miSaveSizes, Form->miFile, "マルチサイズ アイコンを保存(&M)...", 0},
        {Form->miExportIconSet, Form->miFile, "アイコンセットを書き出す(&E)...", 0},
        {Form->miRecent, Form->miFile, "最近使ったファイル", 0, false},  // no recent files yet
        {Form->N1, Form->miFile, "-", 0},
        {Form->miExit, Form->miFile, "終了(&X)", 0},
        {Form->miEdit, Bar, "編集(&E)", 0},
        {Form->miPaste, Form->miEdit, "貼り付け(&P)", scCtrl | 'V'},
        {Form->miCopy, Form->miEdit, "コピー(&C)", scCtrl | 'C'},
        {Form->miCopyPreview, Form->miEdit, "プレビューをコピー", scCtrl | scShift | 'C'},
        {Form->miOption, Bar, "オプション(&O)", 0},
        {Form->N5, Form->miOption, "縮小方法", 0},
        {Form->miMethod1, Form->N5, "普通", 0},
        {Form->miMethod2, Form->N5, "最近傍画素法", 0},
        {Form->miMethod3, Form->N5, "平均操作法", 0},
        {Form->miView, Bar, "表示(&V)", 0},
        {Form->miZoomIn, Form->miView, "拡大(&I)", scCtrl | VK_OEM_PLUS},
        {Form->miZoomOut, Form->miView, "縮小(&O)", scCtrl | VK_OEM_MINUS},
        {Form->miActualSize, Form->miView, "実際のサイズ(&A)", scCtrl | '1'},
        {Form->miFitWindow, Form->miView, "ウィンドウに合わせる(&W)", scCtrl | '0'},
        {Form->miHelp, Bar, "ヘルプ(&H)", 0},
        {Form->miAbout, Form->miHelp, "バージョン情報(&A)...", 0},
    };
    std::map<TMenuItem*, int> Next;  // next child index per parent, in table order
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Caption);
        // A parent not seen before starts at 0. Under miFile, miOpen gets 0, miSave 1 and so on to
        // miExit at 6.
        int Index = Next[R.Parent]++;
        // Stops the test before GetItem is asked for an index the menu does not have.
        ASSERT_LT(Index, R.Parent->GetCount());
        EXPECT_EQ(R.Parent->GetItem(Index), R.Item);  // in this order
        EXPECT_EQ(R.Item->GetCaption(), R.Caption);
        EXPECT_EQ(R.Item->GetShortCut(), R.Keys);
        EXPECT_EQ(R.Item->GetEnabled(), R.Enabled);
    }
    // The loop would not notice an extra item after the last listed one; these totals do.
    EXPECT_EQ(Bar->GetCount(), 5);
    EXPECT_EQ(Form->miFile->GetCount(), 7);
    // Eight slots for recent files, hidden while empty, then the item that clears them.
    ASSERT_EQ(Form->miRecent->GetCount(), Form->MaxRecentFiles + 2);
    for (int i = 0; i < Form->MaxRecentFiles; ++i) {
        EXPECT_EQ(Form->miRecent->GetItem(i), Form->miRecentFiles[i]);
        EXPECT_FALSE(Form->miRecentFiles[i]->GetVisible());
    }
    EXPECT_TRUE(Form->miRecent->GetItem(Form->MaxRecentFiles)->IsLine());
    EXPECT_EQ(Form->miRecent->GetItem(Form->MaxRecentFiles + 1), Form->miClearRecent);
    EXPECT_EQ(Form->miClearRecent->GetCaption(), "履歴を消去");

    for (TMenuItem* M : {Form->miMethod1, Form->miMethod2, Form->miMethod3}) {
        EXPECT_TRUE(M->GetRadioItem());
        // The shared group is what makes the three exclude one another.
        EXPECT_EQ(M->GetGroupIndex(), 1);
    }
    EXPECT_FALSE(Form->miMethod1->GetChecked());
    EXPECT_FALSE(Form->miMethod2->GetChecked());
    EXPECT_TRUE(Form->miMethod3->GetChecked());
    // Set directly, without a click, so this shows the group itself clearing miMethod3 and not the
    // form's handler.
    Form->miMethod2->SetChecked(true);
    EXPECT_FALSE(Form->miMethod3->GetChecked());
    EXPECT_FALSE(Form->miMethod1->GetChecked());
}

TEST_F(FormMainTest, DialogSettings)
{
    // Labels and patterns alternate, separated by bars, so the 14 parts make the seven entries
    // counted next.
    EXPECT_EQ(Form->OpenDialog->Filter,
              "サポートファイル (*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.jpg;*.jpeg;*.bmp|PNG Format (*.png)|*.png|"
              "JPEG イメージファイル (*.jpg)|*.jpg|JPEG イメージファイル (*.jpeg)|*.jpeg|ビットマップ "
              "(*.bmp)|*.bmp|その他の画像 (*.webp;*.heic;*.heif;*.avif;*.tif;*.tiff;*.gif)|"
              "*.webp;*.heic;*.heif;*.avif;*.tif;*.tiff;*.gif|アイコン (*.ico;*.icns)|*.ico;*.icns");
    EXPECT_EQ(Form->OpenDialog->GetFilterEntries().size(), 7u);
    // Filter indexes start at 1, so this is the entry covering the supported files together.
    EXPECT_EQ(Form->OpenDialog->FilterIndex, 1);
    EXPECT_TRUE(Form->OpenDialog->GetShowPlacesBar());
    EXPECT_TRUE(Form->OpenDialog->GetShowPicturePreview());
    EXPECT_FALSE(Form->OpenDialog->IsSaveDialog());

    EXPECT_EQ(Form->SaveDialog->DefaultExt, "*.ico");
    EXPECT_EQ(Form->SaveDialog->Filter, "アイコン (*.ico)|*.ico|ビットマップ (*.bmp)|*.bmp");
    EXPECT_EQ(Form->SaveDialog->FilterIndex, 1);
    // Compared as a whole: an additional option fails as surely as a missing one.
    EXPECT_EQ(Form->SaveDialog->Options, ofOverwritePrompt | ofHideReadOnly | ofEnableSizing);
    EXPECT_TRUE(Form->SaveDialog->GetShowPlacesBar());
    EXPECT_TRUE(Form->SaveDialog->IsSaveDialog());
}

// ImageCopy is made when the form is and freed by Close, so its pointer is valid only between the
// two.
TEST_F(FormMainTest, FieldsStartClearAndImageCopyLivesFromCreateToClose)
{
    EXPECT_EQ(Form->SelRect, TRect{});
    EXPECT_EQ(Form->StartPoint, TPoint{});
    EXPECT_EQ(Form->EndPoint, TPoint{});
    EXPECT_EQ(Form->ScrollOrigin, TPoint{});
    EXPECT_FALSE(Form->Selecting || Form->BandDrawn || Form->HasSelection);

    TImage* Copy = Form->ImageCopy;
    ASSERT_NE(Copy, nullptr);
    // Owned by the form and also its child: the owner lets FindComponent see it, the parent makes
    // it count among the controls.
    EXPECT_EQ(Copy->GetOwner(), Form.get());
    EXPECT_EQ(Copy->GetParent(), Form.get());
    EXPECT_FALSE(Copy->GetVisible());
    EXPECT_TRUE(Copy->GetAutoSize());
    EXPECT_EQ(Copy->GetPicture()->GetGraphic(), nullptr);

    // Taken before Close, to show that ImageCopy alone leaves the form.
    int ControlsBefore = Form->GetControlCount();
    Form->Close();
    // The form object itself still exists after Close, so its fields can be read; the pointer must
    // be null and not left dangling.
    EXPECT_EQ(Form->ImageCopy, nullptr);
    EXPECT_EQ(Form->FindComponent("ImageCopy"), nullptr);
    EXPECT_EQ(Form->GetControlCount(), ControlsBefore - 1);
}

TEST_F(FormMainTest, OpeningABmpKeepsTheLoadedBitmapAndACopy)
{
    // An 8-bit source, so that a conversion to another pixel format on the way would be noticed.
    auto Source = Pattern(40, 30, pf8bit);
    Source->SaveToFile(PathOf("a.bmp"));
    // Leftovers of an earlier selection, set by hand. Opening clears HasSelection and leaves the
    // other three, so their values mean something only while that flag is set.
    Form->SelRect = Rect(1, 2, 3, 4);
    Form->StartPoint = TPoint{1, 2};
    Form->EndPoint = TPoint{3, 4};
    Form->HasSelection = true;

    Open(PathOf("a.bmp"));
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    TBitmap* Src = SrcBitmap();
    TBitmap* Copy = CopyBitmap();
    ASSERT_NE(Src, nullptr);
    ASSERT_NE(Copy, nullptr);
    // Two objects and not one shared, or marks drawn on the shown picture would reach the copy.
    EXPECT_NE(Src, Copy);
    EXPECT_EQ(Src->GetPixelFormat(), pf8bit);  // the loaded bitmap, not converted
    EXPECT_EQ(Copy->GetPixelFormat(), pf8bit);
    EXPECT_TRUE(SamePixels(Src, Source.get()));
    EXPECT_TRUE(SamePixels(Copy, Source.get()));
    EXPECT_EQ(Form->ImageSrc->GetBoundsRect(), Rect(0, 0, 40, 30));
    EXPECT_EQ(Form->ImageCopy->GetWidth(), 40);
    // The scroll range follows the picture, as ImageSrc has grown to 40 x 30.
    EXPECT_EQ(Form->ScrollBox->GetHorzScrollBar()->GetRange(), 40);

    EXPECT_FALSE(Form->HasSelection);
    EXPECT_EQ(Form->SelRect, Rect(1, 2, 3, 4));
    EXPECT_EQ(Form->StartPoint, (TPoint{1, 2}));
    EXPECT_EQ(Form->EndPoint, (TPoint{3, 4}));
    EXPECT_EQ(Form->ImageIcon->GetPicture()->GetGraphic(), nullptr);

    // Drawing on the shown picture leaves the copy unmarked.
    TColor Before = Copy->GetCanvas()->GetPixel(5, 5);
    // The rectangle inverts the pixels it touches, and (5, 5) is its top left corner.
    Form->ImageSrc->GetCanvas()->DrawFocusRect(Rect(5, 5, 20, 20));
    EXPECT_NE(Src->GetCanvas()->GetPixel(5, 5), Before);
    EXPECT_EQ(Copy->GetCanvas()->GetPixel(5, 5), Before);
}

TEST_F(FormMainTest, OpeningAJpegLeavesBitmapsOfTheDecodedPicture)
{
    // The capital extension checks that the format is found without regard to case.
    WriteJpeg(PathOf("b.JPG"), 64, 48);
    Open(PathOf("b.JPG"));
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    TBitmap* Src = SrcBitmap();
    ASSERT_NE(Src, nullptr);
    ASSERT_NE(CopyBitmap(), nullptr);
    EXPECT_EQ(Src->GetWidth(), 64);
    EXPECT_EQ(Src->GetHeight(), 48);
    // The shown picture has to be a bitmap by now and not the JPEG object, since the selection is
    // drawn into it.
    EXPECT_EQ(Src->GetPixelFormat(), pf24bit);
    EXPECT_TRUE(SamePixels(Src, CopyBitmap()));
    // Near the encoded colours (JPEG is lossy).
    TColor C = Src->GetCanvas()->GetPixel(10, 10);
    // A colour keeps red in its lowest byte, then green, then blue. The allowance of 12 lets red,
    // encoded as 40, lie between 28 and 52.
    EXPECT_NEAR(C & 0xFF, 40, 12);
    EXPECT_NEAR((C >> 8) & 0xFF, 128, 12);
    EXPECT_NEAR((C >> 16) & 0xFF, 200, 12);
    EXPECT_EQ(Form->ImageSrc->GetBoundsRect(), Rect(0, 0, 64, 48));
}

TEST_F(FormMainTest, OpeningAPngLeavesBitmapsOfTheDecodedPicture)
{
    // The macro is a string literal that the compiler joins with the file name.
    Open(ZINTARO_PNGSUITE "/basn2c08.png");
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    TBitmap* Src = SrcBitmap();
    ASSERT_NE(Src, nullptr);
    ASSERT_NE(CopyBitmap(), nullptr);
    EXPECT_EQ(Src->GetWidth(), 32);
    EXPECT_EQ(Src->GetHeight(), 32);
    // Shows that both bitmaps come from the same decoded picture; the colours themselves are not
    // checked here.
    EXPECT_TRUE(SamePixels(Src, CopyBitmap()));
    EXPECT_EQ(Form->ImageSrc->GetBoundsRect(), Rect(0, 0, 32, 32));
}

TEST_F(FormMainTest, CancelChangesNothing)
{
    // An empty name stands for a cancelled dialog.
    Open("");
    // Proves that the dialog did come up, so nothing changed because of the cancel and not because
    // the menu item did nothing.
    EXPECT_EQ(DialogRuns, 1);
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(Form->ImageSrc->GetPicture()->GetGraphic(), nullptr);
    EXPECT_EQ(Form->ImageCopy->GetPicture()->GetGraphic(), nullptr);
}

TEST_F(FormMainTest, FailedOpensReportTheErrorAndKeepThePictureAndSelection)
{
    Pattern(20, 10)->SaveToFile(PathOf("good.bmp"));
    Open(PathOf("good.bmp"));
    ASSERT_TRUE(Errors.empty());
    // Drawn by hand instead of by a drag; SelRect below must be the same rectangle, because taking
    // the mark off means drawing it once more in the same place.
    Form->ImageSrc->GetCanvas()->DrawFocusRect(Rect(2, 2, 8, 8));  // a standing selection
    Form->HasSelection = true;
    Form->SelRect = Rect(2, 2, 8, 8);
    // Holds the pixels with the rectangle on them. The two pointers beside it catch a bitmap that
    // was replaced by an equal one, which comparing pixels would miss.
    auto Shown = std::make_unique<TBitmap>();
    Shown->Assign(SrcBitmap());
    TBitmap* SrcBefore = SrcBitmap();
    TBitmap* CopyBefore = CopyBitmap();

    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is opened.
        std::ofstream(PathOf("x.xyz")) << "whatever";
    }
    {
        std::ofstream(PathOf("broken.bmp")) << "BM not really a bitmap";
    }
    {
        // Run-length data cut before its end code, the header declaring far more of it.
        bmptest::BmpSpec s;
        // Two rows of four 8-bit pixels, run-length coded.
        s.Width = 4, s.Height = 2, s.BitCount = 8, s.Compression = BI_RLE8, s.ClrUsed = 2;
        // About 2 GB declared for the 6 bytes that follow, so a reader that believed the header
        // would reach far past the data.
        s.SizeImage = 0x7FFFFFF0;
        s.Colors = bmptest::Table(2);
        // A run of four pixels of colour 1, the end of that row (0, 0), then the second run. The
        // closing pair 0, 1 is left out.
        s.Pixels = {4, 1, 0, 0, 4, 1};
        std::vector<uint8_t> file = bmptest::Build(s);
        std::ofstream(PathOf("cut.dib"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    struct Case {
        std::string File;
        std::string Message;  // empty: any message
    };
    // The failures come at different stages: an unknown extension, a missing file, a damaged
    // header, and pixel data refused only when the DIB is turned into a bitmap. Even the last must
    // not have touched the picture yet.
    const Case Cases[] = {
        {PathOf("x.xyz"), "拡張子 .xyz の画像形式は処理できません"},
        {PathOf("missing.bmp"), "ファイル " + PathOf("missing.bmp") + " は開けません"},
        {PathOf("broken.bmp"), ""},
        {PathOf("cut.dib"), "TNkDIB.AssignTo: Invalid Pixel Data"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File);
        Errors.clear();
        Open(C.File);
        ASSERT_EQ(Errors.size(), 1u);
        if (!C.Message.empty()) {
            EXPECT_EQ(Errors[0], "Zintaro|" + C.Message);
        }
        EXPECT_EQ(SrcBitmap(), SrcBefore);
        EXPECT_EQ(CopyBitmap(), CopyBefore);
        EXPECT_TRUE(SamePixels(SrcBitmap(), Shown.get()));  // focus rectangle still there
        EXPECT_EQ(Form->ImageSrc->GetWidth(), 20);
        EXPECT_TRUE(Form->HasSelection);
        EXPECT_EQ(Form->SelRect, Rect(2, 2, 8, 8));
    }
    // The standing rectangle comes off as before.
    Form->ImageSrc->GetCanvas()->DrawFocusRect(Form->SelRect);
    EXPECT_TRUE(SamePixels(SrcBitmap(), CopyBitmap()));
}

TEST_F(FormMainTest, ShortCutsFollowTheMenuRule)
{
    int FileClicks = 0, SaveClicks = 0;
    // Counters take the place of the form's own handlers, so opening the File menu here does not
    // refresh the enabled states and miSave stays as set below.
    Form->miFile->OnClick = [&](TObject*) { ++FileClicks; };
    Form->miSave->OnClick = [&](TObject*) { ++SaveClicks; };
    Form->miSave->SetEnabled(false);
    // The key counts as handled although the item is disabled: the parent menu is clicked first,
    // then the item is found disabled and not clicked.
    EXPECT_TRUE(Form->MainMenu1->DispatchShortCut(ShortCut('S', ssCtrl)));
    EXPECT_EQ(FileClicks, 1);
    EXPECT_EQ(SaveClicks, 0);

    Pattern(8, 8)->SaveToFile(PathOf("k.bmp"));
    Answer = PathOf("k.bmp");
    // The replaced handlers leave miOpen alone, so Ctrl+O runs the real open with the answer set
    // above; the parent is clicked again, making two.
    Application->RunHandler([&] { Form->MainMenu1->DispatchShortCut(ShortCut('O', ssCtrl)); });
    EXPECT_EQ(FileClicks, 2);
    EXPECT_EQ(DialogRuns, 1);
    EXPECT_NE(SrcBitmap(), nullptr);
}

TEST_F(FormMainTest, ExitClosesTheMainForm)
{
    // Works on the global FormMain and not on the fixture's Form, because leaving the program
    // depends on being the application's main form, which CreateForm arranges.
    Application->Initialize();
    Application->CreateForm(FormMain);
    ASSERT_EQ(Application->GetMainForm(), FormMain);
    FormMain->miExit->Click();
    EXPECT_TRUE(Application->GetTerminated());
    // Termination is only flagged at this point and the form still exists, so its field can be
    // read.
    EXPECT_EQ(FormMain->ImageCopy, nullptr);
    // Freed through the application that created it, and the global cleared, so nothing later
    // reaches the dead form through the pointer.
    Application->FreeComponent(FormMain);
    FormMain = nullptr;
    Application->Initialize();
}

}  // namespace
