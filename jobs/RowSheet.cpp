#include "jobs/RowSheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "jobs/ResultText.h"

namespace kadrello {

namespace {

// True when both paths name one existing file, also through links.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string folderPart(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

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
        return std::strerror(errno);
    }
    if (S_ISFIFO(st.st_mode)) return "FIFO(이름 있는 파이프)는 동영상 파일로 읽지 않습니다";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "장치 파일은 동영상 파일로 읽지 않습니다";
    if (S_ISSOCK(st.st_mode)) return "소켓은 동영상 파일로 읽지 않습니다";
    if (S_ISDIR(st.st_mode)) return "폴더입니다";
    if (::access(path.c_str(), R_OK) != 0) return "읽을 권한이 없습니다";
    return {};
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
    m_sheet = AtomicFile(m_sheetPath, "part");
    if (!m_sheet.ok()) {
        std::string why = describeOutputFolder(folderPart(m_sheetPath));
        if (why.empty()) why = m_sheetPath + ": " + std::strerror(m_sheet.error());
        fail(TAVOLIX_E_OUTPUT, why);
        return false;
    }
    // The engine writes the file by name.
    m_sheet.closeDescriptor();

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
        std::string detail;
        if (code == TAVOLIX_E_OUTPUT) detail = describeOutputFolder(folderPart(m_sheetPath));
        // The file is there and readable: the demuxer did not know its format.
        if (code == TAVOLIX_E_OPEN_INPUT)
            detail = "파일 형식을 알아볼 수 없습니다 (동영상이 아니거나 손상됨)";
        fail(code, detail);
        return false;
    }
    m_made = true;
    m_outcome = RowOutcome{0, resultText(0), false};
    return true;
}

void RowSheet::addInfo(const JobSettings &settings) {
    if (!m_made) return;
    std::string why;
    try {
        m_job.AddInfo(makeInfoCall(m_videoPath, m_sheet.path(), settings));
        return;
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {}
    // The band is drawn onto a copy that replaces the sheet only when whole,
    // so the sheet is still there as the engine made it.
    m_outcome.code = kInfoBandFailed;
    m_outcome.message = resultText(kInfoBandFailed) + ": " + (why.empty() ? "" : why + " ") +
                        "(정보 띠 없는 스크린샷은 저장함)";
}

RowOutcome RowSheet::finish() {
    if (!m_made) return m_outcome;
    m_made = false;
    if (!m_sheet.commit())
        return fail(TAVOLIX_E_OUTPUT, m_sheetPath + ": " + std::strerror(m_sheet.error()));
    m_outcome.sheetWritten = true;
    return m_outcome;
}

RowOutcome makeRowSheet(JobRunner &job, const std::string &videoPath, const std::string &sheetPath,
                        const JobSettings &settings) {
    RowSheet row(job, videoPath, sheetPath);
    if (row.makeSheet(settings, settings.TSshadow ? 1 : 0) && settings.AIShow)
        row.addInfo(settings);
    return row.finish();
}

}  // namespace kadrello
