#pragma once

#include "ostra/norvikqos/object/qvClassFactory.h"
#include "ostra/norvikqos/object/qvIUnknown.h"

// The application face of the TLS layer: it has nothing beyond reference
// counting; the layer is driven entirely through the stack.
class qvISecureSocketClientLayer : public qvIUnknown {
  public:
    // Asked for by this id, a layer answers this face: the one the factory
    // hands out for the layer's class id.
    static constexpr uint32_t kInterfaceId = qvClassId::kSecureSocketClientLayer;
};
