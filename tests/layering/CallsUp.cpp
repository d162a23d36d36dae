// A source at the job records' level that calls the job manager above it:
// its folder's link check must fail on the manager's symbol.
#include "library/jobs/CJobManager.h"

ResultCode ProbeRemoveJob(CJobManager& manager) {
    return manager.RemoveJob(1);
}
