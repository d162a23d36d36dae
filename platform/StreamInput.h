#pragma once

// Reading a byte stream (standard input, a pipe, a terminal) together with
// other wake-ups, for programs that wait on both without polling.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileHandle.h"

namespace platform {

class StreamInput;

// A stream fed through a pipe of the process's own: what is written to
// writer is read from input; closing writer ends it.
struct StreamPipe {
    std::unique_ptr<StreamInput> input;  // null when no pipe could be made
    FileHandle writer;
};

enum class ReadResult { kData, kNothingNow, kEnd };

// The process's standard input, read as it comes.
class StreamInput {
  public:
    // The process's standard input (one object per process, made on first use).
    static StreamInput& Standard();
    // A new pipe (a program feeding a reader of its own, a test).
    static StreamPipe MakePipe();

    ~StreamInput();
    StreamInput(const StreamInput&) = delete;
    StreamInput& operator=(const StreamInput&) = delete;

    // True when the stream is a terminal (typed input echoes by itself).
    bool IsTerminal() const;
    // Appends what the stream holds now to out. A stream that cannot be read
    // counts as ended.
    ReadResult ReadAvailable(std::string& out);
    // What WaitReadable waits on for this stream (see WaitItem).
    std::intptr_t WaitHandle() const;

    struct Impl;

  private:
    explicit StreamInput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// One thing to wait on: a StreamInput's WaitHandle() or a WakeSignal's
// Handle(), the system's waitable value in the project's own type.
struct WaitItem {
    std::intptr_t handle = -1;
    bool ready = false;  // set when it is readable or its stream ended
};

enum class WaitResult { kReady, kTimedOut, kInterrupted, kFailed };

// Waits until one of the items is readable, or timeoutMs has passed
// (-1: no limit). Sets each item's ready flag.
WaitResult WaitReadable(WaitItem* items, size_t count, int timeoutMs);

}  // namespace platform
