#include "jobs/RowSheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <string_view>
#include <utility>

#include "base/Paths.h"
#include "jobs/ResultText.h"

namespace kadrello {

namespace {

// The tag of a sheet's temporary file: ".<sheet name>.part-XXXXXX".
constexpr std::string_view kSheetTag = "part";

// How long a row waits for another run that makes the same sheet: a sheet
// takes seconds, the band's read of the video at most 30.
constexpr auto kOtherRunWait = std::chrono::minutes(5);

// What changed of a video between `before` and `now`, in Korean.
std::string inputChangeText(const FileIdentity &before, const FileIdentity &now) {
    if (before.device != now.device || before.inode != now.inode) return "다른 파일로 바뀌었습니다";
    if (before.size != now.size)
        return "크기가 " + std::to_string(before.size) + "에서 " + std::to_string(now.size) +
               " 바이트로 바뀌었습니다";
    return "수정 시각이 바뀌었습니다";
}

// True when the name of `path` is longer than its folder takes: the sheet
// would be made whole under its shorter temporary name, only for the rename
// to fail.
bool nameTooLongForItsFolder(const std::string &path) {
    const long nameMax = ::pathconf(folderOfPath(path).c_str(), _PC_NAME_MAX);
    return nameMax > 0 && fileNameOf(path).size() > static_cast<std::size_t>(nameMax);
}

// True for the reasons a folder gives for taking no new file at all.
bool folderRefusesFiles(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
           error == EDQUOT;
}

// The folder, or what is wrong with it, for a sheet that could not be written.
std::string whyNotWritten(int fd, const std::string &sheetPath) {
    if (std::string why = describeOutputFolder(folderOfPath(sheetPath)); !why.empty()) return why;
    std::string why = describeWriteFailure(fd);
    if (!why.empty()) why += " (" + folderOfPath(sheetPath) + ")";
    return why;
}

}  // namespace

std::string describeWriteFailure(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    // A few blocks past the end: a full disk may still take the rest of the
    // last block, the size limit is reached only past the end.
    static const std::string block(64 * 1024, '\0');
    off_t at = st.st_size;
    for (int i = 0; i < 4; ++i) {
        const ssize_t n = ::pwrite(fd, block.data(), block.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemErrorText(errno);
        }
        at += n;
    }
    return {};
}

std::string describeOutputFolder(const std::string &folder) {
    std::string shown = folder.empty() ? "." : folder;
    // "file/" would not stat at all; the name without the slash tells what it is.
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    struct stat st {};
    if (::stat(shown.c_str(), &st) != 0) return "출력 폴더가 없습니다: " + shown;
    if (!S_ISDIR(st.st_mode)) return "출력 경로의 폴더 부분이 폴더가 아닙니다: " + shown;
    if (::access(shown.c_str(), W_OK | X_OK) != 0) return "출력 폴더에 쓸 수 없습니다: " + shown;
    return {};
}

std::string describeUnusableInput(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == EACCES) return "경로에 접근할 권한이 없습니다";
        if (errno == ENOENT || errno == ENOTDIR) return "없는 경로입니다";
        return systemErrorText(errno);
    }
    if (S_ISFIFO(st.st_mode)) return "FIFO(이름 있는 파이프)는 동영상 파일로 읽지 않습니다";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "장치 파일은 동영상 파일로 읽지 않습니다";
    if (S_ISSOCK(st.st_mode)) return "소켓은 동영상 파일로 읽지 않습니다";
    if (S_ISDIR(st.st_mode)) return "폴더입니다";
    if (::access(path.c_str(), R_OK) != 0) return "읽을 권한이 없습니다";
    return {};
}

bool isUnfinishedRecording(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || ::stat(path.c_str(), &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto bigEndian = [](const unsigned char *bytes, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
        return value;
    };
    // The top boxes, each a 32-bit size (1: a 64-bit size follows; 0: to the
    // end of the file) and a four-letter type. A recorder writes the media
    // data first and the index last, when it stops.
    bool media = false;
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < 64 && size - at >= 8; ++boxes) {
        unsigned char head[16];
        if (!in.seekg(static_cast<std::streamoff>(at)) ||
            !in.read(reinterpret_cast<char *>(head), 8))
            return false;
        const std::string type(reinterpret_cast<const char *>(head + 4), 4);
        for (const char c : type)
            if (c < ' ' || c > '~') return false;
        if (boxes == 0 && type != "ftyp" && type != "wide" && type != "free" && type != "mdat")
            return false;
        if (type == "moov" || type == "moof") return false;
        media = media || type == "mdat";
        std::uint64_t length = bigEndian(head, 4);
        if (length == 1) {
            if (!in.read(reinterpret_cast<char *>(head + 8), 8)) return false;
            length = bigEndian(head + 8, 8);
        } else if (length == 0) {
            length = size - at;
        }
        if (length < 8) return false;
        if (length >= size - at) break;  // the last box, or one cut off while written
        at += length;
    }
    return media;
}

RowSheet::RowSheet(JobRunner &job, std::string videoPath, std::string sheetPath)
    : m_job(job), m_videoPath(std::move(videoPath)), m_sheetPath(std::move(sheetPath)) {
    m_outcome = RowOutcome{kUnexpected, resultText(kUnexpected), false};
}

RowOutcome RowSheet::fail(std::int32_t code, const std::string &detail) {
    m_made = false;
    m_sheet.discard();
    m_outcome.code = code;
    m_outcome.message = resultText(code);
    if (!detail.empty()) m_outcome.message += ": " + detail;
    m_outcome.sheetWritten = false;
    m_outcome.outputBlocked.clear();
    return m_outcome;
}

bool RowSheet::makeSheet(const JobSettings &settings, std::int32_t TSshadow) {
    // Only a readable regular file goes to the engine: a FIFO would block it.
    if (const std::string why = describeUnusableInput(m_videoPath); !why.empty()) {
        fail(TAVOLIX_E_OPEN_INPUT, why + ": " + m_videoPath);
        return false;
    }
    if (sameFile(m_sheetPath, m_videoPath)) {
        fail(TAVOLIX_E_OUTPUT,
             "스크린샷 " + m_sheetPath + " 이(가) 동영상 파일 자체를 덮어쓰게 됩니다");
        return false;
    }
    if (nameTooLongForItsFolder(m_sheetPath)) {
        fail(TAVOLIX_E_OUTPUT, m_sheetPath + ": " + systemErrorText(ENAMETOOLONG));
        return false;
    }
    if (const SheetOwner there = sheetOwnerAt(m_sheetPath, m_videoPath); !there.replaceable()) {
        fail(kSheetOfAnotherVideo, sheetOwnerText(m_sheetPath, there));
        return false;
    }
    // Another live run making the same sheet is waited for: its files are
    // never taken for a killed run's leftovers, and the two sheets are put in
    // place one after the other.
    TemporaryScan others = clearTemporaries(m_sheetPath, kSheetTag, kOtherRunWait);
    m_leftovers = std::move(others.removed);
    if (!others.busy.empty()) {
        fail(TAVOLIX_E_OUTPUT, "다른 실행이 같은 스크린샷을 만들고 있어 " +
                                   std::to_string(kOtherRunWait.count()) +
                                   "분을 기다렸지만 끝나지 않았습니다: " + m_sheetPath);
        return false;
    }
    // The sheet is kept only of the video as it is now (see finish()).
    m_inputKnown = fileIdentity(m_videoPath, m_input);
    m_record = recordOfVideo(m_videoPath);
    // The descriptor stays open while the engine writes the file by name: it
    // holds the lock that tells other runs that the file is being worked on.
    m_sheet = AtomicFile(m_sheetPath, kSheetTag);
    if (!m_sheet.ok()) {
        std::string why = describeOutputFolder(folderOfPath(m_sheetPath));
        const bool blocked = !why.empty() || folderRefusesFiles(m_sheet.error());
        if (why.empty()) why = m_sheetPath + ": " + systemErrorText(m_sheet.error());
        fail(TAVOLIX_E_OUTPUT, why);
        if (blocked) m_outcome.outputBlocked = why;
        return false;
    }

    std::int32_t code = kUnexpected;
    try {
        code = m_job.MakeSheet(makeSheetCall(m_videoPath, m_sheet.path(), TSshadow, settings));
    } catch (const std::exception &e) {
        fail(kUnexpected, e.what());
        return false;
    } catch (...) {
        fail(kUnexpected);
        return false;
    }
    if (code != 0) {
        // A video cut short or replaced under the engine: that is the cause.
        if (const std::string change = inputChange(); !change.empty()) {
            fail(kInputChanged, change);
            return false;
        }
        std::string detail;
        if (code == TAVOLIX_E_OUTPUT) detail = describeOutputFolder(folderOfPath(m_sheetPath));
        // The engine says only that the write failed; writing more tells why.
        if (code == TAVOLIX_E_JPEG_WRITE) detail = whyNotWritten(m_sheet.fd(), m_sheetPath);
        // The file is there and readable: the demuxer did not know its format.
        if (code == TAVOLIX_E_OPEN_INPUT)
            detail = isUnfinishedRecording(m_videoPath)
                         ? "녹화가 끝나지 않은 MP4 파일이라 색인(moov)이 없어 읽을 수 없습니다"
                         : "파일 형식을 알아볼 수 없습니다 (동영상이 아니거나 손상됨)";
        // Pictures over the engine's size bound are passed over like blank
        // ones; a video made only of them is not a video of blank pictures.
        if (code == TAVOLIX_E_NOTHING_PLACED) detail = pictureTooLargeDetail();
        if (code == kSheetMissing) {
            // A folder removed while the engine wrote into it is the cause to
            // name, not the engine.
            if (std::string why = describeOutputFolder(folderOfPath(m_sheetPath)); !why.empty()) {
                fail(TAVOLIX_E_OUTPUT, why);
                return false;
            }
            detail = "임시 파일이 없어졌습니다: " + m_sheet.path();
        }
        fail(code, detail);
        // A write the folder refused is the folder's, not this video's.
        if (code == TAVOLIX_E_JPEG_WRITE) m_outcome.outputBlocked = detail;
        return false;
    }
    m_made = true;
    m_outcome = RowOutcome{0, resultText(0), false};
    m_sheetCall = makeSheetCall(m_videoPath, m_sheet.path(), TSshadow, settings);
    return true;
}

std::string RowSheet::pictureTooLargeDetail() {
    std::int64_t width = 0, height = 0;
    if (m_job.PictureSize(m_videoPath, width, height) != 0) return {};
    if (width > TAVOLIX_MAX_PICTURE_PIXELS / height) return pictureTooLargeText(width, height);
    return {};
}

void RowSheet::bandFailed(const std::string &why, const std::string &kept) {
    m_bandWhy = why;
    m_outcome.code = kInfoBandFailed;
    m_outcome.message =
        resultText(kInfoBandFailed) + ": " + (why.empty() ? "" : why + " ") + "(" + kept + ")";
}

void RowSheet::addInfo(const JobSettings &settings) {
    if (!m_made) return;
    m_infoCall = makeInfoCall(m_videoPath, m_sheet.path(), settings);
    // The job object draws no band for a video that is not there; that must
    // not pass for a sheet with its band.
    if (const std::string gone = describeUnusableInput(m_videoPath); !gone.empty()) {
        bandFailed("동영상 파일을 읽을 수 없습니다: " + gone + ": " + m_videoPath,
                   "정보 띠 없는 스크린샷은 저장함");
        return;
    }
    // The band is written into a second file of this sheet, held like the
    // first from its creation on: the sheet as the engine made it stays whole
    // until the band is complete, and neither file is ever free for another
    // run to take for a leftover.
    AtomicFile banded(m_sheetPath, kSheetTag);
    MediaOutcome band;
    if (!banded.ok()) {
        band = {MediaResult::BandFailed, m_sheetPath + ": " + systemErrorText(banded.error())};
    } else {
        InfoCall call = *m_infoCall;
        call.resultPath = banded.path();
        try {
            band = m_job.AddInfo(call);
        } catch (const std::exception &e) {
            band = {MediaResult::BandFailed, e.what()};
        } catch (...) {
            band = {MediaResult::BandFailed, {}};
        }
    }
    if (!band.ok()) {
        // The sheet is still there as the engine made it.
        std::string why = bandFailureText(band);
        std::string full;
        if (band.result == MediaResult::BandFailed && banded.ok())
            full = describeWriteFailure(banded.fd());
        // Once the cause is known, the library's own words (in English, about
        // the hidden working file) say nothing more.
        if (!full.empty()) why = full + " (" + folderOfPath(m_sheetPath) + ")";
        bandFailed(why, "정보 띠 없는 스크린샷은 저장함");
        m_outcome.outputBlocked = full.empty() ? std::string() : why;
        return;
    }
    m_sheet = std::move(banded);
    if (const std::string gone = describeUnusableInput(m_videoPath); !gone.empty())
        bandFailed("정보를 읽는 동안 동영상 파일이 없어졌습니다: " + m_videoPath,
                   "정보 띠가 비었을 수 있음");
}

std::string RowSheet::inputChange() const {
    FileIdentity now;
    // A video that is gone is told by the band's step; the engine's frames
    // are of the video as it was.
    if (!m_inputKnown || !fileIdentity(m_videoPath, now) || now == m_input) return {};
    return inputChangeText(m_input, now) + ": " + m_videoPath;
}

RowOutcome RowSheet::noted(RowOutcome outcome) const {
    if (m_leftovers.empty()) return outcome;
    std::string note =
        "이전 실행이 남긴 임시 파일 " + std::to_string(m_leftovers.size()) + "개를 지웠습니다:";
    for (const std::string &name : m_leftovers) note += " " + name;
    outcome.message += " (" + note + ")";
    outcome.note = outcome.note.empty() ? note : outcome.note + "; " + note;
    return outcome;
}

bool RowSheet::mayTakeThePlace() {
    // Read again now: another run may have put a sheet there meanwhile.
    const SheetOwner there = sheetOwnerAt(m_sheetPath, m_videoPath);
    if (!there.replaceable()) {
        fail(kSheetOfAnotherVideo, sheetOwnerText(m_sheetPath, there));
        return false;
    }
    if (m_outcome.code == kInfoBandFailed && there.kind == SheetOwner::Kind::ThisVideo &&
        there.record.complete()) {
        // A sheet without its band never takes the place of a complete one.
        m_sheet.discard();
        bandFailed(m_bandWhy, "이전에 만든 완전한 스크린샷을 그대로 둠");
        m_outcome.sheetWritten = true;
        return false;
    }
    return true;
}

bool RowSheet::writeRecord() {
    if (!m_record) return true;
    m_record->shape = shapeText(m_sheetCall, m_infoCall ? &*m_infoCall : nullptr);
    m_record->band = !m_infoCall                         ? SheetRecord::Band::Off
                     : m_outcome.code == kInfoBandFailed ? SheetRecord::Band::Failed
                                                         : SheetRecord::Band::Drawn;
    const RecordWrite written = writeSheetRecord(m_sheet.fd(), *m_record);
    const int error = errno;
    if (written == RecordWrite::Spoiled) {
        fail(TAVOLIX_E_JPEG_WRITE, "출처 기록을 넣다가 스크린샷이 손상되었습니다: " +
                                       systemErrorText(error) + " (" + m_sheetPath + ")");
        return false;
    }
    // Without its record the sheet is put in place as sheets were before
    // records; where a write failed, the row says so.
    if (written == RecordWrite::NotWritten && error != 0) {
        m_outcome.note = "출처 기록 없이 저장함: " + systemErrorText(error);
        m_outcome.message += " (" + m_outcome.note + ")";
    }
    return true;
}

RowOutcome RowSheet::finish() {
    if (!m_made) return noted(m_outcome);
    m_made = false;
    // Frames of one video under the band of another, or a sheet of a file
    // cut short under the engine, is no sheet of either: the older sheet stays.
    if (const std::string change = inputChange(); !change.empty())
        return noted(fail(kInputChanged, change));
    if (!mayTakeThePlace() || !writeRecord()) return noted(m_outcome);
    if (!m_sheet.commit()) {
        std::string why = describeOutputFolder(folderOfPath(m_sheetPath));
        if (why.empty()) why = m_sheetPath + ": " + systemErrorText(m_sheet.error());
        return noted(fail(TAVOLIX_E_OUTPUT, why));
    }
    m_outcome.sheetWritten = true;
    return noted(m_outcome);
}

RowOutcome makeRowSheet(JobRunner &job, const std::string &videoPath, const std::string &sheetPath,
                        const JobSettings &settings) {
    RowSheet row(job, videoPath, sheetPath);
    if (row.makeSheet(settings, settings.TSshadow ? 1 : 0) && settings.AIShow)
        row.addInfo(settings);
    return row.finish();
}

}  // namespace kadrello
