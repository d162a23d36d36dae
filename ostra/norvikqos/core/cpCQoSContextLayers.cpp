// The layer stack: pushing layers and routing data and events between them.
#include "ostra/norvikqos/core/cpCQoSContext.h"

int cpCQoSContext::LayerIndex(const nwIQoSNetStack* layer) const {
    for (size_t i = 0; i < layers_.size(); ++i) {
        if (layers_[i].netStack == layer)
            return static_cast<int>(i);
    }
    return -1;
}

qvResult cpCQoSContext::PushLayer(uint32_t classId, bool atBottom) {
    qvSmartPtr<> layer;
    if (!layer.CreateInstance(classId))
        return qv::kFail;
    return AttachLayer(layer, classId, atBottom);
}

qvResult cpCQoSContext::AttachLayer(const qvSmartPtr<>& layer, uint32_t classId, bool atBottom) {
    void* face = nullptr;
    if (!layer || qv::Failed(layer->QueryInterface(kNetStackInterfaceId, &face)) || !face)
        return qv::kFail;
    auto* netStack = static_cast<nwIQoSNetStack*>(face);
    netStack->AttachContext(this);
    std::vector<LayerEntry> grown;
    grown.reserve(layers_.size() + 1);
    if (!atBottom)
        grown.push_back(LayerEntry{layer, netStack, classId});
    for (auto& entry : layers_)
        grown.push_back(std::move(entry));
    if (atBottom)
        grown.push_back(LayerEntry{layer, netStack, classId});
    layers_ = std::move(grown);
    return qv::kOk;
}

qvResult cpCQoSContext::FindLayer(uint32_t classId, qvSmartPtr<>& out) {
    for (const auto& entry : layers_) {
        if (entry.classId == classId) {
            out = entry.application;
            return qv::kOk;
        }
    }
    out.Reset();
    return qv::kFail;
}

qvSmartPtr<> cpCQoSContext::GetTopLayer() {
    return layers_.empty() ? qvSmartPtr<>() : layers_.front().application;
}

qvResult cpCQoSContext::SendFromLayer(nwIQoSNetStack* layer, const nwDataChunk& chunk) {
    const int index = LayerIndex(layer);
    if (index < 0)
        return qv::kOk;
    if (static_cast<size_t>(index) + 1 == layers_.size())
        return Send(chunk.data, chunk.length);
    // netStack counts no reference, and the array's entry may not outlive the
    // call: a layer pushed meanwhile replaces the array, and a layer that
    // closes the connection can lead its owner to drop the context, which
    // frees every entry. This reference keeps the layer below for as long as
    // it is being called.
    qvSmartPtr<> below = layers_[static_cast<size_t>(index) + 1].application;
    layers_[static_cast<size_t>(index) + 1].netStack->OnDataFromAbove(chunk);
    return qv::kOk;
}

qvResult cpCQoSContext::LayerConnected(nwIQoSNetStack* layer) {
    const int index = LayerIndex(layer);
    if (index > 0) {
        const LayerEntry above = layers_[static_cast<size_t>(index) - 1];
        above.netStack->OnLayerConnected();
    }
    return qv::kOk;
}

int32_t cpCQoSContext::LayerReceived(nwIQoSNetStack* layer, const uint8_t* data, uint32_t length) {
    const int index = LayerIndex(layer);
    if (index <= 0)
        return 0;
    const LayerEntry above = layers_[static_cast<size_t>(index) - 1];
    return above.netStack->OnReceive(data, length);
}

void cpCQoSContext::GiveEventToLayers(int32_t code) {
    const auto layers = layers_;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (!it->netStack->OnContextEvent(code))
            break;
    }
}
