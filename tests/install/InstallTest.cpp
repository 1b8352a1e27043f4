// What the build installs and packs: the tree of `cmake --install` with
// DESTDIR and a prefix, a program built against the installed library, the
// Debian package's files and dependencies, the desktop entry against the
// folder walk's extensions, the icons, the manual pages and the completion.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

#include "jobs/JobLogic.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using kadrello::test::TempDir;

namespace {

const std::string kBuild = KADRELLO_BINARY_DIR;
const std::string kSource = KADRELLO_SOURCE_DIR;
constexpr bool kWindowBuilt = KADRELLO_WINDOW_BUILT != 0;
const std::vector<int> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

struct Ran {
    int status = -1;
    std::string out;  // standard output and error
};

// Runs `command` with /bin/sh, its standard error joined to its output.
Ran run(const std::string &command) {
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

std::string quoted(const std::string &text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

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
    };
    if (kWindowBuilt) {
        files.insert(p + "bin/Kadrello");
        files.insert(p + "share/man/man1/Kadrello.1.gz");
        files.insert(p + "share/applications/kadrello.desktop");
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

// Every extension of the folder walk's two lists.
std::vector<std::string> walkExtensions() {
    std::vector<std::string> extensions;
    for (std::string_view list : {kadrello::VideoExtensionList, kadrello::MoreVideoExtensionList})
        for (const std::string &e : splitList(std::string(list.substr(2)), '.'))
            extensions.push_back(e);
    return extensions;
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

// A C program finds the installed header and library through pkg-config.
TEST(InstallTree, CProgramBuildsAgainstTheInstalledLibrary) {
    REQUIRE_TOOL("pkg-config");
    REQUIRE_TOOL("cc");
    TempDir stage;
    const std::string prefix = "/usr";
    ASSERT_EQ(run("DESTDIR=" + quoted(stage.path()) + " " + quoted(KADRELLO_CMAKE) + " --install " +
                  quoted(kBuild) + " --prefix " + prefix)
                  .status,
              0);
    const std::string libraryPath = stage.path() + prefix + "/" + KADRELLO_INSTALL_LIBDIR;
    const std::string pkgConfig = "env PKG_CONFIG_SYSROOT_DIR=" + quoted(stage.path()) +
                                  " PKG_CONFIG_LIBDIR=" + quoted(libraryPath + "/pkgconfig") +
                                  " pkg-config";
    const Ran flags = run(pkgConfig + " --cflags --libs tavolix");
    ASSERT_EQ(flags.status, 0) << flags.out;
    EXPECT_NE(flags.out.find("-ltavolix"), std::string::npos) << flags.out;

    const std::string source = stage.touch(
        "probe.c",
        "#include <stdio.h>\n"
        "#include <tavolix.h>\n"
        "int main(void) {\n"
        "    int32_t r = tavolix(320, 2, 80, 0, 0, 2, 2, 30, 90, 2, 0,\n"
        "        \"FFFFFF\", \"808080\", \"gulim.ttc\", 9, 1, \"000000\", NULL, \"x\");\n"
        "    printf(\"%d\\n\", (int)r);\n"
        "    return r == TAVOLIX_E_NO_OUTPUT_PATH ? 0 : 1;\n"
        "}\n");
    const std::string probe = stage.path() + "/probe";
    std::string cflags = flags.out;
    while (!cflags.empty() && (cflags.back() == '\n' || cflags.back() == ' ')) cflags.pop_back();
    const Ran compile = run("cc -std=c99 -Wall -Werror " + std::string(KADRELLO_PROBE_FLAGS) +
                            " -o " + quoted(probe) + " " + quoted(source) + " " + cflags);
    ASSERT_EQ(compile.status, 0) << compile.out;
    const Ran called = run("env LD_LIBRARY_PATH=" + quoted(libraryPath) + " " + quoted(probe));
    EXPECT_EQ(called.status, 0) << called.out;
    EXPECT_EQ(called.out, "-1099\n");
}

// ------------------------------------------------------------ make deb

TEST(DebianPackage, HoldsTheInstallAndDependsOnWhatTheProgramsLoad) {
    REQUIRE_TOOL("dpkg-deb");
    REQUIRE_TOOL("dpkg-shlibdeps");
    REQUIRE_TOOL("dpkg");
    TempDir scratch;
    const Ran pack = run(quoted(KADRELLO_CPACK) + " -G DEB --config " +
                         quoted(kBuild + "/CPackConfig.cmake") + " -B " + quoted(scratch.path()));
    ASSERT_EQ(pack.status, 0) << pack.out;
    Ran arch = run("dpkg --print-architecture");
    ASSERT_EQ(arch.status, 0);
    arch.out.pop_back();
    const std::string deb =
        scratch.path() + "/kadrello_" + KADRELLO_VERSION + "_" + arch.out + ".deb";
    ASSERT_TRUE(fs::exists(deb)) << pack.out;

    // The files: those of an install under /usr, nothing else.
    const Ran listing = run("dpkg-deb -c " + quoted(deb));
    ASSERT_EQ(listing.status, 0) << listing.out;
    std::set<std::string> files;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == 'd') continue;  // folders
        std::size_t at = line.find(" ./");
        ASSERT_NE(at, std::string::npos) << line;
        std::string path = line.substr(at + 3);
        if (const std::size_t arrow = path.find(" -> "); arrow != std::string::npos)
            path.resize(arrow);
        files.insert(path);
    }
    const std::set<std::string> expected = expectedFiles("usr");
    EXPECT_EQ(files, expected) << "packed:\n" << joined(files) << "expected:\n" << joined(expected);

    const auto field = [&](const std::string &name) {
        Ran f = run("dpkg-deb -f " + quoted(deb) + " " + name);
        while (!f.out.empty() && f.out.back() == '\n') f.out.pop_back();
        return f.out;
    };
    EXPECT_EQ(field("Package"), "kadrello");
    EXPECT_EQ(field("Version"), KADRELLO_VERSION);
    EXPECT_EQ(field("Architecture"), arch.out);
    // Depends: the library packages dpkg-shlibdeps found, and what the
    // programs load at run time without linking it.
    const std::string depends = field("Depends");
    std::set<std::string> packages;
    for (const std::string &entry : splitList(depends, ',')) {
        const std::size_t start = entry.find_first_not_of(' ');
        const std::size_t end = entry.find_first_of(" (|", start);
        packages.insert(entry.substr(start, end - start));
    }
    std::vector<std::string> wanted{"fonts-nanum",     "qt6-translations-l10n", "libmediainfo0v5",
                                    "libjpeg62-turbo", "libfontconfig1",        "libc6",
                                    "libstdc++6",      "libsodium23",           "libcurl3-gnutls"};
    if (kWindowBuilt)
        for (const char *qt : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6"})
            wanted.push_back(qt);
    for (const std::string &name : wanted)
        EXPECT_TRUE(packages.count(name)) << name << " missing from Depends: " << depends;
    // Libraries whose package names carry their ABI number.
    for (const char *stem : {"libavformat", "libavcodec", "libavutil", "libswscale", "libgd"}) {
        const std::regex numbered(std::string(stem) + "[0-9]+");
        bool found = false;
        for (const std::string &p : packages) found = found || std::regex_match(p, numbered);
        EXPECT_TRUE(found) << stem << "N missing from Depends: " << depends;
    }
    // The engine comes in this package; nothing else is asked for it.
    EXPECT_EQ(depends.find("tavolix"), std::string::npos) << depends;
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

// Every video type that the MIME database gives a walked extension is offered
// to file managers, and every offered type is one the database knows.
TEST(DesktopEntry, OffersTheVideoTypesOfTheFolderWalk) {
    const std::string mime = "/usr/share/mime";
    ASSERT_TRUE(fs::exists(mime + "/globs2"))
        << "no shared MIME database (make deps installs shared-mime-info)";
    const auto offered = splitList(desktopEntry()["MimeType"]);
    ASSERT_FALSE(offered.empty());

    std::multimap<std::string, std::string> typesOf;  // extension -> type
    std::istringstream globs(readFile(mime + "/globs2"));
    const std::regex glob(R"(^\d+:([^:]+):\*\.([a-z0-9]+)(:.*)?$)");
    for (std::string line; std::getline(globs, line);) {
        std::smatch m;
        if (std::regex_match(line, m, glob)) typesOf.emplace(m[2].str(), m[1].str());
    }
    std::size_t covered = 0;
    for (const std::string &extension : walkExtensions()) {
        const auto [first, last] = typesOf.equal_range(extension);
        for (auto it = first; it != last; ++it) {
            if (it->second.rfind("video/", 0) != 0) continue;
            EXPECT_TRUE(offered.count(it->second))
                << "." << extension << " is " << it->second << ", not in MimeType";
            ++covered;
        }
    }
    EXPECT_GT(covered, 20u);

    std::set<std::string> known = splitList(readFile(mime + "/types"), '\n');
    std::istringstream aliases(readFile(mime + "/aliases"));
    for (std::string alias, canonical; aliases >> alias >> canonical;) known.insert(alias);
    for (const std::string &type : offered)
        EXPECT_TRUE(known.count(type)) << type << " is unknown to the MIME database";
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
    for (const char *section : {".SH \"EXIT STATUS\"", ".SH FILES", ".SH EXAMPLES"})
        EXPECT_NE(page.out.find(section), std::string::npos) << section;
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
        {{"-o", ""}, {"out"}},            // a folder, never a file
        {{"--output", "o"}, {"out"}},     //
        {{"--aishow", ""}, {"0", "1"}},   // a switch
        {{"--tsshadow", "1"}, {"1"}},     //
        {{"--col", ""}, {}},              // a number: nothing to offer
        {{"--bgcolor", ""}, {}},          //
        {{""}, {"clip.mp4", "out"}},      // inputs: files and folders
        {{"--json", "c"}, {"clip.mp4"}},  // after a switch without a value
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &w : c.words) shown += "[" + w + "]";
        EXPECT_EQ(complete(c.words, dir.path()), c.expected) << shown;
    }
}
