// Which life changes a connection context may make, and the state numbers it
// answers for them.
#include <gtest/gtest.h>

#include "ostra/norvikqos/core/cpContextLife.h"
#include "ostra/norvikqos/core/qvIQoSContext.h"

namespace {

using L = cpEContextLife;
using P = cpEContextPump;

TEST(ContextLifeTest, OnlyTheConnectionsOwnPathsAreAllowed) {
    struct Case {
        L from;
        L to;
        bool allowed;
    };
    const Case cases[] = {
        {L::kNew, L::kInitialising, true},
        {L::kNew, L::kConnecting, false},
        {L::kNew, L::kClosing, false},  // a context never initialised does not close
        {L::kInitialising, L::kNew, true},
        {L::kInitialising, L::kConnected, true},  // an adopted socket
        {L::kSocketReady, L::kResolving, true},
        {L::kSocketReady, L::kConnected, false},  // only through connecting
        {L::kResolving, L::kSocketReady, true},
        {L::kResolving, L::kConnected, false},
        {L::kConnecting, L::kConnectFailed, true},
        {L::kConnectFailed, L::kConnected, true},  // completed after its time-out ran out
        {L::kConnectFailed, L::kConnecting, false},
        {L::kConnected, L::kConnectFailed, false},
        {L::kConnected, L::kClosing, true},
        {L::kConnected, L::kClosed, false},  // always through closing
        {L::kClosing, L::kClosed, true},
        {L::kClosed, L::kSocketReady, false},  // never reopened
        {L::kClosed, L::kClosing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.from) << " -> "
                                          << static_cast<int>(c.to));
        EXPECT_EQ(cpContextLifeMayChange(c.from, c.to), c.allowed);
    }
}

TEST(ContextLifeTest, PumpStatesShowOnlyWhileConnected) {
    namespace st = qvContextState;
    EXPECT_EQ(cpContextStateValue(L::kConnected, P::kFresh), st::kConnected);
    EXPECT_EQ(cpContextStateValue(L::kConnected, P::kSending), st::kSending);
    EXPECT_EQ(cpContextStateValue(L::kConnected, P::kReceiving), st::kReceiving);
    EXPECT_EQ(cpContextStateValue(L::kConnected, P::kIdle), st::kIdle);
    EXPECT_EQ(cpContextStateValue(L::kClosing, P::kSending), st::kClosing);
    EXPECT_EQ(cpContextStateValue(L::kResolving, P::kFresh), st::kResolving);
}

}  // namespace
