// The stream dispatcher and the framed message: how bytes of a connection are
// cut into messages, which handler gets them, what is left waiting, and what
// closes the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostra/norvikqos/agent/nwAgentMessages.h"
#include "ostra/norvikqos/object/qvSmartPtr.h"
#include "ostra/norvikqos/stack/nwCStreamDispatcher.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A message as a sender builds it.
Bytes Frame(uint16_t category, uint16_t command, const Bytes& payload) {
    // Sealed like a real sender's message, so padding and the length field are the sender's.
    nwStreamMessage message = nwStreamMessage::Allocate(payload.size());
    std::copy(payload.begin(), payload.end(), message.Payload());
    const auto bytes = message.Seal(category, command);
    return {bytes.begin(), bytes.end()};
}

// A header written by hand, with any length field, followed by body.
Bytes RawFrame(uint16_t category, uint16_t command, uint32_t length, const Bytes& body = {}) {
    // Writes only the header, with whatever length is asked for, then the body as given. This lets
    // tests build frames no sender would make, such as unpadded or oversize ones.
    Bytes out(nwStreamFrame::kHeaderSize);
    nwStreamFrameHeader header;
    header.category = category;
    header.command = command;
    header.length = length;
    nwStreamFrame::WriteHeader(header, out.data());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// a is taken by value, so the left operand is copied, extended and returned.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One handler call: the tag of the registration that got it and a copy of the bytes it was given.
struct Call {
    int handler;
    Bytes payload;
};

// Records every typed call, tagged with the handler that got it.
struct Recorder {
    std::vector<Call> calls;
    int tag = 0;
};

// The context pointer for one registration. It is kept in a unique_ptr, so its address stays the
// same while tags_ grows.
struct Tagged {
    Recorder* recorder;
    int tag;
};

// Copies exactly length bytes. A test can therefore see whether a handler got more or less than
// its own message.
void RecordCall(const uint8_t* payload, uint32_t length, void* context) {
    auto* t = static_cast<Tagged*>(context);
    t->recorder->calls.push_back({t->tag, Bytes(payload, payload + length)});
}

class StreamDispatcherTest : public testing::Test {
  protected:
    // Registers a typed handler whose calls carry tag.
    void On(uint16_t category, uint32_t command, int tag) {
        tags_.push_back(std::make_unique<Tagged>(Tagged{&recorder_, tag}));
        ASSERT_EQ(dispatcher_.RegisterHandler(category, command, &RecordCall, tags_.back().get()),
                  qv::kLayerOk);
    }
    int32_t Parse(const Bytes& data) {
        // Preset to a value Parse would never return, so a Parse that left consumed untouched
        // could not pass as one that consumed 0.
        int32_t consumed = 12345;
        EXPECT_EQ(dispatcher_.Parse(data.data(), static_cast<uint32_t>(data.size()), consumed),
                  qv::kLayerOk);
        // The number of bytes consumed: 0 means wait for more, and a negative value closes the
        // connection.
        return consumed;
    }

    nwCStreamDispatcher dispatcher_;
    Recorder recorder_;
    std::vector<std::unique_ptr<Tagged>> tags_;
};

// The wire size is the 14-byte header plus the payload, rounded up to a multiple of 8. The length
// field counts everything after the header. For example, payload 3 gives 17, rounded to 24, so the
// field reads 10. Payload 0 gives 16, so the field reads 2. Payload 600 gives 616, so the field
// reads 602.
TEST(StreamDispatcherFrame, SendersPadToMultiplesOfEightAndCountThePadding) {
    struct Case {
        std::size_t payload;
        std::size_t wire;
        uint32_t lengthField;
    };
    for (const Case c : {Case{0, 16, 2}, Case{1, 16, 2}, Case{2, 16, 2}, Case{3, 24, 10},
                         Case{10, 24, 10}, Case{11, 32, 18}, Case{298 * 2 + 4, 616, 602}}) {
        nwStreamMessage message = nwStreamMessage::Allocate(c.payload);
        ASSERT_TRUE(message.IsValid());
        // The whole capacity is zeroed, which is why padding arrives as zero bytes.
        for (std::size_t i = 0; i < message.PayloadCapacity(); ++i)
            EXPECT_EQ(message.Payload()[i], 0) << "payload " << c.payload << " not zeroed at " << i;
        const auto bytes = message.Seal(0x0304, 0x0506);
        ASSERT_EQ(bytes.size(), c.wire) << "payload " << c.payload;
        // The payload lives in the same buffer, right after the header.
        EXPECT_EQ(bytes.data() + nwStreamFrame::kHeaderSize, message.Payload());
        // Little-endian: category 0x0304 as 04 03, command 0x0506 as 06 05, then six zero bytes.
        // The 32-bit length field takes offsets 10 to 13.
        const Bytes expectedHeader = {0x04,
                                      0x03,
                                      0x06,
                                      0x05,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<uint8_t>(c.lengthField),
                                      static_cast<uint8_t>(c.lengthField >> 8),
                                      0,
                                      0};
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), expectedHeader)
            << "payload " << c.payload;
    }
}

TEST(StreamDispatcherFrame, MessagesAboveTheLimitAreNotBuilt) {
    // The largest payload would need padding, and the padded length field would then exceed
    // kMaxPayloadLength.
    EXPECT_FALSE(nwStreamMessage::Allocate(nwStreamFrame::kMaxPayloadLength).IsValid())
        << "padding would push the length field over the limit";
    EXPECT_TRUE(nwStreamMessage::Allocate(nwStreamFrame::kMaxPayloadLength - 8).IsValid());
    // A default message has no buffer, so sealing it yields no bytes.
    EXPECT_TRUE(nwStreamMessage().Seal(1, 2).empty());
}

TEST(StreamDispatcherFactory, ClassIdMakesADispatcher) {
    qvSmartPtr<nwCStreamDispatcher> dispatcher;
    ASSERT_TRUE(dispatcher.CreateInstance(qvClassId::kStreamDispatcher));
    EXPECT_FALSE(dispatcher->IsRawMode());
    EXPECT_FALSE(dispatcher->IsStopped());
}

// The 2-byte length field makes the handler get the two padding zeros as its payload.
TEST_F(StreamDispatcherTest, EmptyMessageArrivesAsTwoZeroBytes) {
    On(768, 131, 1);
    const Bytes wire = Frame(768, 131, {});
    ASSERT_EQ(wire.size(), 16u);
    EXPECT_EQ(wire[10], 2);
    EXPECT_EQ(Parse(wire), 16);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].payload, (Bytes{0, 0}));
}

// 14 + 10 is already 24, a multiple of 8, so no padding is added and the handler gets exactly the
// 10 bytes.
TEST_F(StreamDispatcherTest, TenBytePayloadTravelsAsTwentyFourBytes) {
    On(7, 9, 1);
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Bytes wire = Frame(7, 9, payload);
    ASSERT_EQ(wire.size(), 24u);
    EXPECT_EQ(Parse(wire), 24);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].payload, payload);
}

TEST_F(StreamDispatcherTest, FirstMatchingHandlerInRegistrationOrderTakesTheMessage) {
    On(768, 154, 1);
    On(768, 131, 2);
    On(768, 131, 3);  // never reached: the earlier entry takes it
    On(769, 131, 4);
    // Two 16-byte messages make 32 bytes. Handler 1 has the wrong command, and handler 3 comes
    // after handler 2.
    EXPECT_EQ(Parse(Frame(768, 131, {9}) + Frame(769, 131, {8})), 32);
    ASSERT_EQ(recorder_.calls.size(), 2u);
    EXPECT_EQ(recorder_.calls[0].handler, 2);
    EXPECT_EQ(recorder_.calls[1].handler, 4);
}

TEST_F(StreamDispatcherTest, TwoMessagesInOneReadAreBothDispatched) {
    On(1, 1, 1);
    On(1, 2, 2);
    const Bytes wire = Frame(1, 1, {0xAA}) + Frame(1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // 16 bytes for the one-byte message plus 24 for the ten-byte one make 40.
    EXPECT_EQ(Parse(wire), 40);
    ASSERT_EQ(recorder_.calls.size(), 2u);
    // One byte is padded to two, so the handler gets 0xAA and a zero.
    EXPECT_EQ(recorder_.calls[0].payload, (Bytes{0xAA, 0}));
    EXPECT_EQ(recorder_.calls[1].payload.size(), 10u);
}

TEST_F(StreamDispatcherTest, MessageSplitAcrossReadsIsDispatchedAfterTheLastPart) {
    On(1, 1, 1);
    const Bytes wire = Frame(1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Every split point, including inside the header, as a context would see it:
    // what was not consumed is handed again with the next read.
    for (std::size_t split = 1; split < wire.size(); ++split) {
        recorder_.calls.clear();
        const Bytes first(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(split));
        // An incomplete message consumes nothing and calls no handler, even when the header itself
        // is cut.
        EXPECT_EQ(Parse(first), 0) << "split " << split;
        EXPECT_TRUE(recorder_.calls.empty()) << "split " << split;
        EXPECT_EQ(Parse(wire), 24) << "split " << split;
        EXPECT_EQ(recorder_.calls.size(), 1u) << "split " << split;
    }
}

// Mimics a context: the consumed bytes are dropped and the rest is handed in again with the next
// byte.
TEST_F(StreamDispatcherTest, ByteByByteFeedingDispatchesEachMessageOnce) {
    On(1, 1, 1);
    On(1, 2, 2);
    const Bytes wire = Frame(1, 1, {}) + Frame(1, 2, {5, 6, 7}) + Frame(1, 1, {4});
    Bytes pending;
    int32_t total = 0;
    for (const uint8_t b : wire) {
        pending.push_back(b);
        const int32_t n = Parse(pending);
        ASSERT_GE(n, 0);
        pending.erase(pending.begin(), pending.begin() + n);
        total += n;
    }
    EXPECT_EQ(total, static_cast<int32_t>(wire.size()));
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(recorder_.calls.size(), 3u);
    // Three bytes make 17 with the header, padded to 24, so the handler gets ten bytes.
    EXPECT_EQ(recorder_.calls[1].payload, (Bytes{5, 6, 7, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(StreamDispatcherTest, ReceiversAcceptUnpaddedLengths) {
    On(1, 1, 1);
    // The receiver takes a length field of 3 as it stands: 14 + 3 = 17 bytes consumed.
    EXPECT_EQ(Parse(RawFrame(1, 1, 3, {7, 8, 9})), 17);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].payload, (Bytes{7, 8, 9}));
}

TEST_F(StreamDispatcherTest, HandlerSeesOnlyItsPayloadNotTheNextMessage) {
    On(1, 1, 1);
    // A message of length 1 followed by the start of another: the handler gets
    // exactly one byte, and the incomplete rest waits.
    const Bytes wire = RawFrame(1, 1, 1, {0x55}) + RawFrame(1, 1, 4, {1, 2});
    // Only the first message, 14 + 1 = 15 bytes, is consumed. The second declares 4 bytes but has
    // 2, so it waits.
    EXPECT_EQ(Parse(wire), 15);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].payload, (Bytes{0x55}));
}

TEST_F(StreamDispatcherTest, UnknownMessageClosesTheConnection) {
    On(768, 131, 1);
    struct Case {
        const char* what;
        Bytes wire;
    };
    const Case cases[] = {
        {"unknown command", Frame(768, 132, {1})},
        {"unknown category", Frame(769, 131, {1})},
        {"after a good message", Frame(768, 131, {1}) + Frame(768, 999, {})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.wire), -1) << c.what;
    // The single call is from the third case's good message.
    EXPECT_EQ(recorder_.calls.size(), 1u);
}

TEST_F(StreamDispatcherTest, NoHandlerAtAllClosesTheConnection) {
    // With no registrations, every typed message is unknown.
    EXPECT_EQ(Parse(Frame(1, 1, {})), -1);
}

TEST_F(StreamDispatcherTest, LengthFieldAboveTheLimitIsRefusedWithoutWaiting) {
    On(1, 1, 1);
    // Only the header has arrived: an honest large message would wait, one
    // above the limit is refused at once.
    EXPECT_EQ(Parse(RawFrame(1, 1, nwStreamFrame::kMaxPayloadLength)), 0);
    EXPECT_EQ(Parse(RawFrame(1, 1, nwStreamFrame::kMaxPayloadLength + 1)), -1);
    EXPECT_EQ(Parse(RawFrame(1, 1, 0xFFFFFFFFu)), -1);
    // Also for a message no handler knows: the length is judged first.
    EXPECT_EQ(Parse(RawFrame(2, 2, 0xFFFFFFF0u)), -1);
    EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(StreamDispatcherTest, ShortOrNullInputWaits) {
    On(1, 1, 1);
    // Fewer than the 14 header bytes, or no bytes at all, consume nothing.
    EXPECT_EQ(Parse({}), 0);
    EXPECT_EQ(Parse(Bytes(13, 0)), 0);
    int32_t consumed = 7;
    // A null buffer is treated as empty whatever length comes with it.
    EXPECT_EQ(dispatcher_.Parse(nullptr, 100, consumed), qv::kLayerOk);
    EXPECT_EQ(consumed, 0);
}

TEST_F(StreamDispatcherTest, ReplyOfByteThreeReachesTheHandler) {
    On(nwAgent::kCategory, nwAgent::kCommandReply, 1);
    const nwStreamMessage reply = nwBuildAgentReplyMessage(3);
    const auto bytes = reply.Bytes();
    const Bytes wire(bytes.begin(), bytes.end());
    // Category 768 is 0x0300 and command 131 is 0x83, both little-endian. The length field is 2,
    // and the reply byte 3 is followed by one padding zero.
    ASSERT_EQ(wire, (Bytes{0x00, 0x03, 0x83, 0x00, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0}));
    EXPECT_EQ(Parse(wire), 16);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].payload[0], 3);
}

TEST_F(StreamDispatcherTest, StoppedDispatcherParsesNothing) {
    On(1, 1, 1);
    dispatcher_.Stop();
    // A stopped dispatcher consumes nothing and judges nothing.
    EXPECT_EQ(Parse(Frame(1, 1, {})), 0);
    EXPECT_EQ(Parse(Frame(9, 9, {})), 0) << "not even an unknown message is judged";
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_TRUE(dispatcher_.IsStopped());
}

// A handler whose connection closes under it stops the dispatcher; the
// messages behind it in the same read are left alone.
void StopOnCall(const uint8_t*, uint32_t, void* context) {
    // The context given at registration is the dispatcher itself.
    static_cast<nwCStreamDispatcher*>(context)->Stop();
}

TEST(StreamDispatcherStop, StopInsideAHandlerLeavesTheRestOfTheRead) {
    nwCStreamDispatcher dispatcher;
    EXPECT_TRUE(qv::Succeeded(dispatcher.RegisterHandler(1, 1, &StopOnCall, &dispatcher)));
    const Bytes wire = Frame(1, 1, {}) + Frame(1, 1, {}) + Frame(5, 5, {});
    int32_t consumed = 0;
    EXPECT_TRUE(qv::Succeeded(dispatcher.Parse(wire.data(), static_cast<uint32_t>(wire.size()), consumed)));
    // Only the first 16-byte message is consumed. The second, identical one and the unknown one
    // after it are never judged.
    EXPECT_EQ(consumed, 16);
}

// The raw handler used below: consumes whole 4-byte words, records them.
struct RawSink {
    std::vector<Bytes> seen;
    int32_t answer = 0;  // when not 0, returned instead
};

// Records every call, then claims whole 4-byte words, so 18 bytes yield 16 and 2 bytes yield 0. A
// non-zero answer replaces that count.
int32_t RawWords(const uint8_t* data, uint32_t length, void* context) {
    auto* sink = static_cast<RawSink*>(context);
    sink->seen.emplace_back(data, data + length);
    if (sink->answer != 0)
        return sink->answer;
    return static_cast<int32_t>(length / 4 * 4);
}

TEST_F(StreamDispatcherTest, RawHandlerGetsTheBytesFromTheFirstAndSaysHowManyItTook) {
    On(1, 1, 1);  // registered first, but in raw mode no header is read
    RawSink sink;
    ASSERT_EQ(dispatcher_.RegisterRawHandler(&RawWords, &sink), qv::kLayerOk);
    EXPECT_TRUE(dispatcher_.IsRawMode());

    const Bytes frameLooking = Frame(1, 1, {});  // 16 bytes, looks like a typed message
    const Bytes wire = frameLooking + Bytes{1, 2};
    // 18 bytes arrive. The handler takes 16, is called again on the 2 left over, takes none, and
    // Parse reports 16.
    EXPECT_EQ(Parse(wire), 16);
    EXPECT_TRUE(recorder_.calls.empty()) << "typed handler used in raw mode";
    ASSERT_EQ(sink.seen.size(), 2u) << "called again after consuming, then needed more";
    EXPECT_EQ(sink.seen[0], wire);
    EXPECT_EQ(sink.seen[1], (Bytes{1, 2}));
}

TEST_F(StreamDispatcherTest, RawHandlerErrorsCloseTheConnection) {
    RawSink sink;
    EXPECT_TRUE(qv::Succeeded(dispatcher_.RegisterRawHandler(&RawWords, &sink)));
    sink.answer = -5;
    // A negative answer from the raw handler is passed on as Parse's result.
    EXPECT_EQ(Parse(Bytes(8, 1)), -5);
    sink.answer = 9;  // claims more than it was given
    // Claiming 9 of 8 bytes is refused with -1.
    EXPECT_EQ(Parse(Bytes(8, 1)), -1);
}

TEST(StreamDispatcherAgent, ReportMessageCarriesCountAndRecordsUnchanged) {
    Bytes records(2 * nwAgent::kRecordSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = static_cast<uint8_t>(i * 7);
    const nwStreamMessage message = nwBuildAgentReportMessage({2, records.data()});
    const auto bytes = message.Bytes();
    ASSERT_EQ(bytes.size(), nwStreamFrame::MessageSize(4 + records.size()));
    const nwStreamFrameHeader header = nwStreamFrame::ReadHeader(bytes.data());
    EXPECT_EQ(header.category, 768);
    EXPECT_EQ(header.command, 154);

    nwAgentReport read;
    // The length field, padding included, is what the reader is given, not the exact payload size.
    ASSERT_TRUE(nwReadAgentReport(bytes.data() + 14, header.length, read));
    EXPECT_EQ(read.count, 2u);
    EXPECT_TRUE(std::equal(records.begin(), records.end(), read.records));
}

TEST(StreamDispatcherAgent, ReportPayloadShorterThanItsCountIsRejected) {
    struct Case {
        const char* what;
        Bytes payload;
    };
    Bytes oneRecord = {1, 0, 0, 0};
    oneRecord.resize(4 + nwAgent::kRecordSize - 1);
    const Case cases[] = {
        {"no count", {1, 0, 0}},
        {"one byte short", oneRecord},
        {"count that would wrap", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        nwAgentReport read;
        EXPECT_FALSE(
            nwReadAgentReport(c.payload.data(), static_cast<uint32_t>(c.payload.size()), read))
            << c.what;
    }
    nwAgentReport read;
    const Bytes empty = {0, 0, 0, 0, 0, 0};
    // Count 0 with two padding bytes is a valid empty report.
    EXPECT_TRUE(nwReadAgentReport(empty.data(), 6, read));
    EXPECT_EQ(read.count, 0u);
    // A count with no records to copy cannot be built.
    EXPECT_FALSE(nwBuildAgentReportMessage({1, nullptr}).IsValid());
    // One record over kMaxRecords is refused when the message is built.
    EXPECT_FALSE(nwBuildAgentReportMessage({nwAgent::kMaxRecords + 1, nullptr}).IsValid());
}

}  // namespace
