#pragma once

#include <cstdint>

#include "ostra/norvikqos/stack/nwCApplicationStack.h"

// A concrete layer: the layer base (its net-stack face) joined with one
// application interface. Both faces share one reference count; QueryInterface
// on either answers the net-stack id and the application face's id, without
// adding a reference.
template <class ApplicationFace>
class nwTLayer : public nwCApplicationStack, public ApplicationFace {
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
    [[nodiscard]] qvResult QueryInterface(uint32_t id, void** out) override {
        void* face = nullptr;
        if (id == kNetStackInterfaceId)
            face = static_cast<nwIQoSNetStack*>(this);
        else if (id == ApplicationFace::kInterfaceId)
            face = static_cast<ApplicationFace*>(this);
        if (out)
            *out = face;
        return face ? qv::kLayerOk : qv::kLayerFail;
    }

    // The face the class factory hands out.
    ApplicationFace* Application() { return this; }
    uint32_t RefCount() const { return refs_; }

  private:
    uint32_t refs_ = 0;
};
