// What the build installs and packs: the tree of `cmake --install` with
// DESTDIR and a prefix, a program built against the installed library, the
// Debian packages (their files, fields, hardening, lintian), the desktop entry
// and how file managers offer it, the icons, the manual pages and the
// completion.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ShellCommand.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using kadrello::test::TempDir;

namespace {

const std::string kBuild = KADRELLO_BINARY_DIR;
const std::string kSource = KADRELLO_SOURCE_DIR;
constexpr bool kWindowBuilt = KADRELLO_WINDOW_BUILT != 0;
const std::vector<int> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};
// The window's AppStream component, named after its id.
const std::string kMetainfo = "io.github.kadrello.kadrello.metainfo.xml";

using kadrello::test::Ran;
// Runs a command with /bin/sh, its standard error joined to its output.
const auto run = kadrello::test::runShell;
const auto quoted = kadrello::test::shellQuoted;

bool haveTool(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Every tool asked for comes with `make deps` (scripts/debian-packages.txt).
#define REQUIRE_TOOL(name) \
    ASSERT_TRUE(haveTool(name)) << name << " is not installed (make deps installs it)"

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file and link below `root`, as paths relative to it.
std::set<std::string> filesBelow(const fs::path &root) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        if (!it->is_directory() || it->is_symlink())
            files.insert(it->path().lexically_relative(root).string());
    return files;
}

// What an install under `prefix` (relative, no leading slash) holds.
std::set<std::string> expectedFiles(const std::string &prefix) {
    const std::string p = prefix + "/";
    const std::string lib = p + KADRELLO_INSTALL_LIBDIR + "/";
    std::set<std::string> files{
        p + "bin/kadrello-cli",
        lib + "libtavolix.so",
        lib + "libtavolix.so.0",
        lib + "libtavolix.so." + KADRELLO_VERSION,
        lib + "pkgconfig/tavolix.pc",
        p + "include/tavolix.h",
        p + "share/man/man1/kadrello-cli.1.gz",
        p + "share/bash-completion/completions/kadrello-cli",
        // The operators' documentation and the job examples.
        p + "share/doc/kadrello-cli/README.md",
        p + "share/doc/kadrello-cli/examples/README.md",
        p + "share/doc/kadrello-cli/examples/slurm-array.sh",
        p + "share/doc/kadrello-cli/examples/parallel.sh",
        p + "share/doc/kadrello-cli/examples/indexed-job.yaml",
    };
    if (kWindowBuilt) {
        files.insert(p + "bin/Kadrello");
        files.insert(p + "share/man/man1/Kadrello.1.gz");
        files.insert(p + "share/applications/kadrello.desktop");
        files.insert(p + "share/metainfo/" + kMetainfo);
        files.insert(p + "share/icons/hicolor/scalable/apps/kadrello.svg");
        for (int size : kIconSizes)
            files.insert(p + "share/icons/hicolor/" + std::to_string(size) + "x" +
                         std::to_string(size) + "/apps/kadrello.png");
    }
    return files;
}

std::string joined(const std::set<std::string> &items) {
    std::string text;
    for (const auto &item : items) text += "  " + item + "\n";
    return text;
}

// The option names of kadrello-cli --help ("-o", "--output", ...).
std::vector<std::string> cliOptions() {
    const Ran help = run(quoted(KADRELLO_CLI_PATH) + " --help");
    std::vector<std::string> options;
    const std::regex line(R"(^\s+(-\S+))");
    std::istringstream lines(help.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        std::istringstream names(m[1].str());
        for (std::string name; std::getline(names, name, ',');) options.push_back(name);
    }
    return options;
}

// The key=value lines of the desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry() {
    std::map<std::string, std::string> keys;
    std::istringstream lines(readFile(kSource + "/data/kadrello.desktop"));
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') inGroup = line == "[Desktop Entry]";
        const std::size_t eq = line.find('=');
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::set<std::string> splitList(const std::string &text, char separator = ';') {
    std::set<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) items.insert(item);
    return items;
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string &path) {
    const std::string d = readFile(path);
    if (d.size() < 24 || d.compare(1, 3, "PNG") != 0 || d.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(d[at]) << 24) |
               (static_cast<unsigned char>(d[at + 1]) << 16) |
               (static_cast<unsigned char>(d[at + 2]) << 8) | static_cast<unsigned char>(d[at + 3]);
    };
    return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

}  // namespace

// ------------------------------------------------------------ make install

TEST(InstallTree, DestdirAndPrefixPlaceEveryFileAndNothingElse) {
    TempDir stage;
    const std::string prefix = "/opt/kadrello-test";
    const Ran install = run("DESTDIR=" + quoted(stage.path()) + " " + quoted(KADRELLO_CMAKE) +
                            " --install " + quoted(kBuild) + " --prefix " + prefix);
    ASSERT_EQ(install.status, 0) << install.out;
    const std::set<std::string> expected = expectedFiles(prefix.substr(1));
    const std::set<std::string> found = filesBelow(stage.path());
    EXPECT_EQ(found, expected) << "installed:\n"
                               << joined(found) << "expected:\n"
                               << joined(expected);

    // The pkg-config file names the prefix of the install, not the build's.
    const std::string root = stage.path() + prefix;
    const std::string pc = readFile(root + "/" + KADRELLO_INSTALL_LIBDIR + "/pkgconfig/tavolix.pc");
    EXPECT_NE(pc.find("prefix=" + prefix + "\n"), std::string::npos) << pc;
    EXPECT_NE(pc.find(std::string("Version: ") + KADRELLO_VERSION), std::string::npos) << pc;
    // The programs name their versions; they find the library beside them
    // when the build gave them a search path, else through LD_LIBRARY_PATH.
    const std::string libraryPath = root + "/" + KADRELLO_INSTALL_LIBDIR;
    const std::string env = KADRELLO_HAS_INSTALL_RPATH
                                ? "env -u LD_LIBRARY_PATH "
                                : "env LD_LIBRARY_PATH=" + quoted(libraryPath) + " ";
    const Ran cli = run(env + quoted(root + "/bin/kadrello-cli") + " --version");
    EXPECT_EQ(cli.status, 0) << cli.out;
    EXPECT_EQ(cli.out, std::string("kadrello-cli ") + KADRELLO_VERSION + "\n");
    if (kWindowBuilt) {
        const Ran window = run(env + quoted(root + "/bin/Kadrello") + " --version");
        EXPECT_EQ(window.status, 0) << window.out;
        EXPECT_EQ(window.out, std::string("Kadrello ") + KADRELLO_VERSION + "\n");
    }
}

namespace {

// Builds a C program against the engine installed under `prefix` below
// `root` (found through its pkg-config file) and calls it.
void probeTheLibrary(const std::string &root, const std::string &prefix) {
    REQUIRE_TOOL("pkg-config");
    REQUIRE_TOOL("cc");
    const std::string libraryPath = root + prefix + "/" + KADRELLO_INSTALL_LIBDIR;
    const std::string pkgConfig = "env PKG_CONFIG_SYSROOT_DIR=" + quoted(root) +
                                  " PKG_CONFIG_LIBDIR=" + quoted(libraryPath + "/pkgconfig") +
                                  " pkg-config";
    const Ran flags = run(pkgConfig + " --cflags --libs tavolix");
    ASSERT_EQ(flags.status, 0) << flags.out;
    EXPECT_NE(flags.out.find("-ltavolix"), std::string::npos) << flags.out;

    TempDir scratch;
    const std::string source = scratch.touch(
        "probe.c",
        "#include <stdio.h>\n"
        "#include <tavolix.h>\n"
        "int main(void) {\n"
        "    int32_t r = tavolix(320, 2, 80, 0, 0, 2, 2, 30, 90, 2, 0,\n"
        "        \"FFFFFF\", \"808080\", \"gulim.ttc\", 9, 1, \"000000\", NULL, \"x\");\n"
        "    printf(\"%d\\n\", (int)r);\n"
        "    return r == TAVOLIX_E_NO_OUTPUT_PATH ? 0 : 1;\n"
        "}\n");
    const std::string probe = scratch.path() + "/probe";
    std::string cflags = flags.out;
    while (!cflags.empty() && (cflags.back() == '\n' || cflags.back() == ' ')) cflags.pop_back();
    const Ran compile = run("cc -std=c99 -Wall -Werror " + std::string(KADRELLO_PROBE_FLAGS) +
                            " -o " + quoted(probe) + " " + quoted(source) + " " + cflags);
    ASSERT_EQ(compile.status, 0) << compile.out;
    const Ran called = run("env LD_LIBRARY_PATH=" + quoted(libraryPath) + " " + quoted(probe));
    EXPECT_EQ(called.status, 0) << called.out;
    EXPECT_EQ(called.out, "-1099\n");
}

}  // namespace

// A C program finds the installed header and library through pkg-config.
TEST(InstallTree, CProgramBuildsAgainstTheInstalledLibrary) {
    TempDir stage;
    const std::string prefix = "/usr";
    ASSERT_EQ(run("DESTDIR=" + quoted(stage.path()) + " " + quoted(KADRELLO_CMAKE) + " --install " +
                  quoted(kBuild) + " --prefix " + prefix)
                  .status,
              0);
    probeTheLibrary(stage.path(), prefix);
}

// ------------------------------------------------------------ make deb

namespace {

// The window's package only where the build has the window.
const std::vector<std::string> kPackageNames = [] {
    std::vector<std::string> names{"kadrello-cli", "libtavolix0", "libtavolix-dev"};
    if (kWindowBuilt) names.push_back("kadrello");
    return names;
}();
// Those that carry code, each with its -dbgsym package.
const std::vector<std::string> kCodePackageNames = [] {
    std::vector<std::string> names{"kadrello-cli", "libtavolix0"};
    if (kWindowBuilt) names.push_back("kadrello");
    return names;
}();

// The packages of `make deb`, made from this build tree by cmake/make-debs.sh.
// Every test here runs as a process of its own, some at the same time: the
// first one makes the packages under a lock, the others find them made, and
// they are made again only when something packed is newer than they are.
struct Packages {
    std::string dir;
    std::string arch;
    std::string maintainer;
    std::string error;  // what went wrong making them; empty when made

    std::string deb(const std::string &name) const {
        return dir + "/" + name + "_" + KADRELLO_VERSION + "_" + arch + ".deb";
    }
};

const Packages &packages() {
    static const Packages made = [] {
        Packages p;
        Ran arch = run("dpkg --print-architecture");
        if (arch.status != 0) {
            p.error = "dpkg --print-architecture: " + arch.out;
            return p;
        }
        p.arch = arch.out.substr(0, arch.out.find('\n'));
        // The maintainer the build was configured with; where the person
        // building has given none (no DEBEMAIL, no git identity), `make deb`
        // refuses and the test names one of its own.
        const std::string settings = readFile(kBuild + "/debian/settings.sh");
        std::smatch m;
        if (std::regex_search(settings, m, std::regex("maintainer='([^']*)'")))
            p.maintainer = m[1].str();
        if (p.maintainer.empty()) p.maintainer = "Kadrello test build <packages@kadrello.invalid>";
        const std::string maintainer = p.maintainer;
        const std::string dir = kBuild + "/test-packages";
        p.dir = dir;
        const std::string inputs =
            quoted(kBuild + "/engine") + " " + quoted(kBuild + "/cli") + " " +
            quoted(kBuild + "/app") + " " + quoted(kBuild + "/data") + " " +
            quoted(kBuild + "/debian") + " " + quoted(kSource + "/data") + " " +
            quoted(kSource + "/docs/cluster") + " " + quoted(kSource + "/README.md") + " " +
            quoted(kSource + "/cmake/make-debs.sh");
        const std::string script =
            "set -e; d=" + quoted(dir) + "; if [ ! -f \"$d/made\" ] || [ -n \"$(find " + inputs +
            " -newer \"$d/made\" -type f ! -path '*/work.*' -print -quit)\" ]; then"
            " rm -rf \"$d\"; KADRELLO_PACKAGE_MAINTAINER=" +
            quoted(maintainer) + " " + quoted(kSource + "/cmake/make-debs.sh") + " " +
            quoted(kBuild) + " \"$d\" > /dev/null; touch \"$d/made\"; fi";
        const Ran making =
            run("flock " + quoted(kBuild + "/test-packages.lock") + " sh -c " + quoted(script));
        if (making.status != 0) p.error = making.out;
        return p;
    }();
    return made;
}

// A build whose window updates itself is one packages are not made from
// (cmake/make-debs.sh refuses it, see TheWindowLeavesUpdatesToThePackageManager).
#define REQUIRE_PACKAGES()                                                              \
    if (KADRELLO_SELF_UPDATE && kWindowBuilt)                                           \
        GTEST_SKIP() << "this build's window updates itself: packages are made from a " \
                        "build configured with -DKADRELLO_SELF_UPDATE=OFF (make deb)";  \
    REQUIRE_TOOL("dpkg-deb");                                                           \
    REQUIRE_TOOL("dpkg-shlibdeps");                                                     \
    REQUIRE_TOOL("flock");                                                              \
    const Packages &debs = packages();                                                  \
    ASSERT_EQ(debs.error, "") << "cmake/make-debs.sh failed"

// The paths (relative, no leading "./") that package file `deb` holds; links
// with their targets removed. Folders are left out.
std::set<std::string> packedFiles(const std::string &deb) {
    const Ran listing = run("dpkg-deb -c " + quoted(deb));
    EXPECT_EQ(listing.status, 0) << listing.out;
    std::set<std::string> files;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == 'd') continue;
        const std::size_t at = line.find(" ./");
        if (at == std::string::npos) continue;
        std::string path = line.substr(at + 3);
        if (const std::size_t arrow = path.find(" -> "); arrow != std::string::npos)
            path.resize(arrow);
        files.insert(path);
    }
    return files;
}

std::string controlField(const std::string &deb, const std::string &name) {
    Ran f = run("dpkg-deb -f " + quoted(deb) + " " + name);
    while (!f.out.empty() && f.out.back() == '\n') f.out.pop_back();
    return f.out;
}

// The package names of a Depends field ("a (>= 1), b | c" gives a, b, c).
std::set<std::string> dependedOn(const std::string &depends) {
    std::set<std::string> names;
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream alternatives(entry);
        for (std::string alt; std::getline(alternatives, alt, '|');) {
            const std::size_t start = alt.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            const std::size_t end = alt.find_first_of(" (", start);
            names.insert(alt.substr(start, end - start));
        }
    }
    return names;
}

// Which package a file of the install under /usr belongs in.
std::string packageOf(const std::string &path) {
    const std::string lib = std::string("usr/") + KADRELLO_INSTALL_LIBDIR + "/";
    if (path.rfind(lib + "libtavolix.so.", 0) == 0) return "libtavolix0";
    if (path == lib + "libtavolix.so" || path == lib + "pkgconfig/tavolix.pc" ||
        path == "usr/include/tavolix.h")
        return "libtavolix-dev";
    if (path == "usr/bin/kadrello-cli" || path == "usr/share/man/man1/kadrello-cli.1.gz" ||
        path == "usr/share/bash-completion/completions/kadrello-cli" ||
        path.rfind("usr/share/doc/kadrello-cli/", 0) == 0)
        return "kadrello-cli";
    return "kadrello";
}

// The name a file of the install has in its package: documentation in
// Markdown is compressed, as Debian keeps it.
std::string packedName(const std::string &path) {
    const bool markdown = path.size() > 3 && path.compare(path.size() - 3, 3, ".md") == 0;
    return markdown && path.rfind("usr/share/doc/", 0) == 0 ? path + ".gz" : path;
}

// Unpacks the packages `names` into `root`.
void unpack(const Packages &debs, const std::vector<std::string> &names, const std::string &root) {
    for (const std::string &name : names) {
        const Ran x = run("dpkg-deb -x " + quoted(debs.deb(name)) + " " + quoted(root));
        ASSERT_EQ(x.status, 0) << x.out;
    }
}

}  // namespace

// The install under /usr, split: the command-line tool with its data and
// the operators' documentation, the window with its own, the run-time
// library, and what builds against it; each with its copyright and changelog.
TEST(DebianPackages, SplitTheInstallIntoProgramsLibraryAndDevelopmentFiles) {
    REQUIRE_PACKAGES();
    std::map<std::string, std::set<std::string>> expected;
    for (const std::string &path : expectedFiles("usr"))
        expected[packageOf(path)].insert(packedName(path));
    for (const std::string &name : kPackageNames) {
        expected[name].insert("usr/share/doc/" + name + "/copyright");
        expected[name].insert("usr/share/doc/" + name + "/changelog.gz");
        const std::set<std::string> found = packedFiles(debs.deb(name));
        EXPECT_EQ(found, expected[name]) << name << " holds:\n"
                                         << joined(found) << "expected:\n"
                                         << joined(expected[name]);
    }
    // The copyright names the license of the tree.
    TempDir root;
    unpack(debs, {"libtavolix0"}, root.path());
    const std::string copyright = readFile(root.path() + "/usr/share/doc/libtavolix0/copyright");
    EXPECT_EQ(copyright.rfind(
                  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", 0),
              0u);
    EXPECT_NE(copyright.find("License: GPL-2+"), std::string::npos);
    EXPECT_NE(readFile(kSource + "/LICENSE")
                  .find("GNU GENERAL PUBLIC LICENSE\n                       Version 2"),
              std::string::npos);
}

TEST(DebianPackages, FieldsAndDependencies) {
    REQUIRE_PACKAGES();
    // The maintainer is the one the packages were made for, in the control
    // files and in the changelog's signature.
    const std::string &maintainer = debs.maintainer;
    for (const std::string &name : kPackageNames) {
        const std::string deb = debs.deb(name);
        EXPECT_EQ(controlField(deb, "Package"), name);
        EXPECT_EQ(controlField(deb, "Source"), "kadrello");
        EXPECT_EQ(controlField(deb, "Version"), KADRELLO_VERSION);
        EXPECT_EQ(controlField(deb, "Architecture"), debs.arch);
        EXPECT_EQ(controlField(deb, "Maintainer"), maintainer) << name;
    }
    TempDir root;
    unpack(debs, {"kadrello-cli"}, root.path());
    const Ran changelog =
        run("gzip -dc " + quoted(root.path() + "/usr/share/doc/kadrello-cli/changelog.gz"));
    EXPECT_EQ(changelog.out.rfind(std::string("kadrello (") + KADRELLO_VERSION + ") ", 0), 0u)
        << changelog.out;
    EXPECT_NE(changelog.out.find("\n -- " + maintainer + "  "), std::string::npos) << changelog.out;

    // The programs: the libraries they link (found by dpkg-shlibdeps, the
    // engine through its symbols file) and what they load at run time. The
    // command-line tool needs no Qt (DebianPackages.HeadlessPackagePullsNoQt);
    // the window brings it along.
    const std::string cliDepends = controlField(debs.deb("kadrello-cli"), "Depends");
    const std::set<std::string> cli = dependedOn(cliDepends);
    for (const char *name :
         {"libtavolix0", "fonts-nanum", "libmediainfo0v5", "libc6", "libstdc++6"})
        EXPECT_TRUE(cli.count(name)) << name << " missing from Depends: " << cliDepends;
    EXPECT_NE(cliDepends.find(std::string("libtavolix0 (>= ") + KADRELLO_VERSION + ")"),
              std::string::npos)
        << cliDepends;
    EXPECT_EQ(controlField(debs.deb("kadrello-cli"), "Recommends"), "");
    if (kWindowBuilt) {
        const std::string depends = controlField(debs.deb("kadrello"), "Depends");
        const std::set<std::string> window = dependedOn(depends);
        for (const char *name :
             {"libtavolix0", "fonts-nanum", "qt6-translations-l10n", "libmediainfo0v5",
              "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6"})
            EXPECT_TRUE(window.count(name)) << name << " missing from Depends: " << depends;
        EXPECT_NE(depends.find(std::string("kadrello-cli (= ") + KADRELLO_VERSION + ")"),
                  std::string::npos)
            << depends;
        EXPECT_EQ(controlField(debs.deb("kadrello"), "Recommends"), "xdg-utils");
        // The packaged window leaves updates to the package manager: nothing
        // of the update check (HTTP, signatures) is linked or depended on.
        for (const char *updateLibrary : {"libcurl3-gnutls", "libcurl4", "libsodium23"})
            EXPECT_FALSE(window.count(updateLibrary))
                << updateLibrary << " in Depends: " << depends;
    }

    // The library: FFmpeg, libgd, libjpeg, fontconfig; no Qt.
    const std::string libraryDepends = controlField(debs.deb("libtavolix0"), "Depends");
    const std::set<std::string> library = dependedOn(libraryDepends);
    for (const char *stem : {"libavformat", "libavcodec", "libavutil", "libswscale", "libgd"}) {
        const std::regex numbered(std::string(stem) + "[0-9]+");
        bool found = false;
        for (const std::string &p : library) found = found || std::regex_match(p, numbered);
        EXPECT_TRUE(found) << stem << "N missing from Depends: " << libraryDepends;
    }
    EXPECT_TRUE(library.count("libfontconfig1")) << libraryDepends;
    for (const std::string &p : library) EXPECT_EQ(p.find("qt6"), std::string::npos) << p;
    EXPECT_EQ(controlField(debs.deb("libtavolix0"), "Multi-Arch"), "same");

    EXPECT_EQ(controlField(debs.deb("libtavolix-dev"), "Depends"),
              std::string("libtavolix0 (= ") + KADRELLO_VERSION + ")");
    EXPECT_EQ(controlField(debs.deb("libtavolix-dev"), "Section"), "libdevel");
}

// ldconfig runs through dpkg's trigger, no package has maintainer scripts,
// and the symbols file lists exactly what the library exports.
TEST(DebianPackages, LibraryHasSymbolsFileAndLdconfigTrigger) {
    REQUIRE_PACKAGES();
    REQUIRE_TOOL("nm");
    for (const std::string &name : kPackageNames) {
        const Ran info = run("dpkg-deb -I " + quoted(debs.deb(name)));
        for (const char *script : {"preinst", "postinst", "prerm", "postrm"})
            EXPECT_EQ(info.out.find(std::string(" ") + script), std::string::npos)
                << name << " has a " << script << ":\n"
                << info.out;
    }
    TempDir control;
    const Ran e = run("dpkg-deb -e " + quoted(debs.deb("libtavolix0")) + " " +
                      quoted(control.path() + "/DEBIAN"));
    ASSERT_EQ(e.status, 0) << e.out;
    EXPECT_EQ(readFile(control.path() + "/DEBIAN/triggers"), "activate-noawait ldconfig\n");
    EXPECT_EQ(readFile(control.path() + "/DEBIAN/shlibs"),
              std::string("libtavolix 0 libtavolix0 (>= ") + KADRELLO_VERSION + ")\n");

    const std::string symbols = readFile(control.path() + "/DEBIAN/symbols");
    std::istringstream lines(symbols);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header, "libtavolix.so.0 libtavolix0 #MINVER#");
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("* ", 0) == 0) continue;  // meta-information
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"( (\S+)@Base \S+)"))) << line;
        listed.insert(m[1].str());
    }
    TempDir root;
    unpack(debs, {"libtavolix0"}, root.path());
    const Ran nm = run("nm -D --defined-only --format=posix " +
                       quoted(root.path() + "/usr/" + KADRELLO_INSTALL_LIBDIR + "/libtavolix.so." +
                              KADRELLO_VERSION));
    ASSERT_EQ(nm.status, 0) << nm.out;
    std::set<std::string> exported;
    std::istringstream names(nm.out);
    for (std::string line; std::getline(names, line);)
        exported.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(listed, exported) << symbols << nm.out;
}

// Programs and library are built with Debian's hardening, stripped, and their
// debugging information is in the -dbgsym packages under their build IDs.
TEST(DebianPackages, CodeIsHardenedAndStrippedWithDebugInformationApart) {
    REQUIRE_PACKAGES();
    REQUIRE_TOOL("readelf");
    TempDir root;
    unpack(debs, kCodePackageNames, root.path());
    std::set<std::string> debugFiles;
    for (const std::string &name : kCodePackageNames)
        for (const std::string &path : packedFiles(debs.deb(name + "-dbgsym")))
            debugFiles.insert(path);

    std::vector<std::string> code{
        "usr/bin/kadrello-cli",
        std::string("usr/") + KADRELLO_INSTALL_LIBDIR + "/libtavolix.so." + KADRELLO_VERSION};
    if (kWindowBuilt) code.push_back("usr/bin/Kadrello");
    for (const std::string &file : code) {
        const std::string path = quoted(root.path() + "/" + file);
        const Ran dynamic = run("readelf -dW " + path);
        EXPECT_TRUE(std::regex_search(dynamic.out, std::regex(R"(\(FLAGS\).*BIND_NOW|Flags: NOW)")))
            << file << " is not linked with -z now:\n"
            << dynamic.out;
        EXPECT_NE(run("readelf -lW " + path).out.find("GNU_RELRO"), std::string::npos) << file;
        // Canaries and checked functions as an optimised build without
        // sanitizers has them (the sanitizers guard the stack themselves).
        const std::string symbols = run("readelf --dyn-syms -W " + path).out;
        if (KADRELLO_RELEASE_HARDENING) {
            EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << file;
            EXPECT_TRUE(std::regex_search(symbols, std::regex(R"(__\w+_chk\b)")))
                << file << " calls no checked function (_FORTIFY_SOURCE)";
        }
        const std::string sections = run("readelf -SW " + path).out;
        EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << file << " is not stripped";
        EXPECT_EQ(sections.find(".symtab"), std::string::npos) << file << " is not stripped";

        std::smatch m;
        const std::string notes = run("readelf -n " + path).out;
        ASSERT_TRUE(
            std::regex_search(notes, m, std::regex(R"(Build ID: ([0-9a-f]{2})([0-9a-f]+))")))
            << notes;
        const std::string debug =
            "usr/lib/debug/.build-id/" + m[1].str() + "/" + m[2].str() + ".debug";
        EXPECT_TRUE(debugFiles.count(debug)) << file << ": no " << debug;
    }
}

// A package's files are the package manager's to replace: the packaged
// window has no update check of its own (neither libcurl nor libsodium is
// linked) and says where updates come from, and cmake/make-debs.sh refuses a
// build whose window would update itself.
TEST(DebianPackages, TheWindowLeavesUpdatesToThePackageManager) {
    REQUIRE_PACKAGES();
    REQUIRE_TOOL("readelf");
    if (!kWindowBuilt) GTEST_SKIP() << "the window is not built";
    TempDir root;
    unpack(debs, {"kadrello"}, root.path());
    const std::string window = root.path() + "/usr/bin/Kadrello";
    const Ran dynamic = run("readelf -dW " + quoted(window));
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos) << dynamic.out;
    for (const char *library : {"libcurl", "libsodium"})
        EXPECT_EQ(dynamic.out.find(std::string("[") + library), std::string::npos)
            << "Kadrello links " << library << ":\n"
            << dynamic.out;
    const Ran help = run(quoted(KADRELLO_WINDOW_PATH) + " --help");
    EXPECT_NE(help.out.find("업데이트는 패키지 관리자(apt 등)로 받습니다"), std::string::npos)
        << help.out;

    TempDir updating;
    const std::string settings = readFile(kBuild + "/debian/settings.sh");
    ASSERT_NE(settings.find("self_update=0"), std::string::npos) << settings;
    fs::create_directories(updating.path() + "/debian");
    std::ofstream(updating.path() + "/debian/settings.sh")
        << std::regex_replace(settings, std::regex("self_update=0"), "self_update=1");
    const Ran refused = run(quoted(kSource + "/cmake/make-debs.sh") + " " +
                            quoted(updating.path()) + " " + quoted(updating.path() + "/out"));
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("-DKADRELLO_SELF_UPDATE=OFF"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(updating.path() + "/out/kadrello_" + std::string(KADRELLO_VERSION) +
                            "_" + debs.arch + ".deb"));
}

TEST(DebianPackages, LintianFindsNoErrorOrWarning) {
    REQUIRE_PACKAGES();
    if (!haveTool("lintian")) {
        // make deps installs lintian; only where the package archive has none
        // is there nothing to run.
        const Ran candidate = run("apt-cache policy lintian");
        ASSERT_TRUE(candidate.status != 0 ||
                    candidate.out.find("Candidate: (none)") != std::string::npos ||
                    candidate.out.empty())
            << "lintian is not installed (make deps installs it)";
        GTEST_SKIP() << "lintian cannot be installed here";
    }
    std::string files;
    for (const std::string &name : kPackageNames) files += " " + quoted(debs.deb(name));
    for (const std::string &name : kCodePackageNames)
        files += " " + quoted(debs.deb(name + "-dbgsym"));
    // Pedantic and informational findings are shown, not failed on.
    const Ran lint =
        run("lintian --fail-on error,warning --pedantic --display-info "
            "--tag-display-limit 0" +
            files);
    EXPECT_EQ(lint.status, 0) << lint.out;
    EXPECT_EQ(std::regex_search(lint.out, std::regex("^[EW]: ", std::regex::multiline)), false)
        << lint.out;
}

namespace {

// What `appstreamcli validate --pedantic` finds in `file`: "" when it finds
// nothing at all, not even a pedantic note; otherwise its report. The
// screenshots' addresses are not fetched (--no-net): tests run offline.
std::string appstreamFindings(const std::string &file) {
    const Ran check = run("appstreamcli validate --pedantic --no-net " + quoted(file));
    if (check.status == 0 && check.out == "\u2714 Validation was successful.\n") return "";
    return "status " + std::to_string(check.status) + ":\n" + check.out;
}

// The texts of every <tag ...>text</tag> of an XML text, attributes kept
// apart: (attributes, text) in document order.
std::vector<std::pair<std::string, std::string>> elements(const std::string &xml,
                                                          const std::string &tag) {
    std::vector<std::pair<std::string, std::string>> found;
    const std::regex element("<" + tag + R"((\s[^>]*)?>([^<]*)</)" + tag + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element);
         it != std::sregex_iterator(); ++it)
        found.emplace_back((*it)[1].str(), (*it)[2].str());
    return found;
}

bool isQt(const std::string &package) { return package.find("qt") != std::string::npos; }

// The packages `apt-get install` of the package files `files` would install
// on a root where nothing is installed yet: apt's own solver over this
// machine's package index, with an empty list of installed packages.
struct CleanRootInstall {
    int status = 0;
    std::set<std::string> installed;
    std::string out;
};

CleanRootInstall simulateOnCleanRoot(const std::vector<std::string> &files) {
    TempDir state;
    const std::string status = state.touch("status", "");
    // No lock, and no cache file written: the machine's own apt is left as
    // it was.
    std::string command =
        "apt-get --simulate --no-install-recommends -o Debug::NoLocking=true"
        " -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Dir::State::status=" +
        quoted(status) + " install";
    for (const std::string &file : files) command += " " + quoted(file);
    const Ran simulated = run(command);
    CleanRootInstall result{simulated.status, {}, simulated.out};
    const std::regex inst(R"(^Inst (\S+) )");
    std::istringstream lines(simulated.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, inst)) result.installed.insert(m[1].str());
    }
    return result;
}

}  // namespace

// The window's package carries its AppStream component where software
// centres look for it, valid as installed, naming a desktop entry of the
// same package.
TEST(DebianPackages, WindowPackageCarriesItsAppstreamComponent) {
    REQUIRE_PACKAGES();
    if (!kWindowBuilt) GTEST_SKIP() << "the window is not built";
    REQUIRE_TOOL("appstreamcli");
    TempDir root;
    unpack(debs, {"kadrello"}, root.path());
    const std::string installed = root.path() + "/usr/share/metainfo/" + kMetainfo;
    ASSERT_TRUE(fs::is_regular_file(installed));
    EXPECT_EQ(appstreamFindings(installed), "");
    const auto launchables = elements(readFile(installed), "launchable");
    ASSERT_EQ(launchables.size(), 1u);
    EXPECT_EQ(launchables[0].first, R"( type="desktop-id")");
    EXPECT_TRUE(
        fs::is_regular_file(root.path() + "/usr/share/applications/" + launchables[0].second))
        << launchables[0].second;
}

// ------------------------------------------------------------ AppStream

// The component as written: valid to the last pedantic note, its id the
// file's name, name and summary in Korean and English, a release entry for
// this version, and screenshots that are the project's own pictures.
TEST(Appstream, ComponentIsValidAndCurrent) {
    REQUIRE_TOOL("appstreamcli");
    const std::string file = kSource + "/data/" + kMetainfo;
    EXPECT_EQ(appstreamFindings(file), "");
    const std::string xml = readFile(file);

    const auto ids = elements(xml, "id");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].second + ".metainfo.xml", kMetainfo);
    for (const char *tag : {"name", "summary"}) {
        std::set<std::string> languages;
        for (const auto &[attributes, text] : elements(xml, tag))
            if (!text.empty()) languages.insert(attributes);
        EXPECT_EQ(languages, (std::set<std::string>{"", R"( xml:lang="ko")"})) << tag;
    }
    EXPECT_EQ(elements(xml, "name")[1].second, desktopEntry()["Name[ko]"]);
    EXPECT_NE(xml.find(R"(<content_rating type="oars-1.1")"), std::string::npos);

    // Each version gets its entry before it is released.
    const std::regex release(R"re(<release version="([^"]+)" date="\d{4}-\d{2}-\d{2}")re");
    std::smatch newest;
    ASSERT_TRUE(std::regex_search(xml, newest, release)) << "no release";
    EXPECT_EQ(newest[1].str(), KADRELLO_VERSION);

    // Every screenshot is a picture of the repository (docs/screenshot.png,
    // which scripts/screenshot.sh takes, and a sheet), at its path below the
    // homepage.
    const auto homepages = elements(xml, "url");
    ASSERT_EQ(homepages.size(), 1u);
    const std::string homepage = homepages[0].second;
    ASSERT_EQ(homepage.rfind("https://", 0), 0u) << homepage;
    const auto images = elements(xml, "image");
    ASSERT_FALSE(images.empty());
    std::set<std::string> pictures;
    for (const auto &[attributes, url] : images) {
        ASSERT_EQ(url.rfind(homepage, 0), 0u) << url;
        const std::string path = url.substr(homepage.size());
        EXPECT_TRUE(fs::is_regular_file(kSource + "/" + path)) << path;
        pictures.insert(path);
    }
    EXPECT_TRUE(pictures.count("docs/screenshot.png"));
    EXPECT_NE(readFile(kSource + "/scripts/screenshot.sh").find("docs/screenshot.png"),
              std::string::npos);
}

// A headless node gets the command-line tool without the window's Qt stack:
// no Qt in the package's own dependencies, nor anywhere in what apt would
// install for it on a root where nothing is installed yet.
TEST(DebianPackages, HeadlessPackagePullsNoQt) {
    REQUIRE_PACKAGES();
    for (const char *name : {"kadrello-cli", "libtavolix0"}) {
        const std::string depends = controlField(debs.deb(name), "Depends");
        for (const std::string &package : dependedOn(depends))
            EXPECT_FALSE(isQt(package)) << name << " depends on " << package;
    }

    REQUIRE_TOOL("apt-get");
    const Ran index = run("apt-cache policy libc6");
    if (index.out.find("Candidate:") == std::string::npos ||
        index.out.find("Candidate: (none)") != std::string::npos)
        GTEST_SKIP() << "no package index to resolve against (apt-get update):\n" << index.out;
    const CleanRootInstall headless =
        simulateOnCleanRoot({debs.deb("kadrello-cli"), debs.deb("libtavolix0")});
    ASSERT_EQ(headless.status, 0) << headless.out;
    // Resolved through the index, down to the libraries the tool links.
    for (const char *name :
         {"kadrello-cli", "libtavolix0", "fonts-nanum", "libmediainfo0v5", "libc6"})
        EXPECT_TRUE(headless.installed.count(name)) << name << " not installed:\n" << headless.out;
    for (const std::string &package : headless.installed)
        EXPECT_FALSE(isQt(package)) << "installing kadrello-cli pulls " << package;

    // The same look finds the Qt that the window's package brings.
    if (kWindowBuilt) {
        const CleanRootInstall window = simulateOnCleanRoot(
            {debs.deb("kadrello"), debs.deb("kadrello-cli"), debs.deb("libtavolix0")});
        ASSERT_EQ(window.status, 0) << window.out;
        EXPECT_TRUE(window.installed.count("libqt6widgets6")) << window.out;
    }
}

// libtavolix-dev with libtavolix0 builds and runs a C program of one's own.
TEST(DebianPackages, DevelopmentPackageBuildsAProgram) {
    REQUIRE_PACKAGES();
    TempDir root;
    unpack(debs, {"libtavolix0", "libtavolix-dev"}, root.path());
    probeTheLibrary(root.path(), "/usr");
}

// ------------------------------------------------------------ desktop entry

TEST(DesktopEntry, NamesTheProgramInKoreanAndEnglishAndTakesFiles) {
    if (!kWindowBuilt) GTEST_SKIP() << "the window is not built";
    const auto keys = desktopEntry();
    const auto value = [&](const std::string &key) {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    EXPECT_EQ(value("Type"), "Application");
    EXPECT_EQ(value("Name"), "Kadrello");
    EXPECT_EQ(value("Name[ko]"), "카드렐로");
    EXPECT_FALSE(value("Comment").empty());
    EXPECT_FALSE(value("Comment[ko]").empty());
    // The program's own name, then every selected file as a path.
    EXPECT_EQ(value("Exec"), "Kadrello %F");
    EXPECT_EQ(value("Icon"), "kadrello");
    EXPECT_TRUE(fs::exists(kSource + "/data/icons/" + value("Icon") + ".svg"));
    const auto categories = splitList(value("Categories"));
    EXPECT_TRUE(categories.count("AudioVideo") && categories.count("Video")) << value("Categories");
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
    REQUIRE_TOOL("desktop-file-validate");
    const Ran check = run("desktop-file-validate " + quoted(kSource + "/data/kadrello.desktop"));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "");  // not even a hint
}

// Kadrello never becomes the opener of a video on its own: with a player
// beside it the player is the default, with none there is no default, and
// only the user's choice (gio mime, or "Open With" in a file manager) makes
// Kadrello open videos. GIO is what GNOME's and XFCE's file managers and
// `gio open` ask; its own folders are set up in a scratch folder.
TEST(DesktopEntry, OpensVideosOnlyWhenTheUserChoosesIt) {
    if (!kWindowBuilt) GTEST_SKIP() << "the window is not built";
    REQUIRE_TOOL("gio");
    REQUIRE_TOOL("update-desktop-database");
    TempDir scratch;
    const std::string apps = scratch.mkdir("data/applications");
    fs::copy_file(kSource + "/data/kadrello.desktop", apps + "/kadrello.desktop");
    // A player listing the types, named to come first and last.
    const std::string player =
        "[Desktop Entry]\nType=Application\nName=Player\nExec=true %F\n"
        "MimeType=video/mp4;video/x-matroska;video/webm;\n";
    scratch.touch("data/applications/aaa-player.desktop", player);
    scratch.touch("data/applications/zzz-player.desktop", player);
    ASSERT_EQ(run("update-desktop-database " + quoted(apps)).status, 0);
    // TryExec=Kadrello: GIO loads the entry only where the program is found.
    const std::string env =
        "env HOME=" + quoted(scratch.path()) +
        " XDG_CONFIG_HOME=" + quoted(scratch.path() + "/config") +
        " XDG_CONFIG_DIRS=" + quoted(scratch.path() + "/etc") +
        " XDG_DATA_HOME=" + quoted(scratch.path() + "/home") +
        " XDG_DATA_DIRS=" + quoted(scratch.path() + "/data:/usr/share") + " PATH=" +
        quoted(fs::path(KADRELLO_WINDOW_PATH).parent_path().string() + ":/usr/bin:/bin") + " ";

    for (const char *type : {"video/mp4", "video/x-matroska", "video/webm"}) {
        const Ran mime = run(env + "gio mime " + type);
        EXPECT_EQ(mime.status, 0) << mime.out;
        EXPECT_EQ(mime.out.find("kadrello.desktop"), std::string::npos) << type << ":\n"
                                                                        << mime.out;
        EXPECT_NE(mime.out.find("-player.desktop"), std::string::npos) << type << ":\n" << mime.out;
    }
    // The user's choice: Kadrello opens mp4 files, and only those.
    const Ran choose = run(env + "gio mime video/mp4 kadrello.desktop");
    ASSERT_EQ(choose.status, 0) << choose.out;
    const Ran chosen = run(env + "gio mime video/mp4");
    EXPECT_TRUE(std::regex_search(
        chosen.out,
        std::regex("^Default application for .*: kadrello\\.desktop$", std::regex::multiline)))
        << chosen.out;
    EXPECT_EQ(run(env + "gio mime video/webm").out.find("kadrello.desktop"), std::string::npos);
}

TEST(Icons, BitmapsAreRenderedFromTheDrawingAtEverySize) {
    if (!kWindowBuilt) GTEST_SKIP() << "the window is not built";
    const std::string svg = readFile(kSource + "/data/icons/kadrello.svg");
    EXPECT_NE(svg.find("viewBox=\"0 0 128 128\""), std::string::npos);
    for (int size : kIconSizes) {
        const std::string png = kBuild + "/data/icons/" + std::to_string(size) + "x" +
                                std::to_string(size) + "/kadrello.png";
        EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << png;
    }
}

// ------------------------------------------------------------ manual pages

TEST(ManualPage, DescribesEveryOptionOfTheHelpInKorean) {
    REQUIRE_TOOL("gzip");
    const Ran page = run("gzip -dc " + quoted(kBuild + "/data/man/kadrello-cli.1.gz"));
    ASSERT_EQ(page.status, 0) << page.out;
    EXPECT_NE(page.out.find(".TH KADRELLO\\-CLI \"1\""), std::string::npos);
    EXPECT_NE(page.out.find(std::string("kadrello-cli ") + KADRELLO_VERSION), std::string::npos);
    // The Korean texts came through as UTF-8, not as question marks.
    EXPECT_NE(page.out.find("동영상 파일과 폴더의 스크린샷"), std::string::npos) << page.out;
    EXPECT_EQ(page.out.find("??"), std::string::npos);
    const std::vector<std::string> options = cliOptions();
    ASSERT_GT(options.size(), 20u);
    for (const std::string &option : options) {
        std::string escaped;
        for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.out.find(escaped), std::string::npos) << option;
    }
    for (const char *section :
         {".SH 요약", ".SH 옵션", ".SH \"종료 상태\"", ".SH 파일", ".SH 예제", ".SH \"몫 나누기\""})
        EXPECT_NE(page.out.find(section), std::string::npos) << section;
    // Sharding has a section of its own, of several paragraphs, beside the
    // option's line; the interrupted run's status is listed.
    const std::size_t shard = page.out.find(".SH \"몫 나누기\"");
    const std::size_t next = page.out.find(".SH ", shard + 1);
    ASSERT_NE(shard, std::string::npos);
    const std::string section = page.out.substr(shard, next - shard);
    EXPECT_GE(std::count(section.begin(), section.end(), '\n'), 10) << section;
    EXPECT_NE(section.find("FNV"), std::string::npos) << section;
    EXPECT_NE(page.out.find("143"), std::string::npos);
}

// --help and the manual pages made from it speak Korean to the end: no
// heading of the option library or of help2man is left in English.
TEST(ManualPage, HelpAndPagesHaveKoreanHeadings) {
    REQUIRE_TOOL("gzip");
    struct Program {
        std::string name, path;
        std::vector<std::string> helpHeadings, pageHeadings;
    };
    std::vector<Program> programs{
        {"kadrello-cli",
         KADRELLO_CLI_PATH,
         {"사용법: kadrello-cli", "인자:", "옵션:", "설정:"},
         {".SH 이름", ".SH 요약", ".SH 설명", ".SH 옵션", ".SH \"추가 참조\""}}};
    if (kWindowBuilt)
        programs.push_back({"Kadrello",
                            KADRELLO_WINDOW_PATH,
                            {"사용법: Kadrello", "옵션:"},
                            {".SH 이름", ".SH 요약", ".SH 설명", ".SH 옵션", ".SH 파일"}});
    // CLI11's labels in --help; help2man's section names in the pages.
    const std::regex englishLabel(R"(\b(Usage|Positionals|Options|OPTIONS|REQUIRED)\b)");
    const std::regex englishSection(
        R"(\b(NAME|SYNOPSIS|DESCRIPTION|OPTIONS|SEE ALSO|FILES|EXAMPLES|EXIT STATUS)\b)");
    for (const Program &program : programs) {
        const Ran help = run(quoted(program.path) + " --help");
        EXPECT_EQ(help.status, 0) << help.out;
        for (const std::string &heading : program.helpHeadings)
            EXPECT_NE(help.out.find(heading), std::string::npos)
                << program.name << ": " << heading << "\n"
                << help.out;
        std::smatch m;
        EXPECT_FALSE(std::regex_search(help.out, m, englishLabel))
            << program.name << ": " << m.str(0);

        const Ran page = run("gzip -dc " + quoted(kBuild + "/data/man/" + program.name + ".1.gz"));
        ASSERT_EQ(page.status, 0) << page.out;
        std::string headings;
        std::istringstream lines(page.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(".SH ", 0) == 0 || line.rfind(".SS ", 0) == 0) headings += line + "\n";
        for (const std::string &heading : program.pageHeadings)
            EXPECT_NE(headings.find(heading + "\n"), std::string::npos)
                << program.name << ": " << heading << "\n"
                << headings;
        EXPECT_FALSE(std::regex_search(headings, m, englishSection))
            << program.name << ": " << m.str(0);
    }
}

TEST(ManualPage, ReadsWithMan) {
    REQUIRE_TOOL("man");
    for (const char *name : {"kadrello-cli", "Kadrello"}) {
        if (std::string(name) == "Kadrello" && !kWindowBuilt) continue;
        const Ran shown = run("LC_ALL=C.UTF-8 MANWIDTH=100 man -l " +
                              quoted(kBuild + "/data/man/" + name + ".1.gz"));
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find("--version"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("스크린샷"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;
    }
}

// ------------------------------------------------------------ bash completion

namespace {

// COMPREPLY of the completion for the words `words` (the last one being
// completed), in `folder`.
std::set<std::string> complete(const std::vector<std::string> &words, const std::string &folder) {
    std::string array;
    for (const std::string &w : words) array += " " + quoted(w);
    const std::string script = "cd " + quoted(folder) + " && source " +
                               quoted(kSource + "/data/kadrello-cli.bash") + " && COMP_WORDS=(" +
                               quoted(KADRELLO_CLI_PATH) + array +
                               ") && COMP_CWORD=" + std::to_string(words.size()) +
                               " && _kadrello_cli && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const Ran ran = run("bash -c " + quoted(script));
    EXPECT_EQ(ran.status, 0) << ran.out;
    return splitList(ran.out, '\n');
}

}  // namespace

TEST(BashCompletion, OffersEveryOptionOfTheHelp) {
    REQUIRE_TOOL("bash");
    TempDir dir;
    const std::set<std::string> all = complete({"-"}, dir.path());
    const std::vector<std::string> options = cliOptions();
    ASSERT_GT(options.size(), 20u);
    EXPECT_EQ(all, std::set<std::string>(options.begin(), options.end()));
    EXPECT_EQ(complete({"--skip-e"}, dir.path()), std::set<std::string>{"--skip-existing"});
    EXPECT_EQ(complete({"--vers"}, dir.path()), std::set<std::string>{"--version"});
}

TEST(BashCompletion, CompletesValuesByTheirKind) {
    REQUIRE_TOOL("bash");
    TempDir dir;
    dir.touch("clip.mp4");
    dir.mkdir("out");
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {{"-o", ""}, {"out"}},                              // a folder, never a file
        {{"--output", "o"}, {"out"}},                       //
        {{"--aishow", ""}, {"0", "1"}},                     // a switch
        {{"--tsposition", ""}, {"0", "1", "2", "3", "4"}},  // a choice of a few
        {{"--tsposition", "3"}, {"3"}},                     //
        {{"--aigeneralinfo", ""}, {"0", "1", "2"}},         //
        {{"--tsshadow", "1"}, {"1"}},                       //
        {{"--col", ""}, {}},                                // a number: nothing to offer
        {{"--bgcolor", ""}, {}},                            //
        {{""}, {"clip.mp4", "out"}},                        // inputs: files and folders
        {{"--json", "c"}, {"clip.mp4"}},                    // after a switch without a value
        {{"--files-from", ""}, {"clip.mp4", "out"}},        // a list: any file
        {{"--retry-failed", "c"}, {"clip.mp4"}},            //
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &w : c.words) shown += "[" + w + "]";
        EXPECT_EQ(complete(c.words, dir.path()), c.expected) << shown;
    }
}
