#include "media/TKadrello.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/Paths.h"
#include "base/Text.h"
#include "media/ProcessWide.h"

namespace kadrello {

namespace {

// Closes the video a MediaInfo handle has open, whatever happens while it is
// read.
struct ClosedOnExit {
    const MediaInfoApi &api;
    void *handle;
    ~ClosedOnExit() { api.Close(handle); }
};

// Removes the link a video was read by once the library has closed it.
struct RemovedOnExit {
    std::string path;
    ~RemovedOnExit() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// The first byte of a read's text: whether the library opened the video.
constexpr char kOpened = '1';
constexpr char kNotOpened = '0';

// A private folder for the name the library reads a video by, removed with
// what is in it.
class LinkFolder {
public:
    LinkFolder() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/kadrello-media-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_path = std::move(pattern);
    }
    ~LinkFolder() {
        if (m_path.empty()) return;
        if (DIR *dir = ::opendir(m_path.c_str())) {
            while (const dirent *entry = ::readdir(dir))
                if (entry->d_name[0] != '.') ::unlinkat(::dirfd(dir), entry->d_name, 0);
            ::closedir(dir);
        }
        ::rmdir(m_path.c_str());
    }
    LinkFolder(const LinkFolder &) = delete;
    LinkFolder &operator=(const LinkFolder &) = delete;
    // Empty when the folder could not be made.
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// The ending of `path` (".ts") where it is a plain one of ASCII letters and
// digits; empty otherwise.
std::string plainEnding(const std::string &path) {
    const std::string name = fileNameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 12) return {};
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])) ||
            static_cast<unsigned char>(name[i]) > 0x7F)
            return {};
    return name.substr(dot);
}

// What a read asks of the child: the report, or the picture's size.
constexpr char kReadReport = 'R';
constexpr char kReadSize = 'S';

// The text of one read in the child: the library opens the video in
// `handle`, the text of `kind` is made, the video is closed again. The text
// comes back behind the byte that says whether the video could be opened.
//
// The library takes names in UTF-8 only and cannot open a file whose name is
// in another encoding (a Korean name in CP949 bytes, as archives made on
// Windows give it). So the child opens the video itself, as a regular file
// only (a FIFO put in its place would keep the library waiting), and the
// library reads that very file through a link of a plain name with the
// video's ending ("video.ts" in a private folder, to the descriptor's name):
// the library picks its reader by the ending, and without one tries them all.
std::string readInChild(const MediaInfoApi &api, void *handle, const std::string &folder, char kind,
                        const std::string &videoPath) {
    const UniqueFd video(openRegularFile(videoPath.c_str()));
    if (!video.valid()) return std::string(1, kNotOpened);
    std::string name = descriptorPath(video.get());
    RemovedOnExit linked;
    if (!folder.empty()) {
        const std::string link = folder + "/video" + plainEnding(videoPath);
        ::unlink(link.c_str());  // of a read ended at its bound
        if (::symlink(name.c_str(), link.c_str()) == 0) name = linked.path = link;
    }
    const ClosedOnExit opened{api, handle};
    // The library takes this as the file's name in its report: the path as
    // the window shows it.
    api.Option(handle, "File_FileName", utf8Shown(videoPath).c_str());
    if (api.Open(handle, name.c_str()) == 0) return std::string(1, kNotOpened);
    if (kind == kReadReport) {
        const char *inform = api.Inform(handle, 0);
        return kOpened + std::string(inform ? inform : "");
    }
    constexpr int kVideoStream = 1, kValue = 1, kByName = 0;
    std::string size(1, kOpened);
    for (const char *field : {"Width", "Height"}) {
        const char *text = api.Get(handle, kVideoStream, 0, field, kValue, kByName);
        size += std::string(text ? text : "") + "\n";
    }
    return size;
}

MediaOutcome outcomeOf(const CallResult &read) {
    switch (read.end) {
    case CallEnd::Done:
        if (read.text.empty() || read.text[0] != kOpened) return {MediaResult::VideoUnreadable, {}};
        return {};
    case CallEnd::TooSlow: return {MediaResult::ReadTooSlow, {}};
    case CallEnd::TooLarge: return {MediaResult::ReadTooLarge, {}};
    case CallEnd::Failed: break;
    }
    return {MediaResult::ReadFailed, read.detail};
}

}  // namespace

// The child that reads the object's videos, the folder of the names it reads
// them by (made and removed by this process, so that a child ended at a
// bound leaves nothing behind), and the child's MediaInfo instance, made by
// its first read (null in this process).
struct TKadrello::Reader {
    LinkFolder folder;
    void *handle = nullptr;
    const MediaInfoApi *api = nullptr;
    // Declared last, so that the child ends first.
    BoundedServer server{[this](const std::string &request) {
        if (!handle) handle = api->New();
        if (!handle) throw std::runtime_error("no media-information library instance");
        return readInChild(*api, handle, folder.path(), request.at(0), request.substr(1));
    }};

    ~Reader() {
        // Only where reads ran in this process (under a sanitizer, see
        // media/BoundedCall.cpp) is there an instance here to delete.
        if (!handle) return;
        const std::lock_guard lock(mediaLibraryLock());
        api->Delete(handle);
    }
};

CallResult TKadrello::readVideo(char kind, const std::string &videoPath) {
    std::string why;
    const MediaInfoApi *api = mediaInfoLibrary(&why);
    if (!api) {
        CallResult result;
        result.detail = why;
        return result;
    }
    if (!m_reader) m_reader = std::make_unique<Reader>();
    m_reader->api = api;
    return m_reader->server.call(kind + videoPath, m_readBounds);
}

std::int32_t stampPositionFor(std::int32_t TSPosition) {
    switch (TSPosition) {
    case 1: return 4;   // top left
    case 2: return 1;   // bottom left
    case 3: return 3;   // top right
    case 4: return 2;   // bottom right
    default: return 0;  // no time stamp
    }
}

TKadrello::TKadrello(TavolixFn engine) : m_engine(engine) {
    prepareMediaLibrary();

    m_simpleGeneral = {"콘텐츠 이름",          "콘텐츠 제작날짜", "콘텐츠 장르",
                       "콘텐츠 제작업체",      "콘텐츠 제작국가", "콘텐츠 등급",
                       "콘텐츠 재생시간",      "콘텐츠 크기",     "콘텐츠 비트레이트",
                       "저작권 보유업체",      "인코딩업체 이름", "인코딩업체 URL",
                       "인코딩 프로그램 이름", "콘텐츠 형식",     "DB정보 URL"};
    m_simpleVideo = {
        "형식/정보", "포맷 프로파일", "포맷 설정, RefFrames", "코덱 ID",      "비트레이트",
        "폭",        "높이",          "화면 종횡비",          "프레임레이트", "스캔 방식"};
    m_simpleAudio = {"형식/정보", "비트레이트", "채널", "채널 위치", "언어"};
}

TKadrello::~TKadrello() = default;

std::int32_t TKadrello::MakeSheet(
    const std::string &videoPath, const std::string &sheetPath, std::int32_t col, std::int32_t row,
    std::int32_t space, std::int32_t width, const std::string &bgcolor, const std::string &TSColor,
    const std::string &TSShadowColor, std::int32_t TSfontsize, std::int32_t SkipBlank,
    std::int32_t SkipBegin, std::int32_t SkipEnd, std::int32_t MinHeight, std::int32_t JpegQuality,
    std::int32_t TSshadow, std::int32_t TSPosition, std::int32_t SSBetween, std::int32_t FastMode) {
    // A fast sheet is asked for beside the stamp's corner.
    const std::int32_t stampPosition =
        stampPositionFor(TSPosition) | (FastMode != 0 ? TAVOLIX_FAST_KEY_FRAMES : 0);
    // The time-stamp face setting is not handed on: the engine always gets
    // kTimeStampFontFile.
    const std::int32_t code = m_engine(
        width, space, SkipBlank, SkipBegin, SkipEnd, col, row, MinHeight, JpegQuality,
        stampPosition, SSBetween, TSColor.c_str(), TSShadowColor.c_str(), kTimeStampFontFile,
        TSfontsize, TSshadow, bgcolor.c_str(), sheetPath.c_str(), videoPath.c_str());
    if (code < 0) return code;
    // A run that claims success without leaving a sheet behind is a failure.
    return isRegularFile(sheetPath) ? code : -1;
}

MediaOutcome TKadrello::BuildReport(const std::string &videoPath, MediaReport &report) {
    if (!isRegularFile(videoPath)) return {MediaResult::VideoMissing, videoPath};
    const CallResult read = readVideo(kReadReport, videoPath);
    MediaOutcome outcome = outcomeOf(read);
    if (outcome.ok()) ParseReportText(std::string_view(read.text).substr(1), report);
    return outcome;
}

std::int32_t TKadrello::PictureSize(const std::string &videoPath, std::int64_t &width,
                                    std::int64_t &height) {
    if (!isRegularFile(videoPath)) return -1;
    const CallResult read = readVideo(kReadSize, videoPath);
    if (!outcomeOf(read).ok()) return -1;
    const auto number = [](const std::string &text) -> std::int64_t {
        if (text.empty()) return 0;
        char *end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        return end && *end == '\0' && value > 0 ? value : 0;
    };
    const std::string text = read.text.substr(1);
    const std::size_t line = text.find('\n');
    if (line == std::string::npos) return -1;
    const std::int64_t w = number(text.substr(0, line));
    const std::int64_t h = number(text.substr(line + 1, text.find('\n', line + 1) - line - 1));
    if (w <= 0 || h <= 0) return -1;
    width = w;
    height = h;
    return 0;
}

}  // namespace kadrello
