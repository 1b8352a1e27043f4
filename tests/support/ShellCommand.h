#pragma once
// Running a command line with /bin/sh from a test, and quoting its words.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace kadrello::test {

struct Ran {
    int status = -1;
    std::string out;  // standard output and error
};

// Runs `command` with /bin/sh, its standard error joined to its output.
inline Ran runShell(const std::string &command) {
    Ran ran;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        ran.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return ran;
}

// `text` as one word of a shell command line.
inline std::string shellQuoted(const std::string &text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace kadrello::test
