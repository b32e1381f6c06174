/*
 * Checks how the program starts: first how its arguments become a file name or an exit status,
 * then what the main window shows when started with that name. The second part runs the real
 * RunProgram with a message loop replaced by a function that lets posted work run once, records
 * the pictures and returns. The recorded values are compared after the program has ended.
 */
#include <gtest/gtest.h>

#include "FormMainFixture.h"

namespace zintaro::test {

namespace {

// A status of -1 means carry on and start; 0 and 2 are exit codes, for help asked for and for
// arguments refused. After "--" a name may begin with a dash, and a help option wins over a
// picture beside it.
TEST(CommandLine, NoneOrOnePictureElseTheUsage)
{
    struct Case {
        std::vector<std::string> Args;
        int Status;
        const char* FileName;
    } Cases[] = {
        {{}, -1, ""},
        {{"photo.jpg"}, -1, "photo.jpg"},
        {{"写真 1.png"}, -1, "写真 1.png"},
        {{"--", "-dash.png"}, -1, "-dash.png"},
        {{"--help"}, 0, ""},
        {{"-h", "photo.jpg"}, 0, ""},
        {{"a.png", "b.png"}, 2, ""},
        {{"--fullscreen"}, 2, ""},
        {{"-x.png"}, 2, ""},
    };
    for (const Case& C : Cases) {
        // Preset so that the cases expecting an empty name prove that it was cleared, not merely
        // left alone.
        std::string FileName = "unchanged";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadCommandLine(C.Args, FileName), C.Status) << testing::PrintToString(C.Args);
        const std::string Out = testing::internal::GetCapturedStdout(),
                          Err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(FileName, C.FileName) << testing::PrintToString(C.Args);
        // The usage goes where it was asked for: standard output for --help, else with the reason.
        EXPECT_EQ(Out.find("usage: zintaro") != std::string::npos, C.Status == 0);
        EXPECT_EQ(Err.find("usage: zintaro") != std::string::npos, C.Status == 2);
    }
}

class StartTest : public FormMainTest {
protected:
    // Runs the program with FileName; the loop records what the window shows once it is up.
    void Start(const std::string& FileName)
    {
        Application->SetMessageLoop([this] {
            ASSERT_NE(FormMain, nullptr);
            EXPECT_EQ(FormMain->ImageSrc->GetPicture()->GetGraphic(), nullptr) << "opened before the loop";
            // The opening is posted, not done at once: the picture is absent before this call and
            // is looked for after it.
            Application->RunPosted();
            TGraphic* Shown = FormMain->ImageSrc->GetPicture()->GetGraphic();
            ShownWidth = Shown ? Shown->GetWidth() : 0;
            ShownIsBitmap = dynamic_cast<TBitmap*>(Shown) != nullptr;
            TGraphic* Copy = FormMain->ImageCopy->GetPicture()->GetGraphic();
            CopyWidth = Copy ? Copy->GetWidth() : 0;
        });
        EXPECT_EQ(RunProgram(FileName), 0);
        Application->SetMessageLoop(nullptr);
    }
    // Starts at -1 so that a loop that never ran differs from one that found no picture, which
    // gives 0.
    int ShownWidth = -1, CopyWidth = -1;
    bool ShownIsBitmap = false;
};

TEST_F(StartTest, APictureNamedAtStartOpensAsFileOpenOpensIt)
{
    WriteJpeg(PathOf("photo.jpg"), 40, 30);
    Start(PathOf("photo.jpg"));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(ShownWidth, 40);
    EXPECT_TRUE(ShownIsBitmap);
    EXPECT_EQ(CopyWidth, 40);
    EXPECT_EQ(DialogRuns, 0);
}

TEST_F(StartTest, WithoutANameNothingOpensAndFailuresGoToTheErrorBox)
{
    Start("");
    EXPECT_EQ(ShownWidth, 0);
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(DialogRuns, 0);

    Start(PathOf("missing.png"));
    EXPECT_EQ(Errors,
              std::vector<std::string>{"Zintaro|ファイル " + PathOf("missing.png") + " は開けません"});
    EXPECT_EQ(ShownWidth, 0);
    // Errors pile up over the runs in one test, so the list is emptied before the next comparison.
    Errors.clear();
    // This file does not exist either, yet the message is about its extension, so the extension is
    // judged before the file is missed.
    Start(PathOf("notes.txt"));
    EXPECT_EQ(Errors, std::vector<std::string>{"Zintaro|拡張子 .txt の画像形式は処理できません"});
}

}  // namespace

}  // namespace zintaro::test
