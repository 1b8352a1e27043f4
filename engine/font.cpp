// Font lookup for the time stamps. The sheet's fonts are named as on the
// system the engine came from ("gulim.ttc", "tahomabd.ttf"); where no such
// file exists, fontconfig picks the installed face that fits best.

#include "engine/font.h"

#include <fontconfig/fontconfig.h>
#include <gd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/FontconfigPtr.h"
#include "base/Text.h"

namespace tavolix {
namespace {

// libgd's built-in search path when GDFONTPATH is not set.
constexpr const char *kRendererFontPath =
    "/usr/X11R6/lib/X11/fonts/TrueType:/usr/X11R6/lib/X11/fonts/truetype:"
    "/usr/X11R6/lib/X11/fonts/TTF:/usr/share/fonts/TrueType:/usr/share/fonts/truetype:"
    "/usr/openwin/lib/X11/fonts/TrueType:/usr/X11R6/lib/X11/fonts/Type1:"
    "/usr/lib/X11/fonts/Type1:/usr/openwin/lib/X11/fonts/Type1";

// Korean faces of the system the names come from.
constexpr std::array<std::string_view, 9> kKoreanFaces = {"gulim",    "gulimche", "dotum",
                                                          "dotumche", "batang",   "batangche",
                                                          "gungsuh",  "malgun",   "malgunbd"};

std::mutex g_fontconfigMutex;

bool readable(const std::string &path) { return ::access(path.c_str(), R_OK) == 0; }

// The file the renderer opens for the bare name `name`, searching its folders
// as it does: `name` alone where it has an ending, else with each ending it
// tries; empty when it finds none.
std::string rendererFileOf(const std::string &name) {
    const char *env = std::getenv("GDFONTPATH");
    const std::string searchPath = env != nullptr ? env : kRendererFontPath;
    static constexpr std::array<const char *, 4> endings = {".ttf", ".pfa", ".pfb", ".dfont"};
    const bool hasEnding = name.find('.') != std::string::npos;
    std::size_t begin = 0;
    while (begin <= searchPath.size()) {
        std::size_t end = searchPath.find(':', begin);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string dir = searchPath.substr(begin, end - begin);
        begin = end + 1;
        if (dir.empty()) {
            continue;
        }
        if (hasEnding) {
            if (readable(dir + "/" + name)) {
                return dir + "/" + name;
            }
            continue;
        }
        for (const char *ending : endings) {
            if (readable(dir + "/" + name + ending)) {
                return dir + "/" + name + ending;
            }
        }
    }
    return {};
}

// The name without its ending, in lower case whatever the locale says.
std::string lowerStem(const std::string &name) {
    return kadrello::asciiLowered(std::string_view(name).substr(0, name.rfind('.')));
}

using kadrello::FcConfigPtr;
using kadrello::FcPatternPtr;

// The installed face closest to the file name: its stem as the family,
// Korean for the Korean faces, bold for names ending in "bd". The font
// configuration is loaded for the lookup and released after it (from the
// cache files, a few milliseconds): the engine keeps no fontconfig state
// between calls, and the library's process-wide set-up is never made.
std::string closestInstalledFace(const std::string &name) {
    const std::string stem = lowerStem(name);
    std::lock_guard lock(g_fontconfigMutex);
    FcConfigPtr config(FcInitLoadConfigAndFonts());
    FcPatternPtr pattern(FcPatternCreate());
    if (!config || !pattern) {
        return {};
    }
    if (!stem.empty()) {
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8 *>(stem.c_str()));
    }
    if (std::find(kKoreanFaces.begin(), kKoreanFaces.end(), stem) != kKoreanFaces.end()) {
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8 *>("ko"));
    }
    if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, "bd") == 0) {
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
    }
    // Outline fonts only: the renderer draws TrueType-like faces.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8 *path = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch ||
        path == nullptr) {
        return {};
    }
    return reinterpret_cast<const char *>(path);
}

}  // namespace

std::string resolveFontPath(const char *fontPath) {
    const std::string name = fontPath != nullptr ? fontPath : "";
    if (name.find('/') != std::string::npos) {
        return name;
    }
    if (!name.empty() && !rendererFileOf(name).empty()) {
        return name;
    }
    // Loading the font configuration costs several milliseconds, a good part
    // of a whole sheet, so the answer for a name is kept for the life of the
    // process: one entry per distinct bare name asked for (the program asks
    // for one), holding the file the renderer is given. A font installed
    // later is seen by the next process.
    static std::mutex cacheMutex;
    static std::map<std::string, std::string> cache;
    {
        std::lock_guard lock(cacheMutex);
        if (const auto it = cache.find(name); it != cache.end()) {
            return it->second;
        }
    }
    std::string face = closestInstalledFace(name);
    std::string resolved = face.empty() ? name : face;
    std::lock_guard lock(cacheMutex);
    cache.emplace(name, resolved);
    return resolved;
}

bool FontFile::open(const std::string &resolved) {
    const std::string file =
        resolved.find('/') != std::string::npos ? resolved : rendererFileOf(resolved);
    m_fd = kadrello::UniqueFd(kadrello::openRegularFile(file.c_str()));
    struct stat st {};
    if (!m_fd.valid() || ::fstat(m_fd.get(), &st) != 0) {
        m_fontList.clear();
        return false;
    }
    // The renderer takes the first name of the list that it can read, and
    // keeps the face it loaded under the whole list: the second entry, never
    // read, makes the list the file's own.
    m_fontList = kadrello::descriptorPath(m_fd.get()) + ";kadrello-font-" +
                 std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" +
                 std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec);
    return true;
}

}  // namespace tavolix
