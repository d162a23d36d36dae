#include <winsock2.h>
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/windows/LoopWindow.h"

namespace platform {
namespace {

thread_local EventLoop* tCurrent = nullptr;

// Posted tasks and the quit request: one wake message in the window's queue
// at a time, however many tasks wait behind it.
constexpr UINT kWakeMessage = WM_APP;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kFirstAllocated = WM_APP + 16;

const wchar_t kWindowClass[] = L"TvxEventLoopWindow";

LRESULT CALLBACK LoopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = LoopWindowProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = kWindowClass;
        return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

struct EventLoop::Impl {
    // Set once, on the loop's thread, under postedMutex (Post reads it from
    // other threads).
    HWND window = nullptr;
    DWORD thread = 0;
    bool windowFailed = false;

    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    bool quitRequested = false;
    bool wakeQueued = false;

    bool quit = false;
    std::function<void()> onTick;
    bool tickRunning = false;

    std::map<UINT, std::shared_ptr<MessageHandler>> handlers;
    UINT nextMessage = kFirstAllocated;

    // Creates the window on the calling thread when there is none; tasks
    // posted before then get their wake now.
    HWND Bind() {
        if (window || windowFailed)
            return window;
        if (!RegisterWindowClass()) {
            windowFailed = true;
            return nullptr;
        }
        HWND created = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
        if (!created) {
            windowFailed = true;
            return nullptr;
        }
        SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        std::lock_guard lock(postedMutex);
        window = created;
        thread = GetCurrentThreadId();
        if ((!posted.empty() || quitRequested) && !wakeQueued)
            wakeQueued = PostMessageW(window, kWakeMessage, 0, 0) != 0;
        return window;
    }

    // Called with postedMutex held.
    void WakeLocked() {
        if (window && !wakeQueued)
            wakeQueued = PostMessageW(window, kWakeMessage, 0, 0) != 0;
    }

    void DrainPosted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(postedMutex);
            tasks.swap(posted);
            wakeQueued = false;
            if (quitRequested)
                quit = true;
        }
        for (auto& task : tasks)
            task();
    }

    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kWakeMessage) {
            DrainPosted();
            return 0;
        }
        if (message == WM_TIMER && wParam == kTickTimer) {
            if (tickRunning && onTick)
                onTick();
            return 0;
        }
        const auto it = handlers.find(message);
        if (it != handlers.end()) {
            // Held while it runs: the handler may remove itself.
            const std::shared_ptr<MessageHandler> handler = it->second;
            (*handler)(wParam, lParam);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

namespace {

LRESULT CALLBACK LoopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* impl = reinterpret_cast<EventLoop::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!impl)
        return DefWindowProcW(window, message, wParam, lParam);
    return impl->Handle(window, message, wParam, lParam);
}

}  // namespace

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() {
    StopTick();
    Impl& d = *impl_;
    if (d.window) {
        // The window outlives its loop only as an empty shell: messages
        // still queued for it find no loop.
        SetWindowLongPtrW(d.window, GWLP_USERDATA, 0);
        if (GetCurrentThreadId() == d.thread)
            DestroyWindow(d.window);
        else
            PostMessageW(d.window, WM_CLOSE, 0, 0);
    }
    if (tCurrent == this)
        tCurrent = nullptr;
}

bool EventLoop::IsValid() const {
    return !impl_->windowFailed;
}

bool EventLoop::TickRunning() const {
    return impl_->tickRunning;
}

EventLoop* EventLoop::Current() {
    return tCurrent;
}

void EventLoop::Post(std::function<void()> task) {
    std::lock_guard lock(impl_->postedMutex);
    impl_->posted.push_back(std::move(task));
    impl_->WakeLocked();
}

void EventLoop::Quit() {
    std::lock_guard lock(impl_->postedMutex);
    impl_->quitRequested = true;
    impl_->WakeLocked();
}

bool EventLoop::RunOnce(int timeoutMs) {
    Impl& d = *impl_;
    d.Bind();
    tCurrent = this;
    if (d.quit)
        return false;
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
        MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    // One message a turn, as the system's own message loop takes them: a
    // message posted while one is handled waits behind those already queued.
    // Every message of the thread: the loop's window and any other window the
    // host keeps on this thread.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            d.quit = true;
        } else {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return !d.quit;
}

void EventLoop::Run(const std::function<bool()>& keepRunning) {
    while (RunOnce(-1)) {
        if (keepRunning && !keepRunning())
            break;
    }
}

// A timer of the loop's thread: WM_TIMER is generated only when the queue is
// otherwise empty and never queued twice, so a late tick comes once.
bool EventLoop::StartTick(uint32_t periodMs, std::function<void()> onTick) {
    StopTick();
    Impl& d = *impl_;
    HWND window = d.Bind();
    if (!window || SetTimer(window, kTickTimer, periodMs, nullptr) == 0)
        return false;
    d.onTick = std::move(onTick);
    d.tickRunning = true;
    return true;
}

void EventLoop::StopTick() {
    Impl& d = *impl_;
    if (!d.tickRunning)
        return;
    KillTimer(d.window, kTickTimer);
    d.tickRunning = false;
    d.onTick = nullptr;
}

HWND LoopWindow(EventLoop& loop) {
    return loop.Native().Bind();
}

bool AddMessageHandler(EventLoop& loop, UINT message, MessageHandler handler) {
    EventLoop::Impl& d = loop.Native();
    if (!d.Bind() || message < WM_USER || message == kWakeMessage || !handler)
        return false;
    return d.handlers.emplace(message, std::make_shared<MessageHandler>(std::move(handler)))
        .second;
}

void RemoveMessageHandler(EventLoop& loop, UINT message) {
    loop.Native().handlers.erase(message);
}

UINT AllocateMessage(EventLoop& loop) {
    return loop.Native().nextMessage++;
}

}  // namespace platform
