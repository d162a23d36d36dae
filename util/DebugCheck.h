#pragma once

// TVX_DCHECK(condition): an invariant the code relies on, where a violation
// would corrupt state (a connection in two phases at once, a record freed
// twice). Checked in debug and sanitizer builds, where it reports the place
// and aborts, so a test that breaks an invariant fails at the fault and not
// later at its consequence; release builds compile it out.

#if defined(TVX_DCHECKS) || !defined(NDEBUG)
#include <cstdio>
#include <cstdlib>

#define TVX_DCHECK(condition)                                                            \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__,    \
                         #condition);                                                    \
            std::abort();                                                                \
        }                                                                                \
    } while (false)
#else
#define TVX_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif
