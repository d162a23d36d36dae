// Protocol layers on a real loopback connection: stacking order, where chunks
// go, and the agent layer's report and reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "ostra/norvikqos/Lib_SSL/qvISecureSocketClientLayer.h"
#include "ostra/norvikqos/agent/nwAgentMessages.h"
#include "ostra/norvikqos/agent/nwCAgentLayer.h"
#include "ostra/norvikqos/http/qvIHttpClientExLayer.h"
#include "ostra/norvikqos/link/qvICDNLocalClientLayer.h"
#include "ostra/norvikqos/stack/nwStreamFrame.h"
#include "ostra/norvikqos/stack/nwTLayer.h"

using namespace nettest;

namespace {

// Face type handed to nwTLayer as its template argument for ProbeLayer, with an id of its own.
class qvIProbeLayer : public qvIUnknown {
  public:
    static constexpr uint32_t kInterfaceId = 0x7001;
};

// A layer that records what reaches it from above and what the context tells it.
class ProbeLayer final : public nwTLayer<qvIProbeLayer> {
  public:
    // Appends rather than overwrites, so a test sees every byte sent down to it in order.
    // Returning kOk is what lets the SendDown of the layer above report success.
    qvResult OnDataFromAbove(const nwDataChunk& chunk) override {
        fromAbove.append(reinterpret_cast<const char*>(chunk.data), chunk.length);
        return qv::kOk;
    }
    // Set when the context closes its layers. The first test waits on this flag after the peer
    // hangs up.
    void OnLayerClose() override { closed = true; }
    using nwCApplicationStack::SendDown;

    // Every byte given to OnDataFromAbove, in arrival order.
    std::string fromAbove;
    bool closed = false;
};

// Each callback adds one entry to log, so a test can check both which events came and in what
// order. Only the connect entry shows the context value.
class RecordingAgentListener final : public nwIAgentListener {
  public:
    void OnAgentConnect(uint32_t context) override {
        log.push_back("connect:" + std::to_string(context));
    }
    // The uint8_t result is promoted to int by std::to_string, so a reply byte of 3 is logged as
    // "reply:3" rather than as a raw character.
    void OnAgentReply(uint32_t, uint8_t result) override {
        log.push_back("reply:" + std::to_string(result));
    }
    void OnAgentClose(uint32_t) override { log.push_back("close"); }
    void OnAgentConnectTimeout(uint32_t) override { log.push_back("connect-timeout"); }
    void OnAgentReceiveTimeout(uint32_t) override { log.push_back("receive-timeout"); }
    std::vector<std::string> log;
};

// Builds the message the way a real sender does, so Seal applies the sender's padding. A one-byte
// payload comes out as 16 bytes whose length field reads 2. The result is a string so it can go
// straight to SendAll.
std::string Frame(uint16_t category, uint16_t command, const std::string& payload) {
    nwStreamMessage message = nwStreamMessage::Allocate(payload.size());
    std::memcpy(message.Payload(), payload.data(), payload.size());
    const auto bytes = message.Seal(category, command);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// listener is a loopback socket that accepts. Each connecting test calls Connect on a context with
// its address, then Accept to get the peer end.
class LayerStackTest : public ::testing::Test, public NetFixture {
  protected:
    Listener listener;
};

TEST_F(LayerStackTest, LayerPushedOnTopSendsThroughTheOneBelow) {
    auto context = MakeContext(0);
    auto bottom = qvMakeObject<ProbeLayer>();
    auto top = qvMakeObject<ProbeLayer>();
    // The id given here is the one FindLayer later looks up by.
    ASSERT_EQ(context->AttachLayer(qvSmartPtr<>(bottom->Application()), 0x2017, true), qv::kOk);
    // Attached after the bottom, so this layer becomes the top of the stack.
    ASSERT_EQ(context->AttachLayer(qvSmartPtr<>(top->Application()), 0x200F, false), qv::kOk);
    EXPECT_EQ(context->GetTopLayer().Get(), top->Application());
    qvSmartPtr<> found;
    ASSERT_EQ(context->FindLayer(0x2017, found), qv::kOk);
    EXPECT_EQ(found.Get(), bottom->Application());
    // 0x2003 was never attached, so the lookup fails.
    EXPECT_TRUE(qv::Failed(context->FindLayer(0x2003, found)));
    // Unknown class ids leave the stack as it was.
    EXPECT_TRUE(qv::Failed(context->PushLayer(0x7777, true)));

    // Connect returns before the connection is accepted. Accept then gives the test the far end to
    // read from and close.
    EXPECT_EQ(context->Connect(listener.Address()), qv::kOk);
    const auto peer = listener.Accept();
    ASSERT_NE(peer, platform::sock::kInvalidHandle);

    const uint8_t down[] = {'a', 'b', 'c'};
    // Checked without spinning the loop: a chunk sent down by the top reaches the bottom's
    // OnDataFromAbove within the call.
    EXPECT_TRUE(qv::Succeeded(top->SendDown(nwDataChunk{down, sizeof down})));
    EXPECT_EQ(bottom->fromAbove, "abc");
    const uint8_t wire[] = {'x', 'y'};
    // The bottom has no layer under it, so its chunk goes onto the socket. Spin(10) lets the loop
    // write it before the peer reads.
    EXPECT_TRUE(qv::Succeeded(bottom->SendDown(nwDataChunk{wire, sizeof wire})));
    Spin(10);
    EXPECT_EQ(ReceiveExactly(peer, 2), "xy");

    // A graceful close by the peer reaches every layer, so both flags must end up set.
    CloseGraceful(peer);
    ASSERT_TRUE(RunUntil([&] { return top->closed && bottom->closed; }));
    // By this point both layers have seen the close, so the result of Close is not checked.
    static_cast<void>(context->Close());
}

// A layer that no context holds has nothing below or above it.
TEST_F(LayerStackTest, UnpushedLayerForwardsNothing) {
    auto layer = qvMakeObject<ProbeLayer>();
    uint32_t rate = 7;
    // On failure the out value is cleared, here from 7 to 0.
    EXPECT_EQ(layer->GetLayerReceiveRate(rate), qv::kFail);
    EXPECT_EQ(rate, 0u);
    const uint8_t byte = 1;
    EXPECT_EQ(layer->SendDown(nwDataChunk{&byte, 1}), qv::kFail);
    // Nothing above takes the byte, so 0 bytes are reported as passed.
    EXPECT_EQ(layer->PassUp(&byte, 1), 0);
    void* face = nullptr;
    // The net-stack id is answered with the layer's nwIQoSNetStack face.
    EXPECT_EQ(layer->Application()->QueryInterface(kNetStackInterfaceId, &face), qv::kLayerOk);
    EXPECT_EQ(face, static_cast<nwIQoSNetStack*>(layer.Get()));
    EXPECT_EQ(layer->RefCount(), 1u);  // no reference added
    // Any other id is refused with kLayerFail.
    EXPECT_EQ(layer->QueryInterface(0x1234, &face), qv::kLayerFail);
}

// Holders of a layer made by the factory ask for its application face by the
// face's id rather than guess its class: each layer answers its own face, the
// same one the factory handed out, and no other layer's.
template <class Face>
void ExpectFaceAnswered(uint32_t classId, uint32_t otherFaceId) {
    // Names the class id in any failure below, since one helper serves several classes.
    SCOPED_TRACE(classId);
    qvSmartPtr<> made;
    // Made by the factory from the class id alone.
    ASSERT_TRUE(made.CreateInstance(classId));
    const qvSmartPtr<Face> face = made.Query<Face>();
    ASSERT_TRUE(face);
    // The face is the made object itself, not a separate one.
    EXPECT_EQ(static_cast<qvIUnknown*>(face.Get()), made.Get());
    // Starts as a non-null value, its own address. The check that it ends up null therefore shows
    // that a refused query clears the out pointer.
    void* other = &other;
    EXPECT_FALSE(made.QueryInterface(otherFaceId, &other));
    EXPECT_EQ(other, nullptr);
}

// Each class is paired with another layer's face id that it must refuse.
TEST_F(LayerStackTest, ALayerAnswersItsApplicationFaceByItsId) {
    ExpectFaceAnswered<qvIAgentLayer>(qvClassId::kAgentLayer, qvIHttpClientExLayer::kInterfaceId);
    ExpectFaceAnswered<qvIHttpClientExLayer>(qvClassId::kHttpClientExLayer,
                                             qvICDNLocalClientLayer::kInterfaceId);
    ExpectFaceAnswered<qvICDNLocalClientLayer>(qvClassId::kCDNLocalClientLayer,
                                               qvIAgentLayer::kInterfaceId);
    ExpectFaceAnswered<qvISecureSocketClientLayer>(qvClassId::kSecureSocketClientLayer,
                                                   qvIAgentLayer::kInterfaceId);
    // A plain object has no face to give.
    qvSmartPtr<> timer;
    ASSERT_TRUE(timer.CreateInstance(qvClassId::kTimer));
    // A timer is made by the same factory but has no agent-layer face.
    EXPECT_FALSE(timer.Query<qvIAgentLayer>());
}

TEST_F(LayerStackTest, AgentLayerSendsReportsAndPassesRepliesOn) {
    auto context = MakeContext(qvWatch::kConnectFailed);
    ASSERT_EQ(context->PushLayer(qvClassId::kAgentLayer, true), qv::kOk);
    qvSmartPtr<> top = context->GetTopLayer();
    // The top layer is reached through the agent face. A failed cast stops the test before it
    // would be used.
    auto* agent = dynamic_cast<qvIAgentLayer*>(top.Get());
    ASSERT_NE(agent, nullptr);
    RecordingAgentListener listenerLog;
    // 42 is the context value that comes back in "connect:42".
    agent->SetEventListener(&listenerLog, 42);

    EXPECT_EQ(context->Connect(listener.Address()), qv::kOk);
    const auto peer = listener.Accept();
    // The connect callback fires once the loopback connection is up.
    ASSERT_TRUE(RunUntil([&] { return !listenerLog.log.empty(); }));
    EXPECT_EQ(listenerLog.log, (std::vector<std::string>{"connect:42"}));

    // Bytes 0, 1, 2, and so on, so any reordering or loss in the records would show in the
    // comparison.
    std::vector<uint8_t> records(2 * nwAgent::kRecordSize);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = static_cast<uint8_t>(i);
    // A count of 2 tells SendReport how many records to read from the pointer.
    ASSERT_TRUE(qv::Succeeded(agent->SendReport(nwAgentReport{2, records.data()})));
    // The payload is a 4-byte count followed by the records; MessageSize adds the header and
    // padding.
    const size_t size = nwStreamFrame::MessageSize(4 + records.size());
    const std::string wire = ReceiveExactly(peer, size);
    ASSERT_EQ(wire.size(), size);
    const auto header = nwStreamFrame::ReadHeader(reinterpret_cast<const uint8_t*>(wire.data()));
    EXPECT_EQ(header.category, 768);
    EXPECT_EQ(header.command, 154);
    // The header is 14 bytes, and the length field counts everything after it, padding included.
    EXPECT_EQ(header.length, size - 14);
    // The count is written little-endian in the four bytes right after the header.
    EXPECT_EQ(wire.substr(14, 4), std::string("\x02\x00\x00\x00", 4));
    // The records follow the count unchanged.
    EXPECT_EQ(std::memcmp(wire.data() + 18, records.data(), records.size()), 0);

    // A 16-byte reply whose length field reads 2, then an unknown command.
    const std::string reply = Frame(768, 131, std::string(1, '\x03'));
    ASSERT_EQ(reply.size(), 16u);
    // The reply byte 3 reaches the listener as "reply:3".
    SendAll(peer, reply);
    ASSERT_TRUE(RunUntil([&] { return listenerLog.log.size() == 2; }));
    EXPECT_EQ(listenerLog.log[1], "reply:3");
    // Command 999 has no handler, so the dispatcher ends the connection and the listener sees
    // "close".
    SendAll(peer, Frame(768, 999, "?"));
    ASSERT_TRUE(RunUntil([&] { return listenerLog.log.size() == 3; }));
    EXPECT_EQ(listenerLog.log[2], "close");
    CloseGraceful(peer);
}

// Nothing listens on the port, so the connect attempt fails after Connect has already returned
// kOk.
TEST_F(LayerStackTest, AgentConnectFailureIsReportedAsTimeoutThenClose) {
    auto context = MakeContext(qvWatch::kConnectFailed);
    ASSERT_EQ(context->PushLayer(qvClassId::kAgentLayer, true), qv::kOk);
    qvSmartPtr<> top = context->GetTopLayer();
    RecordingAgentListener listenerLog;
    dynamic_cast<qvIAgentLayer*>(top.Get())->SetEventListener(&listenerLog, 0);
    uint16_t closedPort = 0;
    {
        // The probe only borrows a free port. It closes at the end of this block, leaving the port
        // with no listener.
        Listener probe;
        closedPort = probe.Port();
    }
    EXPECT_EQ(context->Connect(cpAddress{kLoopback, closedPort}), qv::kOk);
    // A failed connect is reported as a connect timeout followed by a close, two entries in all.
    ASSERT_TRUE(RunUntil([&] { return listenerLog.log.size() == 2; }));
    EXPECT_EQ(listenerLog.log, (std::vector<std::string>{"connect-timeout", "close"}));
}

}  // namespace
