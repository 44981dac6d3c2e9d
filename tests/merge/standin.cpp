// A stand-in transcoder for pacing tests. By default it makes nothing and ends after the
// milliseconds named by SW_STANDIN_MS in its environment (at once when unset; never when
// negative).
//
// With SW_STANDIN_SESSIONS=K it plays a hardware encoder whose driver takes K sessions at once:
// it takes one of K slots, locks on files in the folder SW_STANDIN_SLOTS (held by a descriptor
// that the process keeps until it ends); without a free slot it fails at once and makes nothing,
// as such an encoder does. With a slot it waits SW_STANDIN_MS, then becomes the real transcoder
// (a copy of FFMPEG_EXECUTABLE under the stand-in's name) on its command with the hardware pieces
// made software ones. Like the card's own decoders, it refuses a hardware decoder that does not
// match the input's codec (h264_* for H.264, hevc_* for HEVC) or a picture other than 8-bit
// 4:2:0; with SW_STANDIN_NO_HEVC set it plays a card without an HEVC decoder.
//
// With SW_STANDIN_HEAD=FILE it plays a transcoder that has written only the head of the first
// clip: for an output named 0.mp4 it puts FILE there (once the file SW_STANDIN_GO exists, when
// that is set) and ends; every other command it runs as the real transcoder (its copy kept in the
// folder SW_STANDIN_SLOTS).
#include <fcntl.h>
#include <libgen.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

bool isDecoder(const std::string& a) {
    return a == "h264_qsv" || a == "h264_cuvid" || a == "hevc_qsv" || a == "hevc_cuvid";
}

// The codec of an MP4 or MOV file's picture and whether it is 8-bit 4:2:0, as "h264,yuv420p",
// "hevc,other", ... from its decoder configuration ("avcC": the profile; "hvcC": the chroma
// format and bit depth); "" when it has neither. A join list is read through its first file. Read
// in this process: a child process would bear the transcoder's name while it starts.
std::string codecOf(const std::string& input, bool joinList) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (joinList) {
        // the first line: file '<path, an apostrophe written as '\''>'
        const auto at = bytes.find("file '");
        if (at == std::string::npos) return {};
        const auto eol = bytes.find_first_of("\r\n", at);
        std::string quoted =
            bytes.substr(at + 6, (eol == std::string::npos ? bytes.size() : eol) - at - 6);
        if (quoted.empty() || quoted.back() != '\'') return {};
        quoted.pop_back();
        std::string path;
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            if (quoted.compare(i, 4, "'\\''") == 0) {
                path += '\'';
                i += 3;
            } else {
                path += quoted[i];
            }
        }
        return codecOf(path, false);
    }
    const auto byte = [&bytes](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    if (const auto avc = bytes.find("avcC"); avc != std::string::npos) {
        const unsigned profile = byte(avc + 5);  // Baseline, Main, Extended, High: 8-bit 4:2:0
        const bool plain = profile == 66 || profile == 77 || profile == 88 || profile == 100;
        return plain ? "h264,yuv420p" : "h264,other";
    }
    if (const auto hevc = bytes.find("hvcC"); hevc != std::string::npos) {
        const bool plain = (byte(hevc + 20) & 3) == 1 && (byte(hevc + 21) & 7) == 0;
        return plain ? "hevc,yuv420p" : "hevc,other";
    }
    return {};
}

// Whether the card's decoder takes the input.
bool decoderTakes(const std::string& decoder, const std::string& input, bool joinList) {
    const std::string codec = codecOf(input, joinList);
    const std::string family = decoder.substr(0, 4);  // "h264" or "hevc"
    if (family == "hevc" && std::getenv("SW_STANDIN_NO_HEVC")) return false;
    return codec == family + ",yuv420p";
}

// Runs the command as the real transcoder, hardware pieces made software ones; a hardware decoder
// that cannot take the input fails it, as the card's does.
int becomeTranscoder(int argc, char** argv, const std::string& folder) {
    // before the input a hardware piece picks the decoder (dropped), after it the encoder
    std::vector<std::string> args{FFMPEG_EXECUTABLE};
    bool inputSeen = false;
    std::string decoder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-i" && !inputSeen && !decoder.empty() && i + 1 < argc &&
            !decoderTakes(decoder, argv[i + 1], std::string(argv[i - 1]) == "concat")) {
            std::fprintf(stderr, "%s: the decoder cannot take %s\n", decoder.c_str(), argv[i + 1]);
            return 1;
        }
        inputSeen = inputSeen || a == "-i";
        if (isDecoder(a) && !inputSeen) {
            decoder = a;
            args.pop_back();  // its "-c:v"
            continue;
        }
        const bool encoder = a == "h264_qsv" || a == "h264_nvenc";
        args.push_back(encoder ? "libx264" : a);
    }
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    // through a copy under the stand-in's own name, so the process keeps the name it is known by
    const std::string copy = folder + "/" + basename(argv[0]);
    if (!std::filesystem::exists(copy)) {
        const std::string part = copy + "." + std::to_string(::getpid());
        std::filesystem::copy_file(FFMPEG_EXECUTABLE, part);
        std::filesystem::rename(part, copy);
    }
    ::execv(copy.c_str(), raw.data());
    return 127;
}

int transcodeInASlot(int argc, char** argv, int sessions, const std::string& slots, long waitMs) {
    bool slot = false;
    for (int i = 0; i < sessions && !slot; ++i) {
        const std::string name = slots + "/slot-" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        slot = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!slot && fd >= 0) ::close(fd);
    }
    if (!slot) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return becomeTranscoder(argc, argv, slots);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* head = std::getenv("SW_STANDIN_HEAD")) {
        const std::filesystem::path output = argc > 1 ? argv[argc - 1] : "";
        if (output.filename() != "0.mp4")
            return becomeTranscoder(argc, argv, std::getenv("SW_STANDIN_SLOTS"));
        for (const char* go = std::getenv("SW_STANDIN_GO"); go && !std::filesystem::exists(go);)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::filesystem::copy_file(head, output, std::filesystem::copy_options::overwrite_existing);
        return 0;
    }
    const char* ms = std::getenv("SW_STANDIN_MS");
    const long wait = ms ? std::atol(ms) : 0;
    if (const char* sessions = std::getenv("SW_STANDIN_SESSIONS"))
        return transcodeInASlot(argc, argv, std::atoi(sessions), std::getenv("SW_STANDIN_SLOTS"),
                                wait);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait < 0 ? 1000 : wait));
    } while (wait < 0);
    return 0;
}
