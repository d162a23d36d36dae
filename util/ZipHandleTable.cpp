/*
 * Keeps every open reader in one map guarded by one mutex, under ids counted up from 1. Find lends
 * a pointer that the table still owns, and Remove hands ownership back to the caller, so the
 * reader is destroyed outside the lock.
 */
#include "util/ZipHandleTable.h"

#include "util/ZipReader.h"

ZipHandleTable& ZipHandleTable::Process() {
    static ZipHandleTable table;
    return table;
}

uint64_t ZipHandleTable::Add(std::unique_ptr<ZipReader> reader) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = nextId_++;
    readers_.emplace(id, std::move(reader));
    return id;
}

ZipReader* ZipHandleTable::Find(uint64_t id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = readers_.find(id);
    return found == readers_.end() ? nullptr : found->second.get();
}

std::unique_ptr<ZipReader> ZipHandleTable::Remove(uint64_t id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = readers_.find(id);
    if (found == readers_.end())
        return nullptr;
    // The reader is moved out before erase, since erasing the map slot would otherwise destroy it.
    std::unique_ptr<ZipReader> reader = std::move(found->second);
    readers_.erase(found);
    return reader;
}
