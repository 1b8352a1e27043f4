#include "media/ProcessWide.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <mutex>
#include <string>

#include "media/LanguageTable.h"
#include "media/MediaInfoC.h"

namespace kadrello {

namespace {

bool ctypeIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

void makeCtypeUtf8() {
    if (ctypeIsUtf8()) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && ctypeIsUtf8()) return;
    std::setlocale(LC_CTYPE, "");
}

void setLibraryOptions() {
    // Set before any instance exists; their results mean nothing to us.
    const std::string language(LanguageTable());
    const std::lock_guard lock(mediaLibraryLock());
    MediaInfoA_Option(nullptr, "Internet", "No");
    MediaInfoA_Option(nullptr, "CodePage", "UTF-8");
    MediaInfoA_Option(nullptr, "Info_Version", "0.7.50.0;Pormano;1.2");
    MediaInfoA_Option(nullptr, "BlockMethod", "0");
    MediaInfoA_Option(nullptr, "Language", language.c_str());
    MediaInfoA_Option(nullptr, "Complete", "");
    // On this platform the library would end the report's lines with LF.
    MediaInfoA_Option(nullptr, "LineSeparator", "\r\n");
}

}  // namespace

std::mutex &mediaLibraryLock() {
    static std::mutex lock;
    return lock;
}

void prepareMediaLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        makeCtypeUtf8();
        setLibraryOptions();
    });
}

}  // namespace kadrello
