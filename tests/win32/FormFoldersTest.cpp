// The source folder list of the real window under wine: a folder is refused beside itself typed
// in another case, and beside a folder of the same name elsewhere in another case, as the file
// system compares names; a folder of another name is taken.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include "platform/Platform.h"
#include "tests/support/FormAccess.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/win32/WinTestSupport.h"
#include "ui/Form1.h"
#include "ui/Settings.h"

namespace {

const QString kDuplicate = "您刚指定的视频素材来源文件夹已经存在于列表了，禁止重复指定，请更换！";

TEST(FormFolders, FoldersAreComparedWithoutCase) {
    WINTEST_NEEDS_GBK();
    wintest::TempDir tmp;
    for (const char* folder : {"D\\clips", "E\\Clips", "F\\素材 Ab"})
        ASSERT_TRUE(platform::writeFile(tmp.sub(folder, true) + "\\a.mp4", "x"));
    ScriptedDialogs dialogs;
    Settings settings(QString::fromStdString(tmp.str() + "\\Stitchwell.ini"));
    Form1 form(dialogs, settings, QString::fromStdString(tmp.str()));
    const Form1Controls& c = controlsOf(form);
    const auto paste = [&](const std::string& folder) {
        c.TDir->setText(QString::fromStdString(tmp.str() + "\\" + folder));
    };
    const struct {
        std::string folder;
        bool taken;
    } cases[] = {
        {"D\\clips", true},  {"D\\CLIPS", false},  {"E\\Clips", false},
        {"d\\cLiPs", false}, {"F\\素材 Ab", true}, {"F\\素材 AB", false},
    };
    int listed = 0;
    for (const auto& k : cases) {
        const std::size_t shown = dialogs.shown.size();
        paste(k.folder);
        listed += k.taken ? 1 : 0;
        EXPECT_EQ(c.List1->count(), listed) << k.folder;
        EXPECT_EQ(dialogs.shown.size(), shown + (k.taken ? 0 : 1)) << k.folder;
        if (!k.taken) {
            EXPECT_EQ(dialogs.lastText(), kDuplicate) << k.folder;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform of the program folder, where the window's libraries are.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::addLibraryPath(QString(WIN_BIN_DIR));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
