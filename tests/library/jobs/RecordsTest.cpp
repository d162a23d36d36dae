/*
 * Covers the records a started job hands to the host. Each test starts a two-file job, clears what
 * the recording host has seen, then drives the fake engine (fake_) to report progress, sizes,
 * finished files and messages. It checks which event codes reached the host and what the
 * TarvoLib_Get* calls return. A read moves a record out, so a second read leaves the caller's
 * output as it was. The last test runs the library thread's appends concurrently with the host's
 * reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "LibraryHarness.h"
#include "platform/Event.h"

namespace {

using namespace tarvo;
using tvxtest::LibraryTest;
using tvxtest::SeenEvent;

class RecordsTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        job_ = MakeJob("records", 2);
        ASSERT_EQ(TarvoLib_StartJob(job_, 1), result::kSuccess);
        // Clearing after the start leaves only the events each test causes.
        host_.Clear();
    }
    CJob* J() { return &Job(job_); }
    // Replaces the job's status through the fake, so later ticks and completions see bytes as
    // downloaded.
    void SetDownloaded(int64_t bytes) {
        JobStatus status = J()->Status();
        status.fileCount = 2;
        status.downloaded = bytes;
        fake_->SetJobStatus(J(), status);
    }

    JobHandle job_ = 0;
};

TEST_F(RecordsTest, TickRaisesProgressOnlyOnceBytesArrived) {
    // With nothing downloaded, a tick is counted but raises no event.
    fake_->RunTick();
    EXPECT_TRUE(host_.Seen().empty());
    EXPECT_EQ(fake_->ticks, 1);
    SetDownloaded(10);
    fake_->RunTick();
    // One progress event reaches the host twice, first as a message and then as a callback.
    const std::vector<SeenEvent> expected = {{SeenEvent::Via::Message, 514, job_},
                                             {SeenEvent::Via::Callback, 514, job_}};
    EXPECT_EQ(host_.Seen(), expected);
}

TEST_F(RecordsTest, CompletionWithBytesRaisesProgressThenCompleted) {
    SetDownloaded(10);
    // Because bytes have arrived, completion raises progress (514) before completed (516),
    // releases the job and stops the tick.
    fake_->CompleteJob(J(), 2, 0);
    EXPECT_EQ(host_.CallbackCodes(), (std::vector<int32_t>{514, 516}));
    EXPECT_EQ(J()->State(), JobState::Completed);
    EXPECT_FALSE(fake_->Holds(J()));
    EXPECT_FALSE(fake_->TickRunning());
    // The -1 values make any field the call leaves unwritten visible.
    JobResultRecord record{-1, -1, -1};
    ASSERT_EQ(TarvoLib_GetJobResult(job_, &record), result::kSuccess);
    EXPECT_EQ(record.fileCount, 2);
    EXPECT_EQ(record.valueA, 2);
    EXPECT_EQ(record.valueB, 0);
    // Moved out: the next read leaves the output as it is.
    JobResultRecord again{-1, -1, -1};
    ASSERT_EQ(TarvoLib_GetJobResult(job_, &again), result::kSuccess);
    EXPECT_EQ(again.fileCount, -1);
}

TEST_F(RecordsTest, CompletionWithoutBytesRaisesOnlyCompleted) {
    fake_->CompleteJob(J(), 0, 0);
    EXPECT_EQ(host_.CallbackCodes(), (std::vector<int32_t>{516}));
}

TEST_F(RecordsTest, SizeRecordReplacedBeforeItIsRead) {
    // Each report raises its own 513, but only one record is kept: the second report replaces the
    // first.
    fake_->ReportSizeKnown(J(), 2, 100);
    fake_->ReportSizeKnown(J(), 2, 300);
    EXPECT_EQ(host_.CallbackCodes(), (std::vector<int32_t>{513, 513}));
    JobSizeRecord record{-1, -1};
    ASSERT_EQ(TarvoLib_GetJobSize(job_, &record), result::kSuccess);
    EXPECT_EQ(record.fileCount, 2);
    EXPECT_EQ(record.total, 300);
    JobSizeRecord untouched{-1, -1};
    // The record was already taken, so the output keeps its -1.
    ASSERT_EQ(TarvoLib_GetJobSize(job_, &untouched), result::kSuccess);
    EXPECT_EQ(untouched.total, -1);
    // Once bytes have arrived the size is no longer announced.
    SetDownloaded(1);
    host_.Clear();
    fake_->ReportSizeKnown(J(), 2, 500);
    EXPECT_TRUE(host_.Seen().empty());
}

TEST_F(RecordsTest, CompletedFileRecordsCarryUrlCommaAndPath) {
    SetDownloaded(1);
    const FileEntry& first = J()->File(0);
    const std::string path = first.LocalPath();
    std::string upper = path;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    // The upper-cased path still matches file 0, and the record keeps the spelling as reported.
    fake_->ReportFileDone(J(), upper.c_str(), nullptr, first.url.c_str());
    // Neither a second report for a file already done nor an unknown path raises an event.
    fake_->ReportFileDone(J(), path.c_str(), nullptr, first.url.c_str());  // already done
    fake_->ReportFileDone(J(), "/no/such/file", nullptr, "x");
    const std::string second = J()->File(1).LocalPath();
    fake_->ReportFileDone(J(), second.c_str(), "detail text", "extra");
    EXPECT_EQ(host_.CallbackCodes(), (std::vector<int32_t>{515, 515}));

    CompletedFileRecord record{};
    ASSERT_EQ(TarvoLib_GetCompletedFile(job_, &record), result::kSuccess);
    EXPECT_EQ(record.fileCount, 2);
    EXPECT_EQ(record.sequence, 1);
    // With no detail, the text is the last argument, a comma, then the reported path; with detail
    // it is the last argument, a comma, then the detail.
    EXPECT_EQ(std::string(record.text), first.url + "," + upper);
    ASSERT_EQ(TarvoLib_GetCompletedFile(job_, &record), result::kSuccess);
    EXPECT_EQ(record.sequence, 2);
    EXPECT_STREQ(record.text, "extra,detail text");
    EXPECT_EQ(J()->File(1).state, FileState::Done);
}

TEST_F(RecordsTest, CompletedFileTextIsCutAt1023Characters) {
    const std::string path = J()->File(0).LocalPath();
    const std::string longExtra(2000, 'u');
    fake_->ReportFileDone(J(), path.c_str(), nullptr, longExtra.c_str());
    CompletedFileRecord record{};
    ASSERT_EQ(TarvoLib_GetCompletedFile(job_, &record), result::kSuccess);
    // The 2000-character extra text is cut to 1023 characters.
    EXPECT_EQ(std::strlen(record.text), 1023u);
}

TEST_F(RecordsTest, MessagesWithAndWithoutText) {
    fake_->QueueJobMessage(J(), message::kDownloadFailed, "http://127.0.0.1/a");
    fake_->QueueJobMessage(J(), message::kNetworkDown, nullptr);
    fake_->QueueJobMessage(J(), message::kNetworkBack, "");
    EXPECT_EQ(host_.CallbackCodes(), (std::vector<int32_t>{517, 517, 517}));

    int32_t length = -1;
    ASSERT_EQ(TarvoLib_GetJobMessageLength(job_, &length), result::kSuccess);
    // The length 19 is the 18 characters of the address plus the terminator.
    EXPECT_EQ(length, 19);
    std::string buffer(length, '#');
    JobMessage message{0, buffer.data()};
    ASSERT_EQ(TarvoLib_GetJobMessage(job_, &message), result::kSuccess);
    EXPECT_EQ(message.code, message::kDownloadFailed);
    EXPECT_STREQ(buffer.c_str(), "http://127.0.0.1/a");

    for (int32_t expected : {message::kNetworkDown, message::kNetworkBack}) {
        ASSERT_EQ(TarvoLib_GetJobMessageLength(job_, &length), result::kSuccess);
        // Both a null text and an empty text give length 0, and the host's buffer is not written.
        EXPECT_EQ(length, 0);
        char untouched[4] = "abc";
        JobMessage bare{0, untouched};
        ASSERT_EQ(TarvoLib_GetJobMessage(job_, &bare), result::kSuccess);
        EXPECT_EQ(bare.code, expected);
        EXPECT_STREQ(untouched, "abc");
    }
    // With the queue empty, the call succeeds with code kSuccess and accepts a null text pointer.
    JobMessage none{0, nullptr};
    ASSERT_EQ(TarvoLib_GetJobMessage(job_, &none), result::kSuccess);
    EXPECT_EQ(none.code, result::kSuccess);
}

// The host allocates what the length call told; a message the worker queues
// between the two calls must never be written into that smaller buffer.
TEST_F(RecordsTest, AMessageQueuedAfterTheLengthWasAskedWaitsForTheNextLengthCall) {
    // The length is asked while the queue is still empty.
    int32_t length = -1;
    ASSERT_EQ(TarvoLib_GetJobMessageLength(job_, &length), result::kSuccess);
    EXPECT_EQ(length, 0);
    fake_->QueueJobMessage(J(), message::kDownloadFailed, "http://127.0.0.1/a-longer-address");
    char oneByte[1] = {'#'};
    JobMessage early{0, oneByte};
    // The message queued after that length call is held back: the code stays kSuccess and the
    // one-byte buffer stays '#'.
    ASSERT_EQ(TarvoLib_GetJobMessage(job_, &early), result::kSuccess);
    EXPECT_EQ(early.code, result::kSuccess);
    EXPECT_EQ(oneByte[0], '#');

    // A fresh length call releases the held message with its true length.
    ASSERT_EQ(TarvoLib_GetJobMessageLength(job_, &length), result::kSuccess);
    std::string buffer(static_cast<size_t>(length), '#');
    JobMessage message{0, buffer.data()};
    ASSERT_EQ(TarvoLib_GetJobMessage(job_, &message), result::kSuccess);
    EXPECT_EQ(message.code, message::kDownloadFailed);
    EXPECT_STREQ(buffer.c_str(), "http://127.0.0.1/a-longer-address");
}

TEST_F(RecordsTest, FailJobLetsGoAndStillQueuesItsMessage) {
    // Failing the job releases it without changing its state from Running, yet its message is
    // still queued and announced once.
    fake_->FailJob(J(), message::kEngineGaveUp, "gave up");
    EXPECT_FALSE(fake_->Holds(J()));
    EXPECT_EQ(J()->State(), JobState::Running);
    EXPECT_EQ(host_.CallbackCodes(), (std::vector<int32_t>{517}));
    // Helpers ignore a job that is no longer held.
    fake_->QueueJobMessage(J(), message::kDownloadFailed, "x");
    EXPECT_EQ(host_.CallbackCodes().size(), 1u);
}

TEST_F(RecordsTest, MarkAllOfflineQueuesNetworkDownForEveryHeldJob) {
    const JobHandle other = MakeJob("other");
    ASSERT_EQ(TarvoLib_StartJob(other, 1), result::kSuccess);
    host_.Clear();
    fake_->MarkAllOffline();
    const std::vector<SeenEvent> seen = host_.Seen();
    // Each held job gets one message event and one callback, job_ first and then other, so the
    // callbacks sit at indexes 1 and 3.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], (SeenEvent{SeenEvent::Via::Callback, 517, job_}));
    EXPECT_EQ(seen[3], (SeenEvent{SeenEvent::Via::Callback, 517, other}));
}

TEST_F(RecordsTest, WorkerAppendsAndHostTakesSafelyAtTheSameTime) {
    constexpr int kCount = 3000;
    CJob* job = J();
    platform::Event done;
    // The appends run on the library's own thread, so they race this thread's reads.
    CDownloadLibThread::Instance()->Loop().Post([job, &done] {
        for (int i = 0; i < kCount; ++i) {
            const std::string text = "message " + std::to_string(i);
            // Appends without the engine lock: only the job's own guard protects them.
            job->PushMessage(message::kDownloadFailed, text.c_str());
            CompletedFileRecord record{};
            record.sequence = i;
            job->PushCompletedFile(record);
        }
        done.Set();
    });
    int messages = 0;
    int completed = 0;
    char buffer[64];
    // The host keeps polling until all 3000 of each kind are taken, and checks they come out in
    // the order appended.
    while (messages < kCount || completed < kCount) {
        int32_t length = 0;
        ASSERT_EQ(TarvoLib_GetJobMessageLength(job_, &length), result::kSuccess);
        // The longest text, "message 2999", needs 13 bytes with its terminator, well inside the
        // 64-byte buffer.
        ASSERT_LT(length, static_cast<int32_t>(sizeof buffer));
        JobMessage message{0, buffer};
        ASSERT_EQ(TarvoLib_GetJobMessage(job_, &message), result::kSuccess);
        if (message.code == message::kDownloadFailed) {
            EXPECT_EQ(std::string(buffer), "message " + std::to_string(messages));
            ++messages;
        }
        CompletedFileRecord record{};
        // A call with nothing to take leaves the -1, which tells an empty read from a real record.
        record.sequence = -1;
        ASSERT_EQ(TarvoLib_GetCompletedFile(job_, &record), result::kSuccess);
        if (record.sequence >= 0) {
            EXPECT_EQ(record.sequence, completed);
            ++completed;
        }
    }
    // This waits up to 5000 ms for the worker to finish appending.
    EXPECT_TRUE(done.Wait(5000));
}

}  // namespace
