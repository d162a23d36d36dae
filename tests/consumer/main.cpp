// Initialises the library, makes a job and shuts down; exits 0 when every call
// answers as a host expects.
#include <cstdio>

#include "TarvoLib.h"

int main() {
    const ResultCode started = TarvoLib_Initialize(nullptr, nullptr, 0);
    if (started != tarvo::result::kSuccess) {
        std::printf("consumer: initialize %d\n", started);
        return 1;
    }
    JobHandle job = 0;
    const ResultCode created = TarvoLib_CreateJob(&job, "g", "consumer");
    const ResultCode finalized = TarvoLib_Finalize();
    std::printf("consumer: create job %d, finalize %d\n", created, finalized);
    return created == tarvo::result::kSuccess && finalized == tarvo::result::kSuccess ? 0 : 2;
}
