// Windows: a pipe or a file cannot be waited on as the console can, so a
// reader thread of the stream reads it as it comes, blocking, and raises an
// event while what it read (or the stream's end) waits to be taken. The
// event is what WaitReadable waits on, for a console as for a pipe.
#include <winsock2.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/StreamInput.h"
#include "platform/windows/NativeFile.h"

namespace platform {
namespace {

// Shared by the stream and its reader thread, which may outlive it: a
// blocking read cannot be taken back at the process's end.
struct ReaderState {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE ready = nullptr;  // manual reset: set while data or the end waits
    std::mutex mutex;
    std::condition_variable taken;
    std::string pending;
    bool ended = false;
    bool closed = false;  // the stream is gone: the reader stops
    bool owned = false;   // a pipe's end of our own

    ReaderState() = default;
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;
    // Once both the stream and its reader are gone.
    ~ReaderState() {
        if (owned)
            CloseHandle(input);
        if (ready)
            CloseHandle(ready);
    }
};

void ReadLoop(std::shared_ptr<ReaderState> state) {
    char buffer[4096];
    for (;;) {
        DWORD n = 0;
        const bool ok = ReadFile(state->input, buffer, sizeof buffer, &n, nullptr) && n > 0;
        std::unique_lock lock(state->mutex);
        if (!ok) {
            // Its end, a broken pipe or a read that fails: the input ended.
            state->ended = true;
            SetEvent(state->ready);
            return;
        }
        state->pending.append(buffer, n);
        SetEvent(state->ready);
        // One block at a time: the reader waits until it was taken, so that a
        // large input is not held in memory ahead of its reader.
        state->taken.wait(lock, [&] { return state->pending.empty() || state->closed; });
        if (state->closed)
            return;
    }
}

}  // namespace

struct StreamInput::Impl {
    std::shared_ptr<ReaderState> state = std::make_shared<ReaderState>();
    bool console = false;
};

StreamInput::StreamInput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StreamInput::~StreamInput() {
    ReaderState& state = *impl_->state;
    std::lock_guard lock(state.mutex);
    state.closed = true;
    state.taken.notify_one();
}

StreamInput& StreamInput::Standard() {
    static StreamInput input([] {
        auto impl = std::make_unique<Impl>();
        ReaderState& state = *impl->state;
        state.input = GetStdHandle(STD_INPUT_HANDLE);
        state.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD mode = 0;
        impl->console = state.input && state.input != INVALID_HANDLE_VALUE &&
                        GetConsoleMode(state.input, &mode);
        if (!state.input || state.input == INVALID_HANDLE_VALUE || !state.ready) {
            // No standard input: it has ended already.
            state.ended = true;
            if (state.ready)
                SetEvent(state.ready);
        } else {
            std::thread(ReadLoop, impl->state).detach();
        }
        return impl;
    }());
    return input;
}

StreamPipe StreamInput::MakePipe() {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0))
        return {};
    auto impl = std::make_unique<Impl>();
    impl->state->input = reader;
    impl->state->owned = true;
    impl->state->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl->state->ready) {
        CloseHandle(reader);
        CloseHandle(writer);
        return {};
    }
    std::thread(ReadLoop, impl->state).detach();
    return {std::unique_ptr<StreamInput>(new StreamInput(std::move(impl))),
            NativeFile::Adopt(writer)};
}

bool StreamInput::IsTerminal() const {
    return impl_->console;
}

std::intptr_t StreamInput::WaitHandle() const {
    return reinterpret_cast<std::intptr_t>(impl_->state->ready);
}

ReadResult StreamInput::ReadAvailable(std::string& out) {
    ReaderState& state = *impl_->state;
    std::lock_guard lock(state.mutex);
    if (!state.pending.empty()) {
        out.append(state.pending);
        state.pending.clear();
        if (!state.ended)
            ResetEvent(state.ready);
        state.taken.notify_one();
        return ReadResult::kData;
    }
    return state.ended ? ReadResult::kEnd : ReadResult::kNothingNow;
}

WaitResult WaitReadable(WaitItem* items, size_t count, int timeoutMs) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS)
        return WaitResult::kFailed;
    std::vector<HANDLE> handles(count);
    for (size_t i = 0; i < count; ++i) {
        handles[i] = reinterpret_cast<HANDLE>(items[i].handle);
        items[i].ready = false;
    }
    const DWORD waited =
        WaitForMultipleObjects(static_cast<DWORD>(count), handles.data(), FALSE,
                               timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (waited == WAIT_TIMEOUT)
        return WaitResult::kTimedOut;
    if (waited >= WAIT_OBJECT_0 + count)
        return WaitResult::kFailed;
    // The wait names the first ready one only. The others are not asked: a
    // wait on an auto-reset event would take its signal; they are found on
    // the caller's next wait.
    items[waited - WAIT_OBJECT_0].ready = true;
    return WaitResult::kReady;
}

}  // namespace platform
