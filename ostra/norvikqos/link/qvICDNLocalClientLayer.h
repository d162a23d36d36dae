#pragma once

#include <cstdint>
#include <string_view>

#include "ostra/norvikqos/link/nwCDNLocalMessages.h"
#include "ostra/norvikqos/link/nwICDNLocalClientEventListener.h"
#include "ostra/norvikqos/object/qvClassFactory.h"
#include "ostra/norvikqos/object/qvIUnknown.h"

// The application face of the local engine link: each send puts one message to
// the engine on the wire (0x40300000 once it is handed down; 0x80300000 when
// the record cannot be represented in the message).
class qvICDNLocalClientLayer : public qvIUnknown {
  public:
    // Asked for by this id, a layer answers this face: the one the factory
    // hands out for the layer's class id.
    static constexpr uint32_t kInterfaceId = qvClassId::kCDNLocalClientLayer;
    [[nodiscard]] virtual qvResult SetEventListener(nwICDNLocalClientEventListener* listener,
                                      uint32_t context) = 0;
    [[nodiscard]] virtual qvResult SendJobMode(const nwCDNJobModeRecord& record) = 0;
    [[nodiscard]] virtual qvResult SendJobKind(const nwCDNJobKindRecord& record) = 0;
    [[nodiscard]] virtual qvResult SendJobList(const nwCDNJobList& list) = 0;
    [[nodiscard]] virtual qvResult SendJobListBegin(const nwCDNJobListHeader& header) = 0;
    [[nodiscard]] virtual qvResult SendJobFile(const nwCDNJobFileRecord& record) = 0;
    [[nodiscard]] virtual qvResult SendJobListEnd(uint32_t serial) = 0;
    [[nodiscard]] virtual qvResult SendStopJob(const nwCDNJobKeyRecord& record) = 0;
    // Longer texts are cut to 259 bytes.
    [[nodiscard]] virtual qvResult SendEngineText(std::string_view text) = 0;
    [[nodiscard]] virtual qvResult SendJobValue(const nwCDNJobValueRecord& record) = 0;
    [[nodiscard]] virtual qvResult SendJobFlag(uint32_t serial) = 0;
    [[nodiscard]] virtual qvResult SendResumeAnswer(const nwCDNResumeAnswerRecord& record) = 0;
    [[nodiscard]] virtual qvResult SendCommand22() = 0;
};
