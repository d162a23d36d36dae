#pragma once

#include <cstdint>

// The shell verb the engine is started with: "runas" only where the system
// can raise rights and the host allowed it (elevate flag 1), else "open".
const char* EngineStartVerb(bool elevationCapable, int32_t elevateFlag);
