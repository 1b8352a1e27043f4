/*
 * Checks the texts that users see for result codes, settings-store results and file-name problems.
 * The engine's result codes are read from its header when the test runs, so a code added there
 * without a text fails here. The program's own codes are added to that set, and every code must
 * have a distinct, non-empty text. StoreFault builders set only the fields that a case needs, and
 * storeResultText must turn each fault into the exact sentence, or at least contain its detail.
 * File names go through fileNameProblem and then fileNameProblemText.
 */
#include "jobs/ResultText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace kadrello;

namespace {

// The result codes declared by the engine's header, read from the header itself
// so that a code added there without a text is caught here.
std::set<int> engineCodes() {
    // KADRELLO_SOURCE_DIR comes from the build. If the header cannot be opened, the text is empty,
    // both finds fail and an empty set is returned, which the caller's size assertion reports.
    std::ifstream in(std::string(KADRELLO_SOURCE_DIR) + "/engine/tavolix.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const std::size_t begin = header.find("enum TavolixResult");
    // Searching from begin makes the body end at the enum's own closing brace, not at an earlier
    // "};" in the header.
    const std::size_t end = header.find("};", begin);
    std::set<int> codes;
    if (begin == std::string::npos || end == std::string::npos) return codes;
    const std::string body = header.substr(begin, end - begin);
    // Only enumerators with an explicit "= number" are captured, with group 1 holding the
    // optionally negative value; for example, "TAVOLIX_X = -7" adds -7. The set drops repeated
    // values.
    const std::regex entry(R"(TAVOLIX_\w+\s*=\s*(-?\d+))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry);
         it != std::sregex_iterator(); ++it)
        codes.insert(std::stoi((*it)[1].str()));
    return codes;
}

}  // namespace

TEST(ResultTextTest, EveryEngineCodeAndEveryOwnCodeHasItsOwnText) {
    std::set<int> codes = engineCodes();
    // Keeps the test from passing with nothing to check when the header moved or the parse matched
    // nothing.
    ASSERT_GE(codes.size(), 30u) << "the engine header's codes were not found";
    // insert().second is false when an own code equals an engine code, so the collision is
    // reported. The own codes then stay in the set that is checked below.
    for (int own : {kSheetMissing, kInfoBandFailed, kInputMissing, kFolderWithoutVideo, kStopped,
                    kUnexpected, kSheetOfAnotherVideo, kInputChanged})
        EXPECT_TRUE(codes.insert(own).second) << own << " is also an engine code";
    // Collects each text, so that two codes sharing one text fail the insert below.
    std::set<std::string> texts;
    for (int code : codes) {
        EXPECT_TRUE(isKnownResult(code)) << code;
        const std::string text = resultText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(texts.insert(text).second)
            << "text shared by another code: " << code << " " << text;
    }
}

TEST(ResultTextTest, UnknownCodeIsNamedInItsText) {
    // -4242 is in neither set. Its text must contain the number so that an unknown code can still
    // be traced.
    EXPECT_FALSE(isKnownResult(-4242));
    EXPECT_NE(resultText(-4242).find("-4242"), std::string::npos);
    // Pins one engine code's text exactly, so the lookup cannot fall back to the generic text that
    // names the code.
    EXPECT_EQ(resultText(-2001), "동영상 파일을 열 수 없습니다");
}

namespace {

// Gives every store case the same settings path, which the expected sentences quote.
StoreFault fileFault(StoreFault::Kind kind) {
    StoreFault fault;
    fault.path = "/home/u/.config/Kadrello/settings.reg";
    fault.kind = kind;
    return fault;
}

// escape stays 0 for syntax faults that name no character.
StoreFault syntaxFault(int line, StoreFault::Syntax syntax, char escape = 0) {
    StoreFault fault = fileFault(StoreFault::Kind::Syntax);
    fault.line = line;
    fault.syntax = syntax;
    fault.escape = escape;
    return fault;
}

StoreFault notRegular(StoreFault::FileType type) {
    StoreFault fault = fileFault(StoreFault::Kind::NotRegular);
    fault.fileType = type;
    return fault;
}

}  // namespace

// The words for each result of the settings store: the registry's messages
// for keys and values, and for the file what was wrong and what becomes of it.
TEST(ResultTextTest, StoreResultsHaveTheirWords) {
    // 2000000 bytes is over the limit of 1048576 that the expected sentence names beside it.
    StoreFault tooLarge = fileFault(StoreFault::Kind::TooLarge);
    tooLarge.size = 2000000;
    StoreFault full = fileFault(StoreFault::Kind::System);
    // The expected text takes its wording from strerror, so it matches whatever the C library says
    // for ENOSPC.
    full.error = ENOSPC;
    // The path is in single quotes as the texts quote it. The Unreadable case drops the closing
    // quote to append the ".bad-" suffix inside the quotes.
    const std::string path = "'/home/u/.config/Kadrello/settings.reg'";
    const struct {
        StoreResult result;
        std::string text;
    } cases[] = {
        {{StoreStatus::Ok, "col", {}}, ""},
        {{StoreStatus::WrongType, "col", {}}, "Invalid data type for 'col'"},
        {{StoreStatus::CannotGet, "FileName", {}}, "Failed to get data for 'FileName'"},
        {{StoreStatus::CannotSet, "col", {}}, "Failed to set data for 'col'"},
        {{StoreStatus::CannotCreateKey, "Software\\\\Kadrello", {}},
         "Failed to create key Software\\\\Kadrello"},
        {{StoreStatus::Unreadable, "Software\\\\Kadrello",
          syntaxFault(3, StoreFault::Syntax::NoClosingQuote)},
         "설정 파일 " + path +
             "을(를) 읽을 수 없습니다 (3번째 줄: 닫는 따옴표가 없습니다). 모든 설정에 기본값을 "
             "씁니다. 이 파일은 지우지 않으며, 다음 저장 때 " +
             path.substr(0, path.size() - 1) +
             ".bad-<날짜>-<시각>'(으)로 이름을 바꾸어 보관합니다."},
        {{StoreStatus::Refused, "Software\\\\Kadrello", notRegular(StoreFault::FileType::Fifo)},
         "설정 파일 " + path +
             "을(를) 읽지 않았습니다 (일반 파일이 아닙니다 (FIFO)). 모든 설정에 기본값을 씁니다. "
             "이 파일은 그대로 두며, 그것이 그 자리에 있는 동안에는 설정을 저장하지 않습니다."},
        {{StoreStatus::NotReplaced, "Software\\\\Kadrello", tooLarge},
         "설정을 저장하지 않았습니다: " + path +
             "은(는) 파일이 너무 큽니다: 2000000바이트, 최대 1048576바이트. 이 파일은 그대로 "
             "둡니다; 옮기거나 지우면 다음 변경 때 저장합니다."},
        {{StoreStatus::SaveFailed, "Software\\\\Kadrello", full},
         "설정을 " + path + "에 저장하지 못했습니다 (" + std::strerror(ENOSPC) +
             "). 이전 설정 파일은 바뀌지 않았습니다."},
    };
    // Each result must give exactly its sentence; Ok gives the empty string.
    for (const auto &c : cases) EXPECT_EQ(storeResultText(c.result), c.text);
}

// What is at the store's place instead of a file, and why a line cannot be
// read, each in its own words.
TEST(ResultTextTest, StoreFaultsNameWhatIsThereAndTheLine) {
    const struct {
        StoreFault fault;
        const char *detail;
    } cases[] = {
        {notRegular(StoreFault::FileType::Device), "(일반 파일이 아닙니다 (장치 파일))"},
        {notRegular(StoreFault::FileType::Socket), "(일반 파일이 아닙니다 (소켓))"},
        {notRegular(StoreFault::FileType::Folder), "(일반 파일이 아닙니다 (폴더))"},
        {notRegular(StoreFault::FileType::Other), "(일반 파일이 아닙니다 (특수 파일))"},
        {syntaxFault(2, StoreFault::Syntax::UnknownEscape, 'q'),
         "(2번째 줄: 알 수 없는 이스케이프 '\\q'가 있습니다)"},
        {syntaxFault(1, StoreFault::Syntax::KeyNotClosed),
         "(1번째 줄: 키 줄이 ']'로 끝나지 않습니다)"},
        {syntaxFault(1, StoreFault::Syntax::EmptyKeyName), "(1번째 줄: 키 이름이 비어 있습니다)"},
        {syntaxFault(4, StoreFault::Syntax::UnknownLine), "(4번째 줄: 알아볼 수 없는 줄입니다)"},
        {syntaxFault(1, StoreFault::Syntax::ValueBeforeKey),
         "(1번째 줄: [키] 줄보다 값이 먼저 나옵니다)"},
        {syntaxFault(2, StoreFault::Syntax::NoEqualsSign),
         "(2번째 줄: 값 이름 뒤에 '='가 없습니다)"},
        {syntaxFault(2, StoreFault::Syntax::TextAfterQuote),
         "(2번째 줄: 닫는 따옴표 뒤에 다른 글자가 있습니다)"},
        {syntaxFault(2, StoreFault::Syntax::BadNumber),
         "(2번째 줄: dword 값은 16진수 1~8자리여야 합니다)"},
        {syntaxFault(2, StoreFault::Syntax::UnknownValueType),
         "(2번째 줄: 지원하지 않는 값 형식입니다 (dword:XXXXXXXX 또는 \"글\"))"},
    };
    for (const auto &c : cases) {
        // Only the detail part is searched for, so the sentence around it is covered by the
        // previous test alone.
        const std::string text = storeResultText({StoreStatus::Unreadable, "k", c.fault});
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
}

TEST(ResultTextTest, FileNameProblemsHaveTheirWords) {
    // An empty text means that the name has no problem.
    EXPECT_EQ(fileNameProblemText(fileNameProblem("sheet")), "");
    // A name of only whitespace counts as empty.
    EXPECT_EQ(fileNameProblemText(fileNameProblem(" \t")), "파일명이 비어 있습니다");
    EXPECT_EQ(fileNameProblemText(fileNameProblem("a/b")), "파일명에 / \\ 는 쓸 수 없습니다");
    // Both separators give the same text.
    EXPECT_EQ(fileNameProblemText(fileNameProblem("a\\b")), "파일명에 / \\ 는 쓸 수 없습니다");
    // Dots inside a name are plain characters; a leading one hides the sheet.
    EXPECT_EQ(fileNameProblemText(fileNameProblem("a..b")), "");
    // Any leading dot is refused, including "." and "..", while "a..b" above passes.
    for (const char *hidden : {".", "..", ".x", "..jpg"})
        EXPECT_EQ(fileNameProblemText(fileNameProblem(hidden)),
                  "파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 됩니다)")
            << hidden;
}
