/*
 * Makes and inspects real media for tests by running ffmpeg and ffprobe as child processes, and
 * adds process, folder and file-system helpers. runTool is the one way out to an external program.
 * The make functions build ffmpeg argument lists from lavfi sources and hand them to runFfmpeg.
 * The probe functions and pictureStats parse the tools' plain-text output into structs whose
 * defaults mean nothing was found. SharedMedia keeps its clips in one TempDir for the whole test
 * program. asOrdinaryUser and SmallFileSystem use root-only Linux calls and fall back when the
 * process is not root: fn runs directly, or path() stays empty.
 */
#include "tests/support/TestMedia.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Platform.h"

namespace testsupport {

std::vector<int> pidsNamed(const std::string& name) {
    std::vector<int> pids;
    for (const auto& p : platform::listProcesses())
        if (p.name == name) pids.push_back(p.pid);
    return pids;
}

// A function-local static, built on the first call and kept until the program ends, so every test
// shares the same four clips and the same mp3 cache.
SharedMedia& SharedMedia::get() {
    static SharedMedia media;
    return media;
}

SharedMedia::SharedMedia() : m_dir(std::make_unique<TempDir>()) {
    // A clip that ffmpeg fails to make is reported as a test failure, but its path is still
    // stored, so tests that later copy it fail on the missing file.
    const auto make = [this](const char* name, int width, int height, double seconds) {
        const QString path = m_dir->sub(name);
        if (!makeVideo(path, width, height, seconds))
            ADD_FAILURE() << "cannot make the test clip " << name << " with ffmpeg";
        return path.toStdString();
    };
    land = make("land.mp4", 176, 144, 1);
    port = make("port.mp4", 144, 204, 1);
    square = make("square.mp4", 144, 144, 1);
    longer = make("longer.mp4", 176, 144, 2);
}

std::string SharedMedia::mp3(int seconds) {
    // Cached by length, so seconds 3 gives "3 s.mp3". A failed make is cached like a good one, so
    // it is reported once and not tried again.
    auto it = m_mp3.find(seconds);
    if (it != m_mp3.end()) return it->second;
    const QString path = m_dir->sub(QString("%1 s.mp3").arg(seconds));
    if (!makeMp3(path, seconds)) ADD_FAILURE() << "cannot make a " << seconds << " s mp3";
    return m_mp3.emplace(seconds, path.toStdString()).first->second;
}

bool isListed(int pid) {
    for (const auto& p : platform::listProcesses())
        if (p.pid == pid) return true;
    return false;
}

// Has no time limit: it returns only once the condition holds, checking every 10 ms.
void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) QThread::msleep(10);
}

TempDir::TempDir() : m_dir(std::make_unique<QTemporaryDir>()) {}
TempDir::~TempDir() = default;
QString TempDir::path() const {
    return m_dir->path();
}
// The name may hold separators. mkpath makes every missing parent, and the path is returned
// whether or not that succeeded.
QString TempDir::sub(const QString& name, bool mkdir) const {
    const QString p = path() + "/" + name;
    if (mkdir) QDir().mkpath(p);
    return p;
}

// Waits up to 10 s for the program to start and up to 300 s for it to end. Closing its input first
// means a tool reading standard input sees end of file at once. Only a normal exit with code 0
// counts as success.
static bool runTool(const QString& program, const QStringList& args, QString* out, QString* err) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) return false;
    p.closeWriteChannel();
    p.waitForFinished(300000);
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool runFfmpeg(const QStringList& args, QString* errorOutput) {
    // -y lets ffmpeg overwrite an existing output, so a path can be made again. -nostdin keeps it
    // off the terminal, and -v error limits its messages to errors.
    QStringList all{"-v", "error", "-nostdin", "-y"};
    all << args;
    return runTool(FFMPEG_EXECUTABLE, all, nullptr, errorOutput);
}

bool makeVideo(const QString& path, int width, int height, double seconds, bool audio) {
    // Input 0 is the pattern at 25 frames a second, so 176x144 for 1 s gives 25 frames. The 440 Hz
    // sine is input 1 only with audio, and -shortest then ends the file with the shorter stream.
    QStringList args{
        "-f", "lavfi", "-i",
        QString("testsrc2=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds)};
    if (audio)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:duration=%1").arg(seconds);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p";
    if (audio)
        args << "-c:a"
             << "aac"
             << "-shortest";
    args << "-f"
         << "mp4" << path;
    return runFfmpeg(args);
}

bool makeMp3(const QString& path, double seconds) {
    return runFfmpeg({"-f", "lavfi", "-i", QString("sine=frequency=330:duration=%1").arg(seconds),
                      "-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3", path});
}

static QString ffprobe() {
    // ffprobe is taken to sit beside ffmpeg: "/usr/bin/ffmpeg" gives "/usr/bin/ffprobe". Only a
    // path that ends exactly in "ffmpeg" is changed.
    QString p = QString(FFMPEG_EXECUTABLE);
    p.replace(QRegularExpression("ffmpeg$"), "ffprobe");
    return p;
}

double probeDuration(const QString& path) {
    QString out;
    if (!runTool(ffprobe(),
                 {"-v", "error", "-show_entries", "format=duration", "-of",
                  "default=noprint_wrappers=1:nokey=1", path},
                 &out, nullptr))
        return -1;
    bool ok = false;
    // nokey=1 leaves a bare number such as "2.000000". Any other text, such as "N/A", fails the
    // conversion and gives -1.
    const double d = out.trimmed().toDouble(&ok);
    return ok ? d : -1;
}

StreamInfo probeVideo(const QString& path) {
    StreamInfo info;
    QString out;
    if (!runTool(ffprobe(),
                 {"-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=width,height,avg_frame_rate,codec_name,pix_fmt,profile,color_transfer,"
                  "color_primaries",
                  "-of", "default=noprint_wrappers=1", path},
                 &out, nullptr))
        return info;
    // Each line is key=value, and section('=', 1) keeps everything after the first '='. A failed
    // run leaves every field at its default.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QString key = line.section('=', 0, 0), value = line.section('=', 1).trimmed();
        if (key == "width") info.width = value.toInt();
        if (key == "height") info.height = value.toInt();
        if (key == "codec_name") info.codec = value;
        if (key == "pix_fmt") info.pixelFormat = value;
        if (key == "profile") info.profile = value;
        if (key == "color_transfer") info.transfer = value;
        if (key == "color_primaries") info.primaries = value;
        if (key == "avg_frame_rate") {
            // avg_frame_rate is a fraction. "30/1" gives 30. "0/0" gives 0, because a denominator
            // that is not positive makes the numerator the answer. A bare "25" gives 25.
            const double num = value.section('/', 0, 0).toDouble();
            const double den = value.section('/', 1, 1).toDouble();
            info.fps = den > 0 ? num / den : num;
        }
    }
    return info;
}

SoundInfo probeSound(const QString& path) {
    SoundInfo info;
    QString out;
    if (!runTool(ffprobe(),
                 {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of",
                  "csv=p=0", path},
                 &out, nullptr))
        return info;
    // csv=p=0 prints one stream index per line, so the count of non-empty lines is the number of
    // sound streams.
    info.streams = int(out.split('\n', Qt::SkipEmptyParts).size());
    if (info.streams == 0) return info;
    // the end of the last packet of the first sound stream
    if (!runTool(ffprobe(),
                 {"-v", "error", "-select_streams", "a:0", "-show_entries",
                  "packet=pts_time,duration_time", "-of", "csv=p=0", path},
                 &out, nullptr))
        return info;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        // Each line is "pts_time,duration_time", so "1.92,0.021" ends at 1.941. The largest end
        // wins, starting from -1, and a field that is not a number counts as 0.
        const double end = line.section(',', 0, 0).toDouble() + line.section(',', 1, 1).toDouble();
        info.seconds = std::max(info.seconds, end);
    }
    return info;
}

PictureStats pictureStats(const QString& path, double at) {
    PictureStats stats;
    QString out;
    // -ss before -i seeks the input before decoding, and one frame is taken. signalstats runs
    // after a conversion to 8-bit yuv420p. metadata=print:file=- writes the values to standard
    // output for runTool, while the picture goes to the null muxer.
    if (!runTool(
            FFMPEG_EXECUTABLE,
            {"-v", "error", "-nostdin", "-ss", QString::number(at), "-i", path, "-frames:v", "1",
             "-vf", "format=yuv420p,signalstats,metadata=print:file=-", "-f", "null", "-"},
            &out, nullptr))
        return stats;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("lavfi.signalstats.SATAVG="))
            stats.saturation = line.section('=', 1).toDouble();
        if (line.startsWith("lavfi.signalstats.YAVG="))
            stats.luma = line.section('=', 1).toDouble();
    }
    return stats;
}

// makePhoneClip passes no -f, so ffmpeg picks the container from the path's extension.
// UndecodableSound needs ".mkv" because its patch looks for a Matroska codec name.
QString phoneClipExtension(PhoneClip kind) {
    return kind == PhoneClip::HlgMov             ? ".MOV"
           : kind == PhoneClip::UndecodableSound ? ".mkv"
                                                 : ".mp4";
}

bool makePhoneClip(PhoneClip kind, const QString& path) {
    const auto pattern = [](int w, int h, int rate, double seconds) {
        return QString("testsrc2=size=%1x%2:rate=%3:duration=%4")
            .arg(w)
            .arg(h)
            .arg(rate)
            .arg(seconds);
    };
    // A sine as its own lavfi input, 48 kHz stereo unless told otherwise; it always follows the
    // pattern as the second input.
    const auto sound = [](double seconds, int rate = 48000, const char* layout = "stereo") {
        return QStringList{
            "-f", "lavfi", "-i",
            QString("sine=frequency=440:sample_rate=%1:duration=%2,aformat=channel_layouts=%3")
                .arg(rate)
                .arg(seconds)
                .arg(layout)};
    };
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    const QStringList aac{"-c:a", "aac", "-shortest"};
    const QStringList turned{"-metadata:s:v:0", "rotate=90"};
    // the twin's pattern turned into an HDR transfer, in HEVC Main 10
    const auto hdr = [&](const char* transfer, const char* x265Transfer) {
        // zscale reads the pattern as BT.709 and converts it to the given transfer, with BT.2020
        // primaries and matrix, a nominal peak of 100 and 10-bit 4:2:0. The same names go into
        // x265's stream tags and into the container's colour tags.
        return QStringList{"-f", "lavfi", "-i", pattern(640, 360, 30, 2)} + sound(2) +
               QStringList{"-vf",
                           QString("zscale=tin=709:min=709:pin=709:t=%1:m=2020_ncl:p=2020:npl=100,"
                                   "format=yuv420p10le")
                               .arg(transfer),
                           "-c:v",
                           "libx265",
                           "-preset",
                           "ultrafast",
                           "-x265-params",
                           QString("log-level=error:colorprim=bt2020:transfer=%1:colormatrix="
                                   "bt2020nc")
                               .arg(x265Transfer),
                           "-color_primaries",
                           "bt2020",
                           "-color_trc",
                           x265Transfer,
                           "-colorspace",
                           "bt2020nc",
                           "-tag:v",
                           "hvc1"} +
               aac;
    };
    QStringList args;
    switch (kind) {
        case PhoneClip::SdrTwin:
            args = QStringList{"-f", "lavfi", "-i", pattern(640, 360, 30, 2)} + sound(2) + h264 +
                   QStringList{"-color_primaries", "bt709", "-color_trc", "bt709",
                               "-colorspace",      "bt709"} +
                   aac + turned;
            break;
        case PhoneClip::HlgMov:
            args = hdr("arib-std-b67", "arib-std-b67") + turned;
            break;
        case PhoneClip::Pq:
            args = hdr("smpte2084", "smpte2084");
            break;
        case PhoneClip::Hevc8:
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + sound(2) +
                   QStringList{"-c:v",      "libx265",      "-preset",
                               "ultrafast", "-x265-params", "log-level=error",
                               "-pix_fmt",  "yuv420p",      "-tag:v",
                               "hvc1"} +
                   aac;
            break;
        case PhoneClip::Fps60:
            args =
                QStringList{"-f", "lavfi", "-i", pattern(360, 640, 60, 2)} + sound(2) + h264 + aac;
            break;
        case PhoneClip::Vfr:
            // select keeps frames 0 to 24 and then only every fourth (28, 32 … 56). -vsync vfr
            // keeps their timestamps, so the first 25 frames come 1/30 s apart and the rest 4/30 s
            // apart.
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + sound(2) +
                   QStringList{"-vf", "select='lt(n,25)+not(mod(n,4))'", "-vsync", "vfr"} + h264 +
                   aac;
            break;
        case PhoneClip::Tall:
            args = QStringList{"-f", "lavfi", "-i", pattern(1080, 2400, 30, 2)} + sound(2) + h264 +
                   aac;
            break;
        case PhoneClip::Mono44k:
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} +
                   sound(2, 44100, "mono") + h264 + aac;
            break;
        case PhoneClip::Silent:
            // No sine input and no AAC settings, so the file holds a video stream only.
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + h264;
            break;
        case PhoneClip::TenBitUntagged:
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + sound(2) +
                   QStringList{"-c:v",         "libx265",         "-preset",  "ultrafast",
                               "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le"} +
                   aac;
            break;
        case PhoneClip::HdrTagged8Bit:
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + sound(2) + h264 +
                   QStringList{"-color_primaries", "bt2020",      "-color_trc",
                               "arib-std-b67",     "-colorspace", "bt2020nc"} +
                   aac;
            break;
        case PhoneClip::UndecodableSound: {
            // an AAC track whose codec name is made one that no decoder knows
            args =
                QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + sound(2) + h264 + aac;
            if (!runFfmpeg(args << path)) return false;
            QFile f(path);
            if (!f.open(QIODevice::ReadWrite)) return false;
            QByteArray bytes = f.readAll();
            // The first "A_AAC" in the made file is replaced by text of the same length, so no
            // size or offset in the file changes. When it is not found, for instance because the
            // path does not end in .mkv, the clip counts as not made.
            const qsizetype at = bytes.indexOf("A_AAC");
            if (at < 0) return false;
            bytes.replace(at, 5, "A_QQQ");
            return f.seek(0) && f.write(bytes) == bytes.size();
        }
        case PhoneClip::ShortSound:
            // No -shortest here, so the 2 s picture is kept whole under 0.8 s of sound.
            args = QStringList{"-f", "lavfi", "-i", pattern(360, 640, 30, 2)} + sound(0.8) + h264 +
                   QStringList{"-c:a", "aac"};
            break;
    }
    return runFfmpeg(args << path);
}

bool writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Truncate drops any longer old content. The result is true only when every byte was written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

bool asOrdinaryUser(const std::string& folder, const std::function<bool()>& fn) {
    // Not root: read-only rights already apply, so fn runs in this process.
    if (::geteuid() != 0) return fn();
    // Only the folder itself is handed over, not what it already holds.
    if (::chown(folder.c_str(), 65534, 65534) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The group is dropped before the user, because setgid is refused once the uid is
        // unprivileged. Exit 3 reports a failed drop and 1 a false fn. _exit skips atexit handlers
        // and static destructors, so the child removes no shared temporary folder. fn's changes to
        // memory stay in the child; only its result comes back.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SmallFileSystem::SmallFileSystem(long long bytes) {
    // The namespace is entered once per process, and every later object mounts into the same one.
    static bool ownNamespace = false;
    if (::geteuid() != 0) {
        m_whyNot = "mounting a small file system needs root";
        return;
    }
    if (!ownNamespace) {
        // Making / recursively private after unshare stops mounts made here from propagating to
        // the mounts the rest of the machine sees.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_whyNot = std::string("no mount namespace of our own: ") + std::strerror(errno);
            return;
        }
        ownNamespace = true;
    }
    // mkdtemp replaces the six X's in place with a unique suffix, so tmpl then holds the folder's
    // path.
    char tmpl[] = "/tmp/sw-smallfs-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_whyNot = "no folder for the mount";
        return;
    }
    // tmpfs takes the size in bytes: 1048576 asks for 1 MiB.
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", tmpl, "tmpfs", 0, options.c_str()) != 0) {
        m_whyNot = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        ::rmdir(tmpl);
        return;
    }
    m_path = tmpl;
}

SmallFileSystem::~SmallFileSystem() {
    // An empty path means nothing was mounted. Otherwise MNT_DETACH unmounts even while files on
    // it are open, and the emptied folder is then removed.
    if (m_path.empty()) return;
    ::umount2(m_path.c_str(), MNT_DETACH);
    ::rmdir(m_path.c_str());
}

bool fillUp(const std::string& folder) {
    FILE* f = std::fopen((folder + "/filler").c_str(), "wb");
    if (!f) return false;
    // 64 KiB blocks are written until one goes in short, which is when the file system is full or
    // another write error occurs.
    std::vector<char> block(1 << 16, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    // Whatever is left below one block goes too.
    FILE* g = std::fopen((folder + "/filler2").c_str(), "wb");
    if (g) {
        // Byte by byte with a flush after each, so the failure shows at the byte that no longer
        // fits rather than inside the stdio buffer.
        while (std::fputc('f', g) != EOF && std::fflush(g) == 0) {
        }
        std::fclose(g);
    }
    return true;
}

QString builtBinDir() {
    return QString(STITCHWELL_BIN_DIR);
}

bool stageProgramFolder(const QString& dir, const QStringList& files) {
    QDir().mkpath(dir);
    for (const QString& name : files) {
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(dir + "/" + name);
        if (!QFile::copy(builtBinDir() + "/" + name, dir + "/" + name)) return false;
        QFile(dir + "/" + name)
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::ExeOther);
    }
    return true;
}

}  // namespace testsupport
