// Several PCs on one studio file server: copies of the program (program folders of their own, each
// reaching the share through a mount of its own) on clip folders, a music folder, a used-material
// root and output folders that all lie on a real SMB share (tests/share/share_server.sh). Judged on
// the server's own disk: every clip and mp3 is found exactly once, byte for byte, in its folder or
// a used-material folder; every video under a finished name plays; no claim folder keeps a file.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <chrono>
#include <thread>

#include "platform/Platform.h"
#include "tests/faults/FaultSupport.h"

namespace {

using faults::Kind;

const char* const kSources[] = {"素材 一", "素材 二", "素材 三"};
const char* const kMusic = "背景 音乐";
const char* const kUsed = "已用 素材";

struct Share {
    std::string served, script;
    std::vector<std::string> roots;  // each PC's mount of the share
    Share() {
        const char* s = ::getenv("SHARE_SERVED");
        const char* r = ::getenv("SHARE_ROOTS");
        const char* x = ::getenv("SHARE_SCRIPT");
        if (!s || !r || !x) return;
        served = s;
        script = x;
        for (const QString& root : QString(r).split(':', Qt::SkipEmptyParts))
            roots.push_back(root.toStdString());
    }
    std::vector<std::string> materialOnServer() const {
        std::vector<std::string> all;
        for (const char* f : kSources) all.push_back(served + "/" + f);
        all.push_back(served + "/" + kMusic);
        all.push_back(served + "/" + kUsed);
        return all;
    }
    bool server(const char* what) const {
        return std::system(("'" + script + "' " + what).c_str()) == 0;
    }
};

// The copy's job through its own mount, and its settings: output folder and used-material root on
// the share.
std::vector<std::string> onShare(faults::Driven& pc, const std::string& root, int n,
                                 std::vector<std::string> extra = {}) {
    const std::string out = root + "/输出 " + std::to_string(n);
    QDir().mkpath(QString::fromStdString(out));
    platform::writeFile(pc.settings, "[Default]\nAccelerate=1\nSaveDir=" + out +
                                         "\nMoveDir=" + root + "/" + kUsed + "\n");
    pc.output = out;
    std::vector<std::string> job;
    for (const char* f : kSources) job.push_back("source=" + root + "/" + f);
    job.push_back("music=" + root + "/" + kMusic);
    job.insert(job.end(), extra.begin(), extra.end());
    return job;
}

// Clips (three kinds, distinct bytes) and mp3 files written on the server's disk.
void putMaterial(const Share& share, int clipsPerFolder, int mp3s) {
    const Kind kinds[3] = {Kind::Landscape, Kind::Portrait, Kind::Square};
    for (int f = 0; f < 3; ++f) {
        const std::string folder = share.served + "/" + kSources[f];
        QDir().mkpath(QString::fromStdString(folder));
        for (int i = 0; i < clipsPerFolder; ++i)
            ASSERT_TRUE(faults::putMedia(kinds[(f + i) % 3],
                                         folder + "/片段 " + std::to_string(i) + ".mp4"));
    }
    const std::string music = share.served + "/" + kMusic;
    QDir().mkpath(QString::fromStdString(music));
    for (int i = 0; i < mp3s; ++i)
        ASSERT_TRUE(faults::putMedia(Kind::Mp3Short, music + "/曲 " + std::to_string(i) + ".mp3"));
}

// Material files left in claim folders below the source and music folders, on the server.
std::vector<std::string> leftInClaims(const Share& share) {
    const std::vector<std::string> none;
    std::vector<std::string> left;
    for (const std::string& folder : share.materialOnServer())
        for (const std::string& claims : platform::listFolders(folder).value_or(none))
            for (const std::string& f :
                 platform::listFiles(folder + "/" + claims, true).value_or(none))
                if (f != ".stitchwell-heartbeat") left.push_back(claims + "/" + f);
    return left;
}

// Files in the claim folders a copy's journal names (its "Claims.txt", paths through its mount).
std::vector<std::string> claimedBy(const faults::Driven& pc) {
    std::vector<std::string> files;
    const QString journal =
        QString::fromStdString(platform::readFile(pc.program + "/Claims.txt").value_or(""));
    for (const QString& folder : journal.split('\n', Qt::SkipEmptyParts))
        for (const std::string& f : platform::listFiles(folder.trimmed().toStdString(), true)
                                        .value_or(std::vector<std::string>{}))
            if (f != ".stitchwell-heartbeat") files.push_back(f);
    return files;
}

void stopAll(std::vector<faults::Driven*> pcs, std::vector<int> pids) {
    for (const faults::Driven* pc : pcs) platform::writeFile(pc->control + "/stop", "");
    for (size_t i = 0; i < pcs.size(); ++i) EXPECT_TRUE(pcs[i]->waitForEnd(pids[i]));
}

// What a run left, judged on the server: the material conserved, `made` videos' worth of clips and
// mp3 files used, every video playing, nothing in a claim folder.
void judge(const Share& share, const std::map<std::string, int>& before,
           std::vector<faults::Driven*> pcs, int made) {
    EXPECT_EQ(faults::inventory(share.materialOnServer()), before);
    int outputs = 0;
    for (const faults::Driven* pc : pcs) {
        std::vector<std::string> names;
        EXPECT_TRUE(pc->outputsAllGood(&names)) << pc->output;
        outputs += int(names.size());
    }
    EXPECT_EQ(outputs, made);
    EXPECT_EQ(faults::inventory({share.served + "/" + kUsed}).size(), size_t(4 * made));
    EXPECT_EQ(leftInClaims(share), std::vector<std::string>{});
}

class SharedCopies : public ::testing::Test {
protected:
    // Each test works in a folder of its own on the share.
    void SetUp() override {
        if (share.roots.size() < 3) GTEST_SKIP() << "run through tests/share/share_server.sh";
        const std::string own =
            std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        share.served += own;
        for (std::string& root : share.roots) root += own;
        QDir().mkpath(QString::fromStdString(share.served));
    }
    Share share;
};

// Three PCs; one is killed with kill -9 while it normalises a clip and started again: its start
// gives its claims back, and the three use the material up without sharing a clip.
TEST_F(SharedCopies, OneKilledMidPassAndStartedAgainLosesNothing) {
    putMaterial(share, 6, 8);
    const auto before = faults::inventory(share.materialOnServer());
    faults::Driven pcs[3];
    std::vector<std::string> jobs[3];
    std::vector<int> pids;
    for (int k = 0; k < 3; ++k) {
        jobs[k] = onShare(pcs[k], share.roots[k], k, {"length=3", "parallel=1"});
        pids.push_back(pcs[k].start(jobs[k]));
        ASSERT_GT(pids[k], 0);
    }
    faults::Driven& killed = pcs[2];
    for (int i = 0; i < 120000 && killed.tools("/Tmps/").empty(); ++i) ::usleep(1000);
    ASSERT_FALSE(killed.tools("/Tmps/").empty()) << "the third copy never normalised a clip";
    ASSERT_EQ(::kill(pids[2], SIGKILL), 0);
    ASSERT_TRUE(killed.waitForEnd(pids[2]));
    const auto held = claimedBy(killed);
    ASSERT_FALSE(held.empty()) << "the killed copy held no claim";

    pids[2] = killed.start(jobs[2]);
    ASSERT_GT(pids[2], 0);
    const int made = faults::untilMaterialRunsOut({&pcs[0], &pcs[1], &pcs[2]}, 20, 600);
    ASSERT_GE(made, 0) << "still going";
    stopAll({&pcs[0], &pcs[1], &pcs[2]}, pids);

    const QString restartLog = QString::fromStdString(killed.runLog());
    for (const std::string& name : held)
        EXPECT_TRUE(restartLog.contains(QRegularExpression(
            "归还素材：" + QRegularExpression::escape(QString::fromStdString(share.roots[2])) +
            "[^\n]*" + QRegularExpression::escape(QString::fromStdString(name)))))
            << name << " was not given back at the restart:\n"
            << restartLog.toStdString();
    // three copies may end each holding the last clip of a folder another waits on
    EXPECT_GE(made, 4);
    judge(share, before, {&pcs[0], &pcs[1], &pcs[2]}, made);
}

// A PC that dies and never comes back: the two others, each through its own mount, find its claim
// folders still for the lease (seconds here) at about the same time. Each of its files goes back
// once and is named once in a run log, and the material is used up without a clip shared.
TEST_F(SharedCopies, ADeadCopysClaimsGoBackOnceWithoutAPerson) {
    ::setenv("STITCHWELL_CLAIM_LEASE_SECONDS", "3", 1);
    putMaterial(share, 3, 4);
    const auto before = faults::inventory(share.materialOnServer());
    faults::Driven dead, a, b;
    const int pd = dead.start(onShare(dead, share.roots[0], 0, {"length=3", "parallel=0"}));
    ASSERT_GT(pd, 0);
    for (int i = 0; i < 120000 && dead.tools("/Tmps/0.mp4").empty(); ++i) ::usleep(1000);
    ASSERT_FALSE(dead.tools("/Tmps/0.mp4").empty());
    ASSERT_EQ(::kill(pd, SIGKILL), 0);
    ASSERT_TRUE(dead.waitForEnd(pd));
    const auto held = claimedBy(dead);
    ASSERT_FALSE(held.empty());

    const int pa = a.start(onShare(a, share.roots[1], 1, {"length=3", "parallel=0"}));
    const int pb = b.start(onShare(b, share.roots[2], 2, {"length=3", "parallel=0"}));
    ASSERT_GT(pa, 0);
    ASSERT_GT(pb, 0);
    const int made = faults::untilMaterialRunsOut({&a, &b}, 15, 600);
    stopAll({&a, &b}, {pa, pb});
    ::unsetenv("STITCHWELL_CLAIM_LEASE_SECONDS");
    ASSERT_GE(made, 0) << "still going";

    const QStringList lines = QString::fromStdString(a.runLog() + b.runLog()).split('\n');
    for (const std::string& name : held) {
        const QString end = "/" + QString::fromStdString(name);
        EXPECT_EQ(lines.filter("归还已停止运行的副本（.stitchwell-claims-").filter(end).size(), 1)
            << name << " given back other than once:\n"
            << lines.join('\n').toStdString();
    }
    // two copies may end each holding the last clip of a folder the other waits on
    EXPECT_GE(made, 2);
    judge(share, before, {&dead, &a, &b}, made);
}

// The server stops while two PCs are in a pass and starts again seconds later: the passes it broke
// end without a video and without losing a clip, the window says why, and the copies carry on
// making videos once the share is back.
TEST_F(SharedCopies, TheServerGoesAwayMidPassAndComesBack) {
    putMaterial(share, 5, 6);
    const auto before = faults::inventory(share.materialOnServer());
    faults::Driven pcs[2];
    std::vector<int> pids;
    for (int k = 0; k < 2; ++k) {
        pids.push_back(
            pcs[k].start(onShare(pcs[k], share.roots[k], k, {"length=3", "parallel=1"})));
        ASSERT_GT(pids[k], 0);
    }
    for (int i = 0; i < 120000 && pcs[0].tools("/Tmps/").empty(); ++i) ::usleep(1000);
    ASSERT_FALSE(pcs[0].tools("/Tmps/").empty());
    const int madeBefore = pcs[0].made() + pcs[1].made();
    ASSERT_TRUE(share.server("stop"));
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_TRUE(share.server("start"));

    const int made = faults::untilMaterialRunsOut({&pcs[0], &pcs[1]}, 20, 600);
    ASSERT_GE(made, 0) << "still going";
    stopAll({&pcs[0], &pcs[1]}, pids);
    EXPECT_GT(made, madeBefore) << "no video after the share came back";
    EXPECT_GE(made, 3);
    // the broken pass is told of, and the outage blames no clip for the rest of the run
    std::string logs;
    bool told = false;
    for (const faults::Driven& pc : pcs) {
        logs += pc.runLog();
        for (const std::string& line : pc.log())
            for (const char* said : {"S 状态：视频预处理失败，本次跳过：", "S 状态：合并视频失败",
                                     "S 状态：输出目录无法写入"})
                told = told || line.rfind(said, 0) == 0;
    }
    EXPECT_TRUE(told) << logs;
    EXPECT_EQ(logs.find("本次运行中不再使用"), std::string::npos) << logs;
    judge(share, before, {&pcs[0], &pcs[1]}, made);
}

}  // namespace
