#pragma once

#include <cstdint>

// Process-wide flag read by the engine runner: the engine is started with
// elevation only while it is 1. Set by the manager's set-up; initially 1.
// It lives here, below both, so that the manager stores it and the runner
// reads it without either reaching the other.
int32_t ElevateFlag();
void SetElevateFlag(uint8_t value);
