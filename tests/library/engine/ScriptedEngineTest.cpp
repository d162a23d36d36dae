// The scripted engine's own sockets, on each system: a frame the library
// sends in pieces is read whole, and a link the other side ends is seen ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ScriptedEngine.h"
#include "engine/link/WireFormat.h"
#include "ostra/norvikqos/link/nwCDNLocalMessages.h"
#include "support/TestSocket.h"
#include "StandInEngine.h"

namespace {

TEST(ScriptedEngineTest, ReadsFramesSentInPiecesAndSeesTheLinkEnd) {
    std::string why;
    ASSERT_TRUE(tvxtest::EnterEngineNetwork(why)) << why;
    tvxtest::ScriptedEngine engine;
    ASSERT_TRUE(engine.Listening());
    const tvxtest::TestSocket client = tvxtest::ConnectToLoopback(57006);
    ASSERT_NE(client, tvxtest::kNoSocket);
    ASSERT_TRUE(engine.Accept());
    const std::string frame =
        engine::wire::FrameWriter(nwCDNLocal::kCmdEngineState).U32(7).Finish() +
        engine::wire::FrameWriter(nwCDNLocal::kCmdEngineText).Finish();
    for (size_t at = 0; at < frame.size(); at += 5)
        ASSERT_TRUE(tvxtest::SendAll(client, frame.data() + at, std::min<size_t>(5, frame.size() - at)));
    tvxtest::LinkFrame read;
    ASSERT_TRUE(engine.Read(read));
    EXPECT_EQ(read.command, nwCDNLocal::kCmdEngineState);
    ASSERT_TRUE(engine.Read(read));
    EXPECT_EQ(read.command, nwCDNLocal::kCmdEngineText);
    tvxtest::CloseSocket(client);
    EXPECT_FALSE(engine.Read(read));
}

}  // namespace
