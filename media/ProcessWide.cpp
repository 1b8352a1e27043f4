/*
 * Sets the process's character type to UTF-8 once, then loads the media-information library on the
 * first request, binds its seven 8-bit C entry points and gives it its library-wide options. The
 * load result lives in a function-local static, so the load runs once. Every later call returns
 * either the same table of functions or the same failure.
 */
#include "media/ProcessWide.h"

#include <dlfcn.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <mutex>
#include <string>

#include "media/LanguageTable.h"

namespace kadrello {

namespace {

bool ctypeIsUtf8() {
    // nl_langinfo reports the codeset of the current LC_CTYPE; both common spellings of UTF-8
    // count.
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void makeCtypeUtf8() {
    if (ctypeIsUtf8()) return;
    // "C.UTF-8" is kept only when the codeset then reads UTF-8; otherwise the environment's locale
    // is set, whatever its codeset turns out to be.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && ctypeIsUtf8()) return;
    std::setlocale(LC_CTYPE, "");
}

// The library's name as Debian installs it (package libmediainfo0v5).
constexpr const char *kMediaInfoLibrary = "libmediainfo.so.0";

struct LoadedLibrary {
    MediaInfoApi api{};
    bool loaded = false;
    std::string error;
};

template <class Function>
bool bind(void *library, const char *name, Function &function, std::string &error) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) error = std::string(kMediaInfoLibrary) + ": no " + name;
    return function != nullptr;
}

void setLibraryOptions(const MediaInfoApi &api) {
    // Set before any instance exists; their results mean nothing to us.
    const std::string language(LanguageTable());
    api.Option(nullptr, "Internet", "No");
    api.Option(nullptr, "CodePage", "UTF-8");
    api.Option(nullptr, "Info_Version", "0.7.50.0;Pormano;1.2");
    api.Option(nullptr, "BlockMethod", "0");
    api.Option(nullptr, "Language", language.c_str());
    api.Option(nullptr, "Complete", "");
    // On this platform the library would end the report's lines with LF.
    api.Option(nullptr, "LineSeparator", "\r\n");
}

LoadedLibrary load() {
    LoadedLibrary result;
    // Kept for the life of the process: instances and children rely on it.
    void *library = ::dlopen(kMediaInfoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = ::dlerror();
        result.error = why ? why : kMediaInfoLibrary;
        return result;
    }
    MediaInfoApi &api = result.api;
    // The chain stops at the first symbol not found, so `error` names that symbol and `loaded`
    // stays false.
    if (!bind(library, "MediaInfoA_New", api.New, result.error) ||
        !bind(library, "MediaInfoA_Delete", api.Delete, result.error) ||
        !bind(library, "MediaInfoA_Option", api.Option, result.error) ||
        !bind(library, "MediaInfoA_Open", api.Open, result.error) ||
        !bind(library, "MediaInfoA_Inform", api.Inform, result.error) ||
        !bind(library, "MediaInfoA_Get", api.Get, result.error) ||
        !bind(library, "MediaInfoA_Close", api.Close, result.error))
        return result;
    {
        // Library calls in this process are made under this lock, which is also held while a child
        // is forked.
        const std::lock_guard lock(mediaLibraryLock());
        setLibraryOptions(api);
    }
    result.loaded = true;
    return result;
}

}  // namespace

std::mutex &mediaLibraryLock() {
    static std::mutex lock;
    return lock;
}

void prepareMediaLibrary() {
    static std::once_flag once;
    std::call_once(once, makeCtypeUtf8);
}

const MediaInfoApi *mediaInfoLibrary(std::string *error) {
    prepareMediaLibrary();
    // A failed load is kept too: later calls return null with the same reason and do not try
    // dlopen again.
    static const LoadedLibrary library = load();
    if (!library.loaded && error) *error = library.error;
    return library.loaded ? &library.api : nullptr;
}

}  // namespace kadrello
