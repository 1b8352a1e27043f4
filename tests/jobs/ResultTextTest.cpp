#include "jobs/ResultText.h"

#include <gtest/gtest.h>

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
    std::ifstream in(std::string(KADRELLO_SOURCE_DIR) + "/engine/tavolix.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const std::size_t begin = header.find("enum TavolixResult");
    const std::size_t end = header.find("};", begin);
    std::set<int> codes;
    if (begin == std::string::npos || end == std::string::npos) return codes;
    const std::string body = header.substr(begin, end - begin);
    const std::regex entry(R"(TAVOLIX_\w+\s*=\s*(-?\d+))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry);
         it != std::sregex_iterator(); ++it)
        codes.insert(std::stoi((*it)[1].str()));
    return codes;
}

}  // namespace

TEST(ResultTextTest, EveryEngineCodeAndEveryOwnCodeHasItsOwnText) {
    std::set<int> codes = engineCodes();
    ASSERT_GE(codes.size(), 30u) << "the engine header's codes were not found";
    for (int own : {kSheetMissing, kInfoBandFailed, kInputMissing, kFolderWithoutVideo, kStopped,
                    kUnexpected})
        EXPECT_TRUE(codes.insert(own).second) << own << " is also an engine code";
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
    EXPECT_FALSE(isKnownResult(-4242));
    EXPECT_NE(resultText(-4242).find("-4242"), std::string::npos);
    EXPECT_EQ(resultText(-2001), "동영상 파일을 열 수 없습니다");
}
