// libtavolix.so exports one symbol: the function tavolix.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Exports, OnlyTheFunctionTavolix) {
    const std::string library = KADRELLO_BINARY_DIR "/engine/libtavolix.so";
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    // A machine without nm skips the test instead of failing it, but only after the library's
    // presence has been asserted.
    if (std::system("command -v nm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "nm (binutils) is not installed";
    }
    // -D reads the dynamic symbol table, and --defined-only drops the symbols the library imports;
    // 2>&1 keeps nm's errors in the output shown on failure.
    const std::string command = "nm -D --defined-only '" + library + "' 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ASSERT_EQ(::pclose(pipe), 0) << output;

    std::vector<std::string> symbols;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Each nm line is address, type letter, name; "T" marks a defined code symbol.
        fields >> address >> type >> name;
        symbols.push_back(type + " " + name);
    }
    // The whole list is compared, so any second exported symbol fails.
    EXPECT_EQ(symbols, std::vector<std::string>{"T tavolix"}) << output;
}

}  // namespace
