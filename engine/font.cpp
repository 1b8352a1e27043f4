// Font lookup for the time stamps. The sheet's fonts are named as on the
// system the engine came from ("gulim.ttc", "tahomabd.ttf"); where no such
// file exists, fontconfig picks the installed face that fits best.

#include "engine/font.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "base/FontFiles.h"

namespace tavolix {

std::string resolveFontPath(const char *fontPath) {
    const std::string name = fontPath != nullptr ? fontPath : "";
    if (name.find('/') != std::string::npos) {
        return name;
    }
    if (!name.empty() && !kadrello::rendererFontFile(name).empty()) {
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
    std::string face = kadrello::closestInstalledFontFile(name);
    std::string resolved = face.empty() ? name : face;
    std::lock_guard lock(cacheMutex);
    cache.emplace(name, resolved);
    return resolved;
}

bool FontFile::open(const std::string &resolved) {
    const std::string file =
        resolved.find('/') != std::string::npos ? resolved : kadrello::rendererFontFile(resolved);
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
