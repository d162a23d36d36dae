/*
 * Decides which life state may follow which, and which qvContextState number GetState reports for
 * a life state and, while connected, for the pump state.
 */
#include "ostra/norvikqos/core/cpContextLife.h"

#include "ostra/norvikqos/core/qvIQoSContext.h"

bool cpContextLifeMayChange(cpEContextLife from, cpEContextLife to) {
    using L = cpEContextLife;
    // Anything not allowed below is refused, including staying in the same state, and closed has
    // no successor at all.
    bool allowed = false;
    switch (from) {
        case L::kNew:
            allowed = to == L::kInitialising;
            break;
        case L::kInitialising:
            // Back to new when the registry refuses it; an adopted socket is
            // connected already.
            allowed = to == L::kNew || to == L::kSocketReady || to == L::kConnected ||
                      to == L::kClosing;
            break;
        case L::kSocketReady:
            // From socket-ready a context either connects at once or first looks its host name up,
            // and resolving then comes back here.
            allowed = to == L::kConnecting || to == L::kResolving || to == L::kClosing;
            break;
        case L::kResolving:
            // The answer leaves it ready for the connect to its address.
            allowed = to == L::kSocketReady || to == L::kConnectFailed || to == L::kClosing;
            break;
        case L::kConnecting:
            allowed = to == L::kConnected || to == L::kConnectFailed || to == L::kClosing;
            break;
        case L::kConnectFailed:
            // A connect that completes after its time-out ran out, before the
            // failure was delivered, still counts.
            allowed = to == L::kConnected || to == L::kClosing;
            break;
        case L::kConnected:
            allowed = to == L::kClosing;
            break;
        case L::kClosing:
            allowed = to == L::kClosed;
            break;
        case L::kClosed:
            break;
    }
    return allowed;
}

int32_t cpContextStateValue(cpEContextLife life, cpEContextPump pump) {
    namespace st = qvContextState;
    using L = cpEContextLife;
    // The starting value is what a value outside the listed enumerators gives.
    int32_t value = st::kNew;
    switch (life) {
        case L::kNew:
            value = st::kNew;
            break;
        case L::kInitialising:
            value = st::kInitialising;
            break;
        case L::kSocketReady:
            value = st::kSocketReady;
            break;
        case L::kResolving:
            // The state numbers do not follow the enum's order: resolving is 11, after closed.
            value = st::kResolving;
            break;
        case L::kConnecting:
            value = st::kConnecting;
            break;
        case L::kConnected:
            // Only the connected life is split by the pump: connected and receiving answers
            // kReceiving (7), and the fresh pump, before anything moved, stays kConnected (4).
            value = pump == cpEContextPump::kSending     ? st::kSending
                    : pump == cpEContextPump::kReceiving ? st::kReceiving
                    : pump == cpEContextPump::kIdle      ? st::kIdle
                                                         : st::kConnected;
            break;
        case L::kConnectFailed:
            value = st::kConnectFailed;
            break;
        case L::kClosing:
            value = st::kClosing;
            break;
        case L::kClosed:
            value = st::kClosed;
            break;
    }
    return value;
}
