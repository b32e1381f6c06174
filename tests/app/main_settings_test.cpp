// The choices the main window keeps between runs, and its recent files.
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Catalogues.h"
#include "FormMainFixture.h"
#include "Settings.h"

using namespace zintaro;
using namespace zintaro::test;

namespace {

// A settings file in memory: what one run saves, the next loads. Counts the writes.
struct TMemoryFile {
    // Keys are flat paths such as "RecentFiles/1". The map outlives the stores made over it, which
    // is what carries choices from one run to the next.
    std::map<std::string, std::string> Values;
    int Saves = 0;
};

// Save replaces the whole map instead of merging into it, so a key left out of the saved values is
// gone from the file as well. The tests rely on this when they check that dropped list entries
// have count 0.
class MemoryStore : public TSettingsStore {
public:
    explicit MemoryStore(TMemoryFile& File) : FFile(File) {}
    std::map<std::string, std::string> Load() override { return FFile.Values; }
    void Save(const std::map<std::string, std::string>& Values) override
    {
        FFile.Values = Values;
        // Counted per call, not per key: a change to a whole list is expected to show up here as
        // one write.
        ++FFile.Saves;
    }

private:
    // Only a reference, so the TMemoryFile has to live longer than the store and whoever owns the
    // store.
    TMemoryFile& FFile;
};

class SettingsTest : public FormMainTest {
protected:
    void TearDown() override
    {
        // The store in use still refers to File, a member of this fixture, so it is replaced here
        // before the fixture is destroyed.
        FormMainTest::TearDown();
        UseSettingsStore(nullptr);
    }
    // A new run of the window over File: the form made again after the store is read.
    void Restart()
    {
        // The old form goes first, while its own store is still in use. Without this the
        // assignment below would build the new form before destroying the old one, and two would
        // exist at once.
        Form.reset();
        UseSettingsStore(std::make_unique<MemoryStore>(File));
        Form = std::make_unique<TFormMain>(nullptr);
    }
    // As from the menu: every parent clicked first, from the top.
    void Click(TMenuItem* Item)
    {
        std::vector<TMenuItem*> Chain;
        // Collects from the item upwards and stops at the one without a parent, so that root is
        // never clicked itself. The loop below then walks the chain backwards, outermost menu
        // first.
        for (TMenuItem* P = Item; P && P->GetParent(); P = P->GetParent()) Chain.push_back(P);
        for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
            Application->RunHandler([P = *It] { P->Click(); });
    }
    void WritePicture(const std::string& Name, int W = 40, int H = 30)
    {
        Pattern(W, H)->SaveToFile(PathOf(Name));
    }

    TMemoryFile File;
};

TEST(Settings, ValuesOfTheWrongKindGiveTheDefault)
{
    TMemoryFile File;
    // Big does not fit a 32-bit int, 12x starts with a valid number, and the list has no L/3.
    File.Values = {{"N", "12"},  {"Big", "99999999999"}, {"Text", "12x"}, {"Empty", ""},
                   {"L/1", "a"}, {"L/2", "b"},           {"L/4", "d"}};
    TSettings S(std::make_unique<MemoryStore>(File));
    EXPECT_EQ(S.GetInt("N", 7, 0, 100), 12);
    // The same 12 as above with an upper limit of 10: the result is the default 7, not the value
    // clamped to 10.
    EXPECT_EQ(S.GetInt("N", 7, 0, 10), 7);  // out of range
    EXPECT_EQ(S.GetInt("Big", 7, 0, 100), 7);
    EXPECT_EQ(S.GetInt("Text", 7, 0, 100), 7);
    EXPECT_EQ(S.GetInt("Empty", 7, 0, 100), 7);
    EXPECT_EQ(S.GetInt("Missing", 7, 0, 100), 7);
    EXPECT_EQ(S.GetString("Missing", "d"), "d");
    EXPECT_EQ(S.GetList("L"), (std::vector<std::string>{"a", "b"}));  // up to the first gap

    // Written only when a value changes; a shorter list drops the entries past its end.
    S.SetInt("N", 12);
    EXPECT_EQ(File.Saves, 0);
    S.SetList("L", {"x"});
    EXPECT_EQ(File.Saves, 1);
    EXPECT_EQ(File.Values.count("L/2"), 0u);
    // Read through a second TSettings, so the list must have reached the file and not just the
    // memory of S.
    EXPECT_EQ(TSettings(std::make_unique<MemoryStore>(File)).GetList("L"), std::vector<std::string>{"x"});

    // Without a store nothing is read or kept, so one run's choices never reach another.
    TSettings None;
    None.SetString("A", "b");
    None.SetList("L", {"x"});
    EXPECT_EQ(None.GetString("A"), "");
    EXPECT_TRUE(None.GetList("L").empty());
}

TEST_F(SettingsTest, TheNextRunStartsWithTheChoicesOfTheLast)
{
    // Puts the store over File in use; until then the form knows nothing of it. Every test of this
    // fixture therefore restarts before its first check.
    Restart();
    EXPECT_TRUE(Form->miMethod3->GetChecked());  // the defaults, with nothing kept
    EXPECT_EQ(Form->ImageSrc->GetZoom(), TZoom{});
    EXPECT_EQ(Form->OpenDialog->InitialDir, "");
    EXPECT_FALSE(Form->GetUserPlacement());
    EXPECT_EQ(File.Saves, 0);  // reading writes nothing

    fs::create_directories(Dir / "in");
    fs::create_directories(Dir / "out");
    WritePicture("in/a.bmp");
    Click(Form->miMethod2);
    Open(PathOf("in/a.bmp"));
    Click(Form->miZoomIn);
    Form->ImageSrc->MouseDown(mbLeft, ssLeft, 0, 0);
    Form->ImageSrc->MouseMove(ssLeft, 20, 20);
    Form->ImageSrc->MouseUp(mbLeft, 0, 20, 20);
    // A different folder from the one opened from, so that the starting folders of the open and
    // save dialogs can be told apart after the restart.
    Answer = PathOf("out/a.ico");
    Click(Form->miSave);
    Application->RunHandler([this] { Form->UserPlaced(Rect(30, 40, 30 + 700, 40 + 500)); });
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    const TZoom Zoomed = Form->ImageSrc->GetZoom();
    // Makes sure the zoom is not the default, or the comparison after the restart would pass even
    // if nothing had been kept.
    EXPECT_NE(Zoomed, TZoom{});

    Restart();
    EXPECT_TRUE(Form->miMethod2->GetChecked());
    EXPECT_FALSE(Form->miMethod3->GetChecked());
    EXPECT_EQ(Form->ImageSrc->GetZoom(), Zoomed);
    EXPECT_FALSE(Form->miFitWindow->GetChecked());
    EXPECT_EQ(Form->OpenDialog->InitialDir, (Dir / "in").string());
    EXPECT_EQ(Form->SaveDialog->InitialDir, (Dir / "out").string());
    // Only miSave was used, yet this dialog starts in the same folder: the two share one kept
    // value.
    EXPECT_EQ(Form->SaveSizesDialog->InitialDir, (Dir / "out").string());
    EXPECT_EQ(Form->RecentFiles, std::vector<std::string>{PathOf("in/a.bmp")});
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(Form->GetUserPlacement());
    EXPECT_EQ(*Form->GetUserPlacement(), Rect(30, 40, 730, 540));

    // Fit is kept as a mode.
    Click(Form->miFitWindow);
    Restart();
    EXPECT_TRUE(Form->miFitWindow->GetChecked());
}

TEST_F(SettingsTest, DamagedValuesAreIgnoredAndReplacedAtTheNextChange)
{
    // One bad window value is enough to drop the whole placement, although Left and Height are
    // fine. In the recent files the empty first entry is skipped without ending the list, and the
    // repeated name is taken once, which leaves just /b.png.
    File.Values = {{"Method", "fastest"},       {"View/Zoom", "0/0"},   {"View/Fit", "yes"},
                   {"Window/Left", "10"},       {"Window/Top", "x"},    {"Window/Width", "-5"},
                   {"Window/Height", "300"},    {"RecentFiles/1", ""},  {"RecentFiles/2", "/b.png"},
                   {"RecentFiles/3", "/b.png"}, {"Unknown", "\x01\x02"}};
    Restart();
    EXPECT_TRUE(Form->miMethod3->GetChecked());
    EXPECT_EQ(Form->ImageSrc->GetZoom(), TZoom{});
    EXPECT_FALSE(Form->miFitWindow->GetChecked());
    EXPECT_FALSE(Form->GetUserPlacement());
    EXPECT_EQ(Form->RecentFiles, std::vector<std::string>{"/b.png"});
    Click(Form->miMethod1);
    EXPECT_EQ(File.Values["Method"], "normal");
}

TEST_F(SettingsTest, RecentFilesNewestFirstEightAtMost)
{
    Restart();
    for (int i = 0; i < 10; ++i) WritePicture("p" + std::to_string(i) + ".bmp");
    for (int i = 0; i < 10; ++i) Open(PathOf("p" + std::to_string(i) + ".bmp"));
    Open(PathOf("p5.bmp"));  // again: to the top, not twice
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    // After ten opens the list holds p9 down to p2, p1 and p0 having fallen off the end. Opening
    // p5 again moves it to the front and closes its old place between p6 and p4, so the length
    // stays eight.
    const std::vector<std::string> Expected = {PathOf("p5.bmp"), PathOf("p9.bmp"), PathOf("p8.bmp"),
                                               PathOf("p7.bmp"), PathOf("p6.bmp"), PathOf("p4.bmp"),
                                               PathOf("p3.bmp"), PathOf("p2.bmp")};
    EXPECT_EQ(Form->RecentFiles, Expected);
    EXPECT_TRUE(Form->miRecent->GetEnabled());
    // Expected is indexed with the same counter, so MaxRecentFiles must not exceed its eight
    // entries.
    for (int i = 0; i < Form->MaxRecentFiles; ++i) {
        EXPECT_TRUE(Form->miRecentFiles[i]->GetVisible());
        EXPECT_EQ(Form->miRecentFiles[i]->GetCaption(), "&" + std::to_string(i + 1) + " " + Expected[i]);
    }

    // A failed open (here of a file that does not exist) adds nothing; a drop adds too.
    Open(PathOf("none.bmp"));
    EXPECT_EQ(Errors.size(), 1u);
    // p0 had dropped off the list, so it comes back as a new entry at the front and pushes out p2,
    // the oldest.
    Application->RunHandler([this] { Form->FormDropFiles(Form.get(), {PathOf("p0.bmp")}); });
    EXPECT_EQ(Form->RecentFiles.front(), PathOf("p0.bmp"));
    EXPECT_EQ(Form->RecentFiles.size(), 8u);

    // Choosing one opens it as Open does.
    Click(Form->miRecentFiles[3]);
    EXPECT_EQ(Form->PictureName, Expected[2]);
    EXPECT_EQ(Form->RecentFiles.front(), Expected[2]);

    Restart();
    EXPECT_EQ(Form->RecentFiles.front(), Expected[2]);
    Click(Form->miClearRecent);
    EXPECT_TRUE(Form->RecentFiles.empty());
    EXPECT_FALSE(Form->miRecent->GetEnabled());
    EXPECT_FALSE(Form->miRecentFiles[0]->GetVisible());
    Restart();
    EXPECT_TRUE(Form->RecentFiles.empty());
}

TEST_F(SettingsTest, ARecentFileThatIsGoneLeavesTheListAfterItsError)
{
    Restart();
    // Opened in this order, the newest first list becomes bad, kept, gone. The menu indexes used
    // below depend on it.
    for (const char* Name : {"gone.bmp", "kept.bmp", "bad.bmp"}) {
        WritePicture(Name);
        Open(PathOf(Name));
    }
    fs::remove(PathOf("gone.bmp"));
    // A file that is there but no longer opens stays: it may be written again.
    std::ofstream(PathOf("bad.bmp")) << "not a bitmap";
    const std::string Kept = PathOf("kept.bmp");
    ASSERT_TRUE(Errors.empty()) << Errors[0];

    Click(Form->miRecentFiles[2]);  // gone.bmp
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Zintaro|ファイル " + PathOf("gone.bmp") + " は開けません");
    EXPECT_EQ(Form->RecentFiles, (std::vector<std::string>{PathOf("bad.bmp"), Kept}));
    // The third key has to leave the file too, or the next run would list the missing picture
    // again.
    EXPECT_EQ(File.Values.count("RecentFiles/3"), 0u);
    Click(Form->miRecentFiles[0]);  // bad.bmp
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Form->RecentFiles.size(), 2u);
    EXPECT_FALSE(Form->miRecentFiles[2]->GetVisible());
}

// In a menu caption a single ampersand marks the access key and a doubled one shows as itself. The
// first one, before the number, stays single on purpose.
TEST_F(SettingsTest, NamesWithAnAmpersandShowIt)
{
    Restart();
    WritePicture("a&b.bmp");
    Open(PathOf("a&b.bmp"));
    EXPECT_EQ(Form->miRecentFiles[0]->GetCaption(), "&1 " + (Dir / "a&&b.bmp").string());
}

// The menus in English on an English desktop (the texts of the form are captioned as it is
// made).
TEST_F(FormMainTest, MenusInEnglish)
{
    UseLanguage(TLanguage::English);
    Form = std::make_unique<TFormMain>(nullptr);
    // Set back before the checks, which thus also show that the captions stay as they were when
    // the form was made. The other tests expect Japanese texts.
    UseLanguage(TLanguage::Japanese);
    EXPECT_EQ(Form->miFile->GetCaption(), "&File");
    EXPECT_EQ(Form->miOpen->GetCaption(), "&Open...");
    EXPECT_EQ(Form->miRecent->GetCaption(), "Recent Files");
    EXPECT_EQ(Form->miClearRecent->GetCaption(), "Clear History");
    EXPECT_EQ(Form->miMethod3->GetCaption(), "Area Average");
    EXPECT_EQ(Form->Label1->GetCaption(), "Preview");
    EXPECT_EQ(Form->SaveDialog->Filter, "Icon (*.ico)|*.ico|Bitmap (*.bmp)|*.bmp");
}

}  // namespace

namespace {

TEST_F(SettingsTest, TheExportDialogStartsWithTheChoicesOfTheLastRun)
{
    Restart();
    WritePicture("a.bmp");
    Open(PathOf("a.bmp"));
    Application->RunHandler([this] {
        Form->ImageSrc->MouseDown(mbLeft, ssLeft, 0, 0);
        Form->ImageSrc->MouseMove(ssLeft, 30, 30);
        Form->ImageSrc->MouseUp(mbLeft, 0, 30, 30);
    });
    // The runner stands in for the dialog: it makes the choices a user would and returns true to
    // accept them.
    TIconSetExport::SetRunner([this](TIconSetExport& E) {
        E.SetPresetIndex(4);  // custom
        E.AddCustomSize(100);
        for (size_t i = 0; i < E.GetSizeItems().size(); ++i) {
            // Unticks 24 only. 100 is in the list already because it was added before the loop,
            // and its storage is switched to PNG.
            E.SetSizeChecked(int(i), E.GetSizeItems()[i].Size != 24);
            if (E.GetSizeItems()[i].Size == 100) E.SetSizeStorage(int(i), TIconStorage::Png);
        }
        E.SetMargin(12);
        E.SetTransparent(false);
        E.SetBackground(0x123456);
        E.SetSharpen(true);
        E.SetOutName(PathOf("a.ico"));
        return true;
    });
    Click(Form->miExportIconSet);
    ASSERT_TRUE(Errors.empty()) << Errors[0];

    Restart();
    // The selection is not among the things kept, so the new form needs a picture and a square
    // again before it can export.
    Open(PathOf("a.bmp"));
    Application->RunHandler([this] {
        Form->ImageSrc->MouseDown(mbLeft, ssLeft, 0, 0);
        Form->ImageSrc->MouseMove(ssLeft, 30, 30);
        Form->ImageSrc->MouseUp(mbLeft, 0, 30, 30);
    });
    // Without this flag the checks inside the runner would pass unnoticed if the dialog never came
    // up.
    bool Shown = false;
    TIconSetExport::SetRunner([&Shown](TIconSetExport& E) {
        Shown = true;
        EXPECT_EQ(E.GetPreset().Kind, TIconSetKind::Custom);
        std::string Sizes;
        // Spells each size with "-" when unticked and "p" when stored as PNG, so 24 gives "24-"
        // and 100 gives "100p". The 256 has its "p" without the first run having set it.
        for (const auto& Item : E.GetSizeItems())
            Sizes += std::to_string(Item.Size) + (Item.Checked ? "" : "-") +
                     (Item.Storage == TIconStorage::Png ? "p" : "") + " ";
        EXPECT_EQ(Sizes, "16 24- 32 48 64 100p 128 256p ");
        EXPECT_EQ(E.GetOptions().Margin, 12);
        EXPECT_FALSE(E.GetOptions().Transparent);
        EXPECT_EQ(E.GetOptions().Background, 0x123456);
        EXPECT_TRUE(E.GetOptions().Sharpen);
        // Cancels, so this second dialog is only looked at.
        return false;
    });
    Click(Form->miExportIconSet);
    EXPECT_TRUE(Shown);
    // The runner holds a reference to the local Shown and must not stay installed after this test
    // ends.
    TIconSetExport::SetRunner(nullptr);

    // Damaged values give the defaults.
    File.Values["IconSet/Preset"] = "amiga";
    // Bad entries are dropped one by one, not the list as a whole: only 16p is left, giving size
    // 16 and, at the same index of CustomStorage, PNG.
    File.Values["IconSet/CustomSizes"] = "x,99999,-3,,16p";
    // Out of range, so the margin falls back to 0; it is neither clamped nor left at the 12 saved
    // earlier.
    File.Values["IconSet/Margin"] = "40";
    const TIconSetChoices C = ReadIconSetChoices(TSettings(std::make_unique<MemoryStore>(File)));
    EXPECT_EQ(C.Kind, TIconSetKind::Windows);
    EXPECT_EQ(C.CustomSizes, std::vector<int>{16});
    EXPECT_EQ(C.CustomStorage, std::vector<TIconStorage>{TIconStorage::Png});
    EXPECT_EQ(C.Options.Margin, 0);
}

}  // namespace
