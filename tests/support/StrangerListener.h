#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/OtherUser.h"

namespace tvxtest {

// A program of the other user (kOtherUser) listening on a loopback TCP port,
// as a stranger who took a port of ours first: it accepts every connection
// and tells the test what reached it, one letter an event: 'A' a connection
// accepted, 'D' a read that brought bytes, 'C' a connection its client
// closed. The child makes only system calls, so it may be started while the
// library's worker runs.
class StrangerListener {
  public:
    // port 0: any free one.
    explicit StrangerListener(uint16_t port = 0);
    ~StrangerListener();
    StrangerListener(const StrangerListener&) = delete;
    StrangerListener& operator=(const StrangerListener&) = delete;

    bool Listening() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    // The events so far, once count connections were closed by their
    // clients or after timeoutMs.
    std::string WaitForClosed(size_t count, int timeoutMs = 10000);

  private:
    std::unique_ptr<OtherUserProcess> process_;
    int events_ = -1;
    uint16_t port_ = 0;
    std::string seen_;
};

}  // namespace tvxtest
