/*
 * Turns the window's arguments into one action and a list of absolute paths, and builds the
 * version and help texts. parseWindowCommandLine walks the arguments once, noting flags, the first
 * unknown option and each path, then picks the action by precedence and clears whatever that
 * action does not use. absolutePath anchors relative names to the given working folder without
 * touching the file system.
 */
#include "app/CommandLine.h"

#include <string_view>

#ifndef KADRELLO_VERSION
// A build that defines no version still gets a version text.
#define KADRELLO_VERSION "0"
#endif
#ifndef KADRELLO_SELF_UPDATE
#define KADRELLO_SELF_UPDATE 0
#endif

namespace kadrello {

namespace {

// The path as seen from anywhere: another process (the running copy) reads
// it with a different working folder.
std::string absolutePath(std::string_view path, const std::string &workingFolder) {
    // An absolute path is returned untouched, "." and ".." parts included.
    if (!path.empty() && path.front() == '/') return std::string(path);
    // Leading "./" parts are stripped together with any slashes after them, so "././/a.mp4"
    // becomes "a.mp4" before it is joined to the folder.
    while (path.size() >= 2 && path.substr(0, 2) == "./") {
        path.remove_prefix(2);
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    }
    std::string absolute = workingFolder;
    if (absolute.empty() || absolute.back() != '/') absolute.push_back('/');
    // A bare "." names the working folder itself, without a trailing slash: "/home/u" gives
    // "/home/u", while the root "/" stays "/".
    if (path == ".")
        return absolute.size() > 1 ? absolute.substr(0, absolute.size() - 1) : absolute;
    return absolute.append(path);
}

}  // namespace

WindowCommandLine parseWindowCommandLine(const std::vector<std::string> &args,
                                         const std::string &workingFolder) {
    WindowCommandLine line;
    bool help = false, version = false, optionsEnded = false;
    for (const std::string &arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            help = true;
        } else if (!optionsEnded && arg == "--version") {
            version = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            // Only the first unknown option is reported; later ones are still scanned, so a --help
            // after them still wins.
            if (line.error.empty()) line.error = "알 수 없는 옵션입니다: " + arg;
        } else if (!arg.empty()) {
            line.paths.push_back(absolutePath(arg, workingFolder));
        }
    }
    // Help wins over version, and both win over a usage error, whatever their order on the line.
    if (help)
        line.action = WindowCommandLine::Action::Help;
    else if (version)
        line.action = WindowCommandLine::Action::Version;
    else if (!line.error.empty())
        line.action = WindowCommandLine::Action::UsageError;
    // Paths and error text are kept only for the action that uses them.
    if (line.action != WindowCommandLine::Action::Run) line.paths.clear();
    if (line.action != WindowCommandLine::Action::UsageError) line.error.clear();
    return line;
}

std::string windowVersionText() { return std::string("Kadrello ") + KADRELLO_VERSION; }

std::string windowUpdateText() {
    // With self-update off (the default 0), the help points to the package manager.
    return KADRELLO_SELF_UPDATE
               ? "업데이트: 시작할 때 새 릴리스가 있는지 확인하고, 제작자의 서명이 릴리스 전체에\n"
                 "맞을 때에만 적용합니다."
               : "업데이트는 패키지 관리자(apt 등)로 받습니다. 이 프로그램은 스스로 업데이트하지\n"
                 "않습니다.";
}

std::string windowHelpText() {
    return "사용법: Kadrello [옵션] [FILE|FOLDER]...\n"
           "동영상 파일의 스크린샷(콘택트 시트)을 만드는 창을 엽니다.\n"
           "\n"
           "주어진 파일과 폴더는 창에 끌어 넣은 것처럼 작업 목록에 추가됩니다: 파일은 종류에\n"
           "상관없이, 폴더는 하위 폴더까지 동영상 파일을 찾아 추가합니다. 카드렐로가 이미\n"
           "실행 중이면 파일과 폴더를 실행 중인 창에 넘겨주고 끝납니다.\n"
           "\n" +
           windowUpdateText() +
           "\n"
           "\n"
           "옵션:\n"
           "  -h, --help     이 도움말을 출력하고 끝냄\n"
           "  --version      버전을 출력하고 끝냄\n"
           "  --             이후의 인자는 모두 파일 또는 폴더로 봄\n";
}

}  // namespace kadrello
