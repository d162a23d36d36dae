#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "ostra/norvikqos/object/qvResult.h"

// Base of every reference-counted network object. A new object starts with
// no reference; whoever creates it (the class factory, or a qvSmartPtr taking
// the raw pointer) adds the first.
class qvIUnknown {
  public:
    virtual qvResult AddRef() = 0;
    virtual qvResult Release() = 0;
    // Default answer of every class: no such interface.
    [[nodiscard]] virtual qvResult QueryInterface(uint32_t id, void** out) = 0;
    virtual ~qvIUnknown() = default;
};

// Reference counting for a class implementing Interface (qvIUnknown or one of
// its descendants). Counts are plain integers: every network object lives under
// the engine lock. Classes touched from several threads use qvTAtomicUnknown.
template <class Interface, class Count = uint32_t>
class qvTUnknown : public Interface {
  public:
    qvResult AddRef() override {
        ++refs_;
        return qv::kRefOk;
    }
    qvResult Release() override {
        if (--refs_ == 0)
            delete this;
        return qv::kRefOk;
    }
    [[nodiscard]] qvResult QueryInterface(uint32_t, void** out) override {
        if (out)
            *out = nullptr;
        return qv::kNoInterface;
    }
    uint32_t RefCount() const { return refs_; }
    // Adds a reference unless the last one has gone (the object is being
    // destroyed): how a weak reference (qvWeakPtr) takes hold of an object.
    [[nodiscard]] bool TryAddRef() {
        if constexpr (std::is_integral_v<Count>) {
            if (refs_ == 0)
                return false;
            ++refs_;
            return true;
        } else {
            uint32_t count = refs_.load();
            while (count != 0) {
                if (refs_.compare_exchange_weak(count, count + 1))
                    return true;
            }
            return false;
        }
    }

  protected:
    using Interface::Interface;

  private:
    Count refs_{0};
};

template <class Interface>
using qvTAtomicUnknown = qvTUnknown<Interface, std::atomic<uint32_t>>;

// A plain reference-counted object with no interface of its own.
using qvCUnknown = qvTUnknown<qvIUnknown>;
