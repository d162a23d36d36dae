/*
 * Tests the library's life cycle: what Initialize, InitializeEx and Finalize log, the codes that
 * entry functions answer before set-up and on a second set-up, and that the context and elevate
 * flag are stored. Two tests use hooks to make the worker thread miss its handshake or stay stuck
 * in a posted task. Every test that sets up the library finalizes it before it ends, and every
 * hook it sets is put back to 0 or nullptr, so the next test starts with no library and no hooks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LibraryHarness.h"
#include "library/common/ElevateFlag.h"
#include "library/common/Log.h"
#include "platform/Event.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

using namespace tarvo;
using tvxtest::RecordingHost;

// Reads the whole file on each call, so a search sees every line written since SetUp emptied the
// log.
std::string LogText() {
    return tvxtest::ReadFile(LogFilePath());
}

// A whole library line of the log as the file holds it, from the "]" that
// ends its time to the system's line end.
std::string Logged(std::string_view text) {
    // Starting at "]" skips the time stamp, and ending at the line end makes the match whole:
    // Logged("Initialize") matches "Initialize" followed by the line end, but not "Initialize
    // Failed : 517".
    return "] [TarvoLib] " + std::string(text) + std::string(platform::kTextLineEnd);
}

// The log's folder exists once a job downloader has been made; until the
// downloaders come with set-up, each test makes it here.
class LifecycleTest : public ::testing::Test {
  protected:
    // Each test starts with an empty log, so a search finds only lines that this test wrote.
    void SetUp() override { ResetLogFile(); }
};

TEST_F(LifecycleTest, FinalizeWithoutInitializeWritesItsTwoLines) {
    EXPECT_EQ(TarvoLib_Finalize(), result::kSuccess);
    const std::string log = LogText();
    const size_t begin = log.find(Logged("Finalize Begin"));
    const size_t end = log.find(Logged("Finalize End"));
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Finalize writes its begin line before its end line.
    EXPECT_LT(begin, end);
    // One line end per line: never the "\r\r\n" of "\r\n" through a text stream.
    EXPECT_EQ(log.find("\r\r"), std::string::npos);
}

TEST_F(LifecycleTest, EveryForwardingEntryAnswers517BeforeInitialisation) {
    // The out-arguments hold known values (size 7, handle 0), so the checks after the loop can
    // show that a refused call wrote nothing through them.
    JobHandle handle = 0;
    int64_t size = 7;
    JobStatus status{};
    JobSizeRecord sizeRecord{};
    JobResultRecord resultRecord{};
    CompletedFileRecord completed{};
    int32_t length = 0;
    char text[8] = {};
    JobMessage message{0, text};
    DataBuffer buffer{text, 8};
    const std::vector<std::pair<const char*, std::function<ResultCode()>>> entries = {
        {"DownloadData", [] { return TarvoLib_DownloadData("http://127.0.0.1/a"); }},
        {"DownloadData2", [] { return TarvoLib_DownloadData2("http://127.0.0.1/a"); }},
        {"GetDataSize", [&] { return TarvoLib_GetDataSize(&size); }},
        {"GetData", [&] { return TarvoLib_GetData(&buffer); }},
        {"AddSizeCheckUrl", [] { return TarvoLib_AddSizeCheckUrl("http://127.0.0.1/a"); }},
        {"StartSizeCheck", [] { return TarvoLib_StartSizeCheck(); }},
        {"GetTotalSize", [&] { return TarvoLib_GetTotalSize(&size); }},
        {"CreateJob", [&] { return TarvoLib_CreateJob(&handle, "k", "n"); }},
        {"RemoveJob", [] { return TarvoLib_RemoveJob(1); }},
        {"AddFileEx", [] { return TarvoLib_AddFileEx(1, "u", "/tmp/", "f", 1, 0, 0, 0); }},
        {"AddFile", [] { return TarvoLib_AddFile(1, "u", "/tmp/", "f", 1, 0, 0); }},
        {"StartJob", [] { return TarvoLib_StartJob(1, 1); }},
        {"StartJob2", [] { return TarvoLib_StartJob2(1, 1); }},
        {"StopJob", [] { return TarvoLib_StopJob(1); }},
        {"StopJob2", [] { return TarvoLib_StopJob2(1, 0); }},
        {"SetJobFlag", [] { return TarvoLib_SetJobFlag(1); }},
        {"AnswerResume", [] { return TarvoLib_AnswerResume(1, 1, 0); }},
        {"SetEngineText", [] { return TarvoLib_SetEngineText("x"); }},
        {"GetJobProgress", [&] { return TarvoLib_GetJobProgress(1, &status); }},
        {"GetRemainingSize", [&] { return TarvoLib_GetRemainingSize(1, &size); }},
        {"GetJobSize", [&] { return TarvoLib_GetJobSize(1, &sizeRecord); }},
        {"GetJobResult", [&] { return TarvoLib_GetJobResult(1, &resultRecord); }},
        {"GetCompletedFile", [&] { return TarvoLib_GetCompletedFile(1, &completed); }},
        {"GetJobMessageLength", [&] { return TarvoLib_GetJobMessageLength(1, &length); }},
        {"GetJobMessage", [&] { return TarvoLib_GetJobMessage(1, &message); }},
    };
    // The entry's name goes into the failure message, so a failure shows which entry did not
    // answer kNotReady.
    for (const auto& [name, call] : entries)
        EXPECT_EQ(call(), result::kNotReady) << name;
    EXPECT_EQ(size, 7);
    EXPECT_EQ(handle, 0u);
}

TEST_F(LifecycleTest, SecondInitialiseAnswers518UntilFinalised) {
    RecordingHost host;
    ASSERT_EQ(TarvoLib_Initialize(&host, nullptr, 0), result::kSuccess);
    // InitializeEx is also refused while the library is set up, even when it gets null arguments.
    EXPECT_EQ(TarvoLib_Initialize(&host, nullptr, 0), result::kAlreadyInitialised);
    EXPECT_EQ(TarvoLib_InitializeEx(nullptr, nullptr, 0, 0), result::kAlreadyInitialised);
    EXPECT_EQ(TarvoLib_Finalize(), result::kSuccess);
    // The refusal lasts only until Finalize: a new Initialize then succeeds.
    EXPECT_EQ(TarvoLib_Initialize(&host, nullptr, 0), result::kSuccess);
    EXPECT_EQ(TarvoLib_Finalize(), result::kSuccess);
    const std::string log = LogText();
    EXPECT_NE(log.find(Logged("Initialize")), std::string::npos);
    EXPECT_NE(log.find(Logged("Exit GetMessage Loop")), std::string::npos);
    EXPECT_NE(log.find(Logged("Destroy JobManager")), std::string::npos);
}

TEST_F(LifecycleTest, ContextComesBackAndIsClearedByFinalize) {
    // The third argument is stored as the context, and Finalize resets it to 0.
    ASSERT_EQ(TarvoLib_Initialize(nullptr, nullptr, 0x1234), result::kSuccess);
    EXPECT_EQ(TarvoLib_GetContext(), 0x1234u);
    static_cast<void>(TarvoLib_Finalize());
    EXPECT_EQ(TarvoLib_GetContext(), 0u);
}

TEST_F(LifecycleTest, ElevateFlagIsStoredBySetUp) {
    // The last argument of InitializeEx is stored as the flag, here 0; plain Initialize stores 1.
    ASSERT_EQ(TarvoLib_InitializeEx(nullptr, nullptr, 0, 0), result::kSuccess);
    EXPECT_EQ(ElevateFlag(), 0);
    static_cast<void>(TarvoLib_Finalize());
    ASSERT_EQ(TarvoLib_Initialize(nullptr, nullptr, 0), result::kSuccess);
    EXPECT_EQ(ElevateFlag(), 1);
    static_cast<void>(TarvoLib_Finalize());
}

// The flag is global so that the worker-start hook, a lambda without captures, can reach it.
platform::Event gReleaseWorker;

TEST_F(LifecycleTest, WorkerThatMissesTheHandshakeLeavesALibraryWithoutManager) {
    // The handshake gives up after 50 ms, while the hook holds the worker for up to 10 s, so
    // Initialize fails with 517.
    hooks::SetHandshakeTimeout(50);
    hooks::SetWorkerStartHook([] { gReleaseWorker.Wait(10000); });

    EXPECT_EQ(TarvoLib_Initialize(nullptr, nullptr, 0x77), result::kNotReady);
    EXPECT_NE(LogText().find(Logged("Initialize Failed : 517")), std::string::npos);
    // The context is stored even though set-up failed.
    EXPECT_EQ(TarvoLib_GetContext(), 0x77u);
    // Failed, yet initialised: a second call is refused and nothing forwards.
    EXPECT_EQ(TarvoLib_Initialize(nullptr, nullptr, 0), result::kAlreadyInitialised);
    JobHandle handle = 0;
    EXPECT_EQ(TarvoLib_CreateJob(&handle, "k", "n"), result::kNotReady);

    // Even once the late worker has made its manager, the library stays unusable.
    gReleaseWorker.Set();
    // The hook is cleared before Finalize, so workers that start later are not held.
    hooks::SetWorkerStartHook(nullptr);
    EXPECT_EQ(TarvoLib_CreateJob(&handle, "k", "n"), result::kNotReady);

    EXPECT_EQ(TarvoLib_Finalize(), result::kSuccess);
    // The timeout is set back to 0 before the new Initialize, which then succeeds and forwards
    // calls again.
    hooks::SetHandshakeTimeout(0);
    EXPECT_EQ(TarvoLib_Initialize(nullptr, nullptr, 0), result::kSuccess);
    EXPECT_EQ(TarvoLib_CreateJob(&handle, "k", "n"), result::kSuccess);
    static_cast<void>(TarvoLib_Finalize());
}

TEST_F(LifecycleTest, WorkerThatDoesNotEndInTimeIsLeftBehindWithoutFreeingUnderIt) {
    ASSERT_EQ(TarvoLib_Initialize(nullptr, nullptr, 0), result::kSuccess);
    // These are static so that the posted lambda, which has no captures, can use them.
    static platform::Event release;
    static platform::Event stuck;
    // Block the worker in a posted task so it cannot see the quit request.
    CDownloadLibThread::Instance()->Loop().Post([] {
        stuck.Set();
        release.Wait(10000);
    });
    // Finalize is called only once the worker is inside the task, so it cannot pick up the quit
    // request first.
    ASSERT_TRUE(stuck.Wait(5000));
    EXPECT_EQ(TarvoLib_Finalize(), result::kSuccess);
    EXPECT_NE(LogText().find(Logged("Force TerminateThread")), std::string::npos);
    // Once the worker has been left behind, the library no longer reports a worker instance.
    EXPECT_EQ(CDownloadLibThread::Instance(), nullptr);
    // The worker comes free later, ends on its own and frees what it kept.
    release.Set();
    // Polls for up to 500 × 10 ms = 5 s until the stranded worker has ended.
    for (int i = 0; i < 500 && hooks::LiveWorkers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hooks::LiveWorkers(), 0);
}

}  // namespace
