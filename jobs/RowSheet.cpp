#include "jobs/RowSheet.h"

#include <sys/stat.h>
#include <unistd.h>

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
        fail(code, code == TAVOLIX_E_OUTPUT ? describeOutputFolder(folderPart(m_sheetPath)) : "");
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
