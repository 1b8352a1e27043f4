/*
 * Makes one contact sheet through the engine object under a hidden temporary name beside the
 * output, and moves it into place with rename only after MakeSheet and, when AIShow is set,
 * AddInfo have run. Every return of makeOneSheet passes through the finish lambda, which stamps
 * the elapsed milliseconds. Failures are JobResults built by failure: the text of the code plus an
 * optional detail, which describeOutputFolder supplies when the output folder is the likely cause.
 */
#include "cli/SheetJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "jobs/ResultText.h"
#include "settings/Convert.h"

namespace kadrello::cli {

namespace {

// The trailing slash is kept so the result can prefix a file name: "a/b.jpg" gives "a/", and
// "b.jpg" gives "", which describeOutputFolder reads as ".".
std::string folderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A fresh, unused name beside `output`: ".<name>.XXXXXX" made unique by
// mkstemp and removed again, since the engine creates its file itself.
bool temporaryNameFor(const std::string &output, std::string &tmp, int &error) {
    const std::size_t slash = output.rfind('/');
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    tmp = folderOf(output) + "." + name + ".XXXXXX";
    // mkstemp replaces the XXXXXX in the string's own buffer, so tmp holds the created name
    // afterwards.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = errno;
        return false;
    }
    ::close(fd);
    ::unlink(tmp.c_str());
    return true;
}

JobResult failure(std::int32_t code, const std::string &detail = {}) {
    JobResult r;
    r.code = code;
    r.message = resultText(code);
    if (!detail.empty()) r.message += ": " + detail;
    return r;
}

}  // namespace

std::string describeOutputFolder(const std::string &folder) {
    // An empty folder means the current directory.
    std::string shown = folder.empty() ? "." : folder;
    // "file/" would not stat at all; the name without the slash tells what it is.
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    struct stat st {};
    // Checked in this order so the first missing condition is named: existence, then being a
    // folder, then write and search permission.
    if (::stat(shown.c_str(), &st) != 0) return "출력 폴더가 없습니다: " + shown;
    if (!S_ISDIR(st.st_mode)) return "출력 경로의 폴더 부분이 폴더가 아닙니다: " + shown;
    if (::access(shown.c_str(), W_OK | X_OK) != 0) return "출력 폴더에 쓸 수 없습니다: " + shown;
    return {};
}

JobResult makeOneSheet(TKadrello &kadrello, const std::string &video, const std::string &output,
                       const JobSettings &s) {
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&](JobResult r) {
        r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count();
        return r;
    };

    std::string tmp;
    int error = 0;
    if (!temporaryNameFor(output, tmp, error)) {
        std::string why = describeOutputFolder(folderOf(output));
        // The folder looks usable, so the mkstemp error itself is the reason given.
        if (why.empty()) why = output + ": " + std::strerror(error);
        return finish(failure(TAVOLIX_E_OUTPUT, why));
    }

    std::int32_t code = 0;
    try {
        code = kadrello.MakeSheet(video, tmp, s.col, s.row, s.space, s.width, ColorToHex(s.bgcolor),
                                  ColorToHex(s.TSColor), ColorToHex(s.TSShadowColor), s.TSfontsize,
                                  s.SkipBlank, s.SkipBegin, s.SkipEnd, s.MinHeight, s.JpegQuality,
                                  s.TSshadow ? 1 : 0, s.TSPosition, s.SSBetween);
    } catch (const std::exception &e) {
        ::unlink(tmp.c_str());
        return finish(failure(kUnexpected, e.what()));
    }
    if (code != 0) {
        ::unlink(tmp.c_str());  // the engine leaves none; a file of -1's kind would be empty
        std::string detail;
        // Only an output failure gets the folder description; other codes carry their result text
        // alone.
        if (code == TAVOLIX_E_OUTPUT) detail = describeOutputFolder(folderOf(output));
        return finish(failure(code, detail));
    }

    JobResult result;
    result.code = 0;
    result.message = resultText(0);
    // A band failure replaces the success result but does not return, so the band-less sheet still
    // reaches the rename below.
    if (s.AIShow) {
        try {
            kadrello.AddInfo(video, tmp, s.AIColor, s.AIbgcolor, s.AIGeneralInfo, s.AIvideoInfo,
                             s.AIAudioInfo);
        } catch (const std::exception &e) {
            // The sheet stays as the engine made it; it is kept, without the band.
            result = failure(kInfoBandFailed,
                             std::string(e.what()) + " (정보 띠 없는 스크린샷은 저장함)");
        } catch (...) {
            result = failure(kInfoBandFailed, "정보 띠 없는 스크린샷은 저장함");
        }
    }

    if (std::rename(tmp.c_str(), output.c_str()) != 0) {
        // errno is saved first because the unlink that follows may change it.
        const int renameError = errno;
        ::unlink(tmp.c_str());
        return finish(failure(TAVOLIX_E_OUTPUT, output + ": " + std::strerror(renameError)));
    }
    return finish(result);
}

}  // namespace kadrello::cli
