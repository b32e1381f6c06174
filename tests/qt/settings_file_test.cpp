// The window's settings file, and the window placed where the user left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Main.h"
#include "MainWindow.h"
#include "Program.h"
#include "Settings.h"
#include "SettingsFile.h"

using namespace zintaro;
namespace fs = std::filesystem;

namespace {

// Fixture for the settings tests. Path lies two folders below a Dir named after the process id, so
// a save has to make the folders on the way as well as the file.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = fs::temp_directory_path() / ("zintaro_settings_" + std::to_string(getpid()));
        // SetUp clears Dir but does not create it, because the first test checks that a load
        // leaves the disk without it.
        fs::remove_all(Dir);
        Path = Dir / "zintaro" / "zintaro.conf";
    }
    void TearDown() override
    {
        // The last store installed may point to a map local to the finished test, so it is taken
        // out before anything can save through it again.
        UseSettingsStore(nullptr);
        fs::remove_all(Dir);
    }
    // Each call makes a fresh SettingsFile, so a Load after a Save has to get its values from the
    // disk and not from the object that wrote them.
    SettingsFile File() { return SettingsFile(QString::fromStdString(Path.string())); }
    fs::path Dir, Path;
};

TEST_F(SettingsFileTest, WhatIsSavedLoadsAgain)
{
    EXPECT_TRUE(File().Load().empty());  // no file yet: no folder is made by reading
    EXPECT_FALSE(fs::exists(Dir));
    // The values hold what a text format could trip over: separators, quotes, a backslash,
    // brackets, a hash sign, spaces, Japanese text and a negative number.
    const std::map<std::string, std::string> Values = {{"Method", "nearest"},
                                                       {"Folders/Open", "/home/user/写真; a=b, \"c\" \\ d"},
                                                       {"RecentFiles/1", "/tmp/a b.png"},
                                                       {"RecentFiles/2", "/tmp/#x[1].jpg"},
                                                       {"Window/Left", "-20"}};
    File().Save(Values);
    EXPECT_EQ(File().Load(), Values);
    EXPECT_FALSE(fs::exists(Path.string() + ".new"));
    File().Save({{"Method", "normal"}});
    // A save replaces the whole set: the folder, recent file and window keys saved before are
    // gone, not merged with the new map.
    EXPECT_EQ(File().Load(), (std::map<std::string, std::string>{{"Method", "normal"}}));
}

TEST_F(SettingsFileTest, ADamagedFileIsIgnoredAndReplacedAtTheNextChange)
{
    fs::create_directories(Path.parent_path());
    {
        std::ofstream Out(Path, std::ios::binary);
        Out << "\x89PNG\r\n\x1a\n\0\0[Window\nWidth=\xff\xfe\n=\n[]]]\nMethod=nearest\nMethod=average\n";
        Out.write("\0\0\0", 3);
    }
    // The window starts, from the defaults where the file's values are no values of ours.
    UseSettingsStore(std::make_unique<SettingsFile>(QString::fromStdString(Path.string())));
    // The store is installed before the form is built, so that the form starts from the damaged
    // file.
    TFormMain Form(nullptr);
    EXPECT_FALSE(Form.GetUserPlacement());
    EXPECT_TRUE(Form.RecentFiles.empty());
    Application->RunHandler([&Form] { Form.miMethod1->Click(); });
    // The next change writes a whole new file of the values kept.
    const std::map<std::string, std::string> Now = File().Load();
    // The click alone has to bring the value to the disk, as no event loop runs in between. With
    // the key missing, at() throws and the test fails.
    EXPECT_EQ(Now.at("Method"), "normal");
    std::ifstream In(Path, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Text.find("PNG"), std::string::npos);
}

TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileIsNoSettings)
{
    // Makes a folder at the very path where the file belongs.
    fs::create_directories(Path);
    EXPECT_TRUE(File().Load().empty());
    File().Save({{"Method", "normal"}});  // cannot replace it: kept for the run only
    EXPECT_TRUE(fs::is_directory(Path));
    EXPECT_FALSE(fs::exists(Path.string() + ".new"));
}

// A store that records what the window saves.
struct TMemoryStore : TSettingsStore {
    // Not owned: the map must outlive the store. It also lets one test hand the same values to two
    // stores, one after the other.
    std::map<std::string, std::string>* Values;
    explicit TMemoryStore(std::map<std::string, std::string>* V) : Values(V) {}
    std::map<std::string, std::string> Load() override { return *Values; }
    void Save(const std::map<std::string, std::string>& V) override { *Values = V; }
};

TEST_F(SettingsFileTest, TheWindowOpensWhereTheUserLeftItAndReportsNewPlaces)
{
    if (!QApplication::instance()) GTEST_SKIP() << "no QApplication";
    RegisterPictureClasses();
    std::map<std::string, std::string> Values;
    UseSettingsStore(std::make_unique<TMemoryStore>(&Values));
    {
        // A first start: centred at the form's size, and nothing reported for it.
        TFormMain Form(nullptr);
        MainWindow Window(&Form);
        Window.show();
        // Long enough for a delayed report of the first placement to arrive; without the wait, the
        // missing key below would prove nothing.
        QTest::qWait(900);
        const QRect Screen = Window.screen()->availableGeometry();
        EXPECT_LE(std::abs(Window.geometry().center().x() - Screen.center().x()), 2);
        EXPECT_EQ(Values.count("Window/Width"), 0u);
        Window.setGeometry(QRect(QPoint(40, 50), QSize(640, 420)));
        // The new place is reported some time after the move, so this polls for up to three
        // seconds instead of expecting it at once.
        for (int Waited = 0; Waited < 3000 && !Values.count("Window/Width"); Waited += 50) QTest::qWait(50);
        ASSERT_EQ(Values.count("Window/Width"), 1u);
        EXPECT_EQ(Values["Window/Width"], std::to_string(Window.width()));
        EXPECT_EQ(Values["Window/Height"], std::to_string(Window.height()));
        // The place saved is pos(), which counts the window frame, while setGeometry above sets
        // the area inside it. With a frame the value therefore differs from 40.
        EXPECT_EQ(Values["Window/Left"], std::to_string(Window.pos().x()));
    }
    // A second start: the first window and form are gone, and only the map carries their values
    // over.
    UseSettingsStore(std::make_unique<TMemoryStore>(&Values));
    TFormMain Form(nullptr);
    MainWindow Window(&Form);
    // This window is never shown, so its size and place have to be set by its construction alone.
    EXPECT_EQ(Window.size(), QSize(std::stoi(Values["Window/Width"]), std::stoi(Values["Window/Height"])));
    EXPECT_EQ(Window.pos(), QPoint(std::stoi(Values["Window/Left"]), std::stoi(Values["Window/Top"])));
}

}  // namespace
