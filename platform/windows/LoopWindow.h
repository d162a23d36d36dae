#pragma once

// The Windows event loop's notification window, for the platform layer's own
// Windows files: sockets notify it through WSAAsyncSelect, and each source
// adds a handler for the message ids it uses.

#include <winsock2.h>
#include <windows.h>

#include <functional>

#include "platform/EventLoop.h"

namespace platform {

// Runs on the loop's thread for each message of its id sent to the window.
using MessageHandler = std::function<void(WPARAM wParam, LPARAM lParam)>;

// The loop's hidden message-only window. A loop that has none yet binds to
// the calling thread and creates it there, so call this on the thread that
// runs the loop. nullptr when the system refused the window.
HWND LoopWindow(EventLoop& loop);

// Routes message to handler; false when the id is taken or the loop has no
// window. Ids at or above WM_USER only: below them are the system's.
bool AddMessageHandler(EventLoop& loop, UINT message, MessageHandler handler);
void RemoveMessageHandler(EventLoop& loop, UINT message);
// A message id no handler of this loop has ever had (from WM_APP up).
UINT AllocateMessage(EventLoop& loop);

}  // namespace platform
