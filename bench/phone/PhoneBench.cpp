// The normalisation of clips as phones record them at full size: 1080×1920 HEVC Main 10 clips in
// HLG and in PQ beside their SDR twins (the same pattern in HEVC 8-bit and in H.264), each made
// into the 720×1280, 25 fps, 10000 kbit/s work clip by the command the run composes for it (the
// software form, muted, as by default). Prints the transcoder's processor time per clip (user +
// system, the median of the repeats) and the HDR clips' time over their HEVC twin's, and the HLG
// clip's made 8-bit without tone mapping (the cost of decoding HEVC Main 10 alone).
//
//   phone_bench [--seconds S] [--repeat K] [--keep DIR]
//
// Default: clips of 5 s at 30 frames a second, 3 repeats. The last line:
//   result hlg_over_twin=... pq_over_twin=... hlg_8bit_only_over_twin=... twin_cpu_s=...

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/General.h"
#include "merge/MergeTexts.h"
#include "platform/Platform.h"
#include "tests/support/TestMedia.h"

namespace {

double childCpuSeconds() {
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs ffmpeg on the command text split as the shell start splits it; its processor time, or -1.
double runTimed(const std::string& command) {
    std::vector<std::string> args{FFMPEG_EXECUTABLE, "-v", "error", "-nostdin"};
    for (const std::string& a : platform::splitCommandLine(command)) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double before = childCpuSeconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return childCpuSeconds() - before;
}

// The SDR pattern made into a phone clip at full size.
bool makeClip(const std::string& kind, double seconds, const std::string& path) {
    const QString source = QString("testsrc2=size=1080x1920:rate=30:duration=%1").arg(seconds);
    QStringList args{"-f", "lavfi", "-i", source};
    const auto hdr = [&](const char* transfer) {
        args << "-vf"
             << QString(
                    "zscale=tin=709:min=709:pin=709:t=%1:m=2020_ncl:p=2020:npl=100,"
                    "format=yuv420p10le")
                    .arg(transfer)
             << "-c:v"
             << "libx265"
             << "-preset"
             << "fast"
             << "-x265-params"
             << QString("log-level=error:colorprim=bt2020:transfer=%1:colormatrix=bt2020nc")
                    .arg(transfer)
             << "-color_primaries"
             << "bt2020"
             << "-color_trc" << transfer << "-colorspace"
             << "bt2020nc";
    };
    if (kind == "hlg") hdr("arib-std-b67");
    if (kind == "pq") hdr("smpte2084");
    if (kind == "hevc twin")
        args << "-c:v"
             << "libx265"
             << "-preset"
             << "fast"
             << "-x265-params"
             << "log-level=error"
             << "-pix_fmt"
             << "yuv420p";
    if (kind == "h264 twin")
        args << "-c:v"
             << "libx264"
             << "-pix_fmt"
             << "yuv420p";
    return testsupport::runFfmpeg(args << QString::fromStdString(path));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 5;
    int repeat = 3;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    }
    testsupport::TempDir tmp;
    const std::string dir = keep.empty() ? tmp.str() : keep;
    const std::string program = dir + "/program";
    QDir().mkpath(QString::fromStdString(program + "/Tmps"));
    const MergeTexts::JobOptions job{
        *MergeTexts::SizeOption("720×1280"), MergeTexts::RateOption("25"),
        MergeTexts::BitRateOption("10000"), MergeTexts::MuteOption(true)};

    std::map<std::string, double> median;
    int index = 0;
    // "hlg 8-bit only": the HLG clip made 8-bit without tone mapping, what decoding HEVC Main 10
    // costs before any colour work
    for (const std::string kind : {"h264 twin", "hevc twin", "hlg", "pq", "hlg 8-bit only"}) {
        const bool decodeOnly = kind == "hlg 8-bit only";
        const std::string clip = dir + "/" + (decodeOnly ? std::string("hlg") : kind) + ".mp4";
        if (!platform::fileExists(clip) && !makeClip(kind, seconds, clip)) {
            std::fprintf(stderr, "cannot make the %s clip\n", kind.c_str());
            return 1;
        }
        const General::ClipFacts facts = General::ReadClipFacts(clip);
        MergeTexts::ClipForm form = MergeTexts::FormOf(facts.picture, true);
        if (decodeOnly) form.conversion = MergeTexts::Conversion::EightBit;
        const MergeTexts::Turn turn = MergeTexts::TurnForClip(
            MergeTexts::Encoder::Software, facts.width, facts.height, facts.rotation, false);
        const std::string command = MergeTexts::ClipCommand(MergeTexts::Encoder::Software, turn,
                                                            clip, job, program, index++, '/', form);
        std::vector<double> times;
        for (int k = 0; k < repeat; ++k) times.push_back(runTimed(command));
        std::sort(times.begin(), times.end());
        median[kind] = times[times.size() / 2];
        std::printf("%-14s cpu_s=%.2f (", kind.c_str(), median[kind]);
        for (double t : times) std::printf(" %.2f", t);
        std::printf(" ) %s\n", form.conversion == MergeTexts::Conversion::ToneMap    ? "tone mapped"
                               : form.conversion == MergeTexts::Conversion::EightBit ? "to 8 bits"
                                                                                     : "as today");
    }
    std::printf("clips of %.1f s, 1080x1920 at 30 fps; work clip 720x1280, 25 fps\n", seconds);
    std::printf(
        "result hlg_over_twin=%.3f pq_over_twin=%.3f hlg_8bit_only_over_twin=%.3f twin_cpu_s=%.2f "
        "h264_twin_cpu_s=%.2f\n",
        median["hlg"] / median["hevc twin"], median["pq"] / median["hevc twin"],
        median["hlg 8-bit only"] / median["hevc twin"], median["hevc twin"], median["h264 twin"]);
    return 0;
}
