#pragma once

// The process's open archives: the table owns every reader, and a handle
// names one by an id that is never given twice. A handle that was closed
// (or never opened) finds nothing, so it cannot reach a freed reader or one
// opened after it.
//
// The table may be used from several threads; one reader is used by one
// thread at a time (the thread that holds its handle).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class ZipReader;

class ZipHandleTable {
  public:
    [[nodiscard]] static ZipHandleTable& Process();

    // Takes reader over; its id (never 0).
    [[nodiscard]] uint64_t Add(std::unique_ptr<ZipReader> reader);
    // The reader of id; null when none is open under it.
    [[nodiscard]] ZipReader* Find(uint64_t id);
    // Hands the reader of id back (null when none) and forgets id.
    [[nodiscard]] std::unique_ptr<ZipReader> Remove(uint64_t id);

  private:
    ZipHandleTable() = default;

    std::mutex mutex_;
    uint64_t nextId_ = 1;
    std::unordered_map<uint64_t, std::unique_ptr<ZipReader>> readers_;
};
