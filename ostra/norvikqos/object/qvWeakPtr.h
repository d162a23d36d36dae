#pragma once

#include <concepts>
#include <memory>
#include <mutex>

#include "ostra/norvikqos/object/qvSmartPtr.h"

// What an object shares with the weak references to it: whether it still lives.
struct qvWeakBlock {
    std::mutex mutex;
    bool alive = true;
};

// Base of a class whose objects hand out weak references (qvWeakPtr). The link
// is cut when the object is destroyed. A counted object can no longer be taken
// hold of from the moment its last reference went, before its destructor runs,
// so a weak reference never revives an object that is being destroyed.
class qvCWeakReferable {
  public:
    const std::shared_ptr<qvWeakBlock>& WeakBlock() const { return block_; }

  protected:
    qvCWeakReferable() = default;
    // A copy is another object: it gets a link of its own.
    qvCWeakReferable(const qvCWeakReferable&) : qvCWeakReferable() {}
    qvCWeakReferable& operator=(const qvCWeakReferable&) { return *this; }
    ~qvCWeakReferable() {
        std::lock_guard guard(block_->mutex);
        block_->alive = false;
    }

  private:
    std::shared_ptr<qvWeakBlock> block_ = std::make_shared<qvWeakBlock>();
};

// A reference that does not keep its object alive and knows when it is gone.
// T derives from qvCWeakReferable.
template <class T>
class qvWeakPtr {
  public:
    qvWeakPtr() = default;
    explicit qvWeakPtr(T* object) : object_(object) {
        if (object_)
            block_ = object_->WeakBlock();
    }

    // A counted object: a reference that keeps it for the caller, or none once
    // its last reference has gone. Safe from any thread.
    qvSmartPtr<T> Lock() const
        requires std::derived_from<T, qvIUnknown>
    {
        if (!block_)
            return {};
        std::lock_guard guard(block_->mutex);
        if (!block_->alive || !object_->TryAddRef())
            return {};
        qvSmartPtr<T> held(object_);
        object_->Release();  // the reference TryAddRef added is now held's
        return held;
    }

    // A plain object, owned by one owner and used on one thread: the object,
    // or null once it has been destroyed.
    T* Get() const
        requires(!std::derived_from<T, qvIUnknown>)
    {
        if (!block_)
            return nullptr;
        std::lock_guard guard(block_->mutex);
        return block_->alive ? object_ : nullptr;
    }

    [[nodiscard]] bool Expired() const {
        if (!block_)
            return true;
        std::lock_guard guard(block_->mutex);
        return !block_->alive;
    }

  private:
    T* object_ = nullptr;
    std::shared_ptr<qvWeakBlock> block_;
};
