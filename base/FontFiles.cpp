/*
 * Finds the file behind a font name in two ways: it repeats libgd's own search of GDFONTPATH or
 * its built-in folders, or it asks fontconfig for the closest scalable face. Every fontconfig
 * lookup loads a fresh configuration while holding one mutex, and the owning pointers release it
 * and every pattern before the function returns. fontFileFamily goes the other way, from a file to
 * the family name of its first face.
 */
#include "base/FontFiles.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/FontconfigPtr.h"
#include "base/Text.h"

namespace kadrello {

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

// Serializes the fontconfig lookups of this file, since each one builds and tears down its own
// configuration.
std::mutex g_fontconfigMutex;

bool readable(const std::string &path) { return ::access(path.c_str(), R_OK) == 0; }

// The name without its ending, in lower case whatever the locale says.
std::string lowerStem(const std::string &name) {
    // A name without a dot is kept whole: "Tahomabd.TTF" gives "tahomabd", and "gulim" stays
    // "gulim".
    return asciiLowered(std::string_view(name).substr(0, name.rfind('.')));
}

}  // namespace

std::string rendererFontFile(const std::string &name) {
    const char *env = std::getenv("GDFONTPATH");
    const std::string searchPath = env != nullptr ? env : kRendererFontPath;
    static constexpr std::array<const char *, 4> endings = {".ttf", ".pfa", ".pfb", ".dfont"};
    const bool hasEnding = name.find('.') != std::string::npos;
    std::size_t begin = 0;
    // The `<=` lets the last entry be read even when no ':' follows it; after that entry `begin`
    // is size + 1 and the loop ends. Empty entries, from "::" or a leading ':', are skipped.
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
        // Any dot counts as an ending, so "my.font" is tried only exactly as given.
        if (hasEnding) {
            if (readable(dir + "/" + name)) {
                return dir + "/" + name;
            }
            continue;
        }
        // The endings are tried in order within each folder before the next folder: "arial" tries
        // arial.ttf, arial.pfa, arial.pfb and arial.dfont in the first folder first.
        for (const char *ending : endings) {
            if (readable(dir + "/" + name + ending)) {
                return dir + "/" + name + ending;
            }
        }
    }
    return {};
}

std::string closestInstalledFontFile(const std::string &name) {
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
    // Only an exact stem matches: "gulim.ttc" gives "gulim" and adds the Korean language, while
    // "gulim2" adds nothing.
    if (std::find(kKoreanFaces.begin(), kKoreanFaces.end(), stem) != kKoreanFaces.end()) {
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8 *>("ko"));
    }
    // The stem must be longer than "bd" itself: "tahomabd" asks for bold, and "bd" alone does not.
    if (stem.size() > 2 && stem.compare(stem.size() - 2, 2, "bd") == 0) {
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
    }
    // Outline fonts only: the renderer draws TrueType-like faces.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // The configured substitutions come first and then the defaults, which fontconfig expects
    // before FcFontMatch is called.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FcPatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8 *path = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch ||
        path == nullptr) {
        return {};
    }
    // `path` points into `match`; it is copied into the returned string before `match` is
    // destroyed.
    return reinterpret_cast<const char *>(path);
}

std::string drawnFontFile(const std::string &name) {
    if (std::string file = rendererFontFile(name); !file.empty()) return file;
    return closestInstalledFontFile(name);
}

std::string fontFileFamily(const std::string &file) {
    std::lock_guard lock(g_fontconfigMutex);
    FcConfigPtr config(FcInitLoadConfigAndFonts());
    FcPatternPtr pattern(FcPatternCreate());
    // The object set has no owning pointer, so it is destroyed by hand on both the failure path
    // and the success path.
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_INDEX, nullptr);
    if (!config || !pattern || !objects) {
        if (objects) FcObjectSetDestroy(objects);
        return {};
    }
    // Fontconfig matches the file name against the paths it stored, so a different spelling of the
    // same file finds nothing.
    FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8 *>(file.c_str()));
    FcFontSetPtr faces(FcFontList(config.get(), pattern.get(), objects));
    FcObjectSetDestroy(objects);
    if (!faces) return {};
    // The first face of the file (index 0) where it lists several.
    for (int i = 0; i < faces->nfont; ++i) {
        // A face that lists no FC_INDEX keeps this 0 and counts as the first face.
        int index = 0;
        FcPatternGetInteger(faces->fonts[i], FC_INDEX, 0, &index);
        FcChar8 *family = nullptr;
        if (index == 0 &&
            FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
            return reinterpret_cast<const char *>(family);
    }
    return {};
}

}  // namespace kadrello
