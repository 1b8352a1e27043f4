#pragma once
// The window's command line: files and folders to take as if they were
// dropped on it (what a file manager's "Open with" passes), --version and
// --help. Qt's own options are taken out by QApplication before this reads.

#include <string>
#include <vector>

namespace kadrello {

struct WindowCommandLine {
    enum class Action {
        Run,         // open the window (with `paths`, maybe none)
        Version,     // print versionText() and end
        Help,        // print helpText() and end
        UsageError,  // print `error` and end with status 2
    };
    Action action = Action::Run;
    // The arguments as absolute paths, in their order, as native bytes. They
    // are not checked here: the drop passes over names that do not exist.
    std::vector<std::string> paths;
    std::string error;
};

// Reads `args` (without the program name). Before a "--" argument, --help
// (or -h) and --version win over everything else, and any other argument
// that starts with "-" is a usage error; after it every argument is a path.
// Relative paths are taken from `workingFolder`, an absolute path.
WindowCommandLine parseWindowCommandLine(const std::vector<std::string> &args,
                                         const std::string &workingFolder);

// "Kadrello <version>".
std::string windowVersionText();
// The usage text of --help, ending in a newline.
std::string windowHelpText();
// How this build of the window is updated: by its own check at start, or by
// the package manager (KADRELLO_SELF_UPDATE); part of the help.
std::string windowUpdateText();

}  // namespace kadrello
