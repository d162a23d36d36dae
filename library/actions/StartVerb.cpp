/*
 * Only flag value 1 on an elevation-capable system gives "runas".
 */
#include "library/actions/StartVerb.h"

const char* EngineStartVerb(bool elevationCapable, int32_t elevateFlag) {
    return elevationCapable && elevateFlag == 1 ? "runas" : "open";
}
