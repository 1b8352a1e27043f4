#include "engine/process.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gd.h>

#include <cstdarg>
#include <mutex>

namespace tavolix {

namespace {

// libgd would print its warnings (a picture size it refuses, say) to standard
// error; the engine reports them by result code instead.
void dropGdMessage(int, const char *, va_list) {}

}  // namespace

void prepareProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        gdSetErrorMethod(dropGdMessage);
        gdFontCacheSetup();
    });
}

}  // namespace tavolix
