#include "engine/tavolix.h"
// Placeholder until the engine lands.
extern "C" int32_t tavolix(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t, int32_t, const char *, const char *, const char *,
                           int32_t, int32_t, const char *, const char *, const char *) {
    return TAVOLIX_E_OUTPUT;
}
