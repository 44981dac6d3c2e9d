// A good video that another program holds open (without sharing its deletion, as players do)
// cannot be renamed to its number: it is kept under its temporary name, listed as pending, spared
// by the next video and the leftover removal, and named by the next start once it is let go.

#include <gtest/gtest.h>

#include "merge/OutputFolder.h"
#include "platform/Platform.h"
#include "tests/win32/WinTestSupport.h"

namespace {

using Notes = std::vector<std::string>;

TEST(OutputFolder, AVideoHeldOpenIsKeptAndNamedOnceLetGo) {
    WINTEST_NEEDS_GBK();
    wintest::TempDir tmp;
    const std::string dir = tmp.sub("输出 out", true), list = tmp.str() + "\\PendingVideos.txt";
    OutputFolder out(dir, list);
    const std::string partial = out.beginVideo();
    ASSERT_EQ(partial, dir + "\\000000.partial.mp4");
    ASSERT_TRUE(platform::writeFile(partial, "good video"));

    const int pid = wintest::holdOpen(partial, tmp.str());
    ASSERT_GT(pid, 0);

    EXPECT_EQ(out.finishVideo(), "");
    ASSERT_TRUE(out.keepPartial());
    EXPECT_EQ(out.beginVideo(), dir + "\\000001.partial.mp4");
    EXPECT_EQ(OutputFolder::RemoveLeftovers(dir, list), 0);
    EXPECT_EQ(OutputFolder::FinishPending(list),
              Notes{"视频仍无法改为正式名称，保留为：" + partial});
    EXPECT_EQ(platform::readFile(partial), "good video");

    wintest::killAndWait(pid);
    EXPECT_EQ(OutputFolder::FinishPending(list),
              Notes{"视频已改为正式名称：" + partial + " → " + dir + "\\000000.mp4"});
    EXPECT_EQ(platform::readFile(dir + "\\000000.mp4"), "good video");
    EXPECT_FALSE(platform::pathExists(partial));
    EXPECT_FALSE(platform::pathExists(list));
}

}  // namespace
