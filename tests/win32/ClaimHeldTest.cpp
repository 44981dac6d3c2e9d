// A clip that another program holds open (without sharing its deletion, as a thumbnail maker
// does) cannot be claimed: the claim says it is held, not refused, and leaves it where it is;
// once it is let go the claim takes it.

#include <gtest/gtest.h>

#include "merge/Claims.h"
#include "platform/Platform.h"
#include "tests/win32/WinTestSupport.h"

namespace {

TEST(Claims, AClipHeldOpenIsHeldNotRefusedAndClaimedOnceLetGo) {
    WINTEST_NEEDS_GBK();
    wintest::TempDir tmp;
    const std::string source = tmp.sub("素材 a", true), clip = source + "\\片段 1.mp4";
    ASSERT_TRUE(platform::writeFile(clip, "clip"));
    const int pid = wintest::holdOpen(clip, tmp.str());
    ASSERT_GT(pid, 0);

    Claims claims(tmp.sub("program", true));
    EXPECT_EQ(claims.claim(clip).outcome, Claims::Outcome::Held);
    EXPECT_EQ(platform::readFile(clip), "clip");

    wintest::killAndWait(pid);
    const Claims::Claim got = claims.claim(clip);
    EXPECT_EQ(got.outcome, Claims::Outcome::Claimed);
    EXPECT_EQ(platform::readFile(got.path), "clip");
    EXPECT_FALSE(platform::pathExists(clip));
    claims.giveBackAll();
}

}  // namespace
