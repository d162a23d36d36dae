// The HTTP client layer's answers to its caller: a request or body that did
// not go out must be reported as failed, or the caller waits for a response
// that never comes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "NetTestSupport.h"
#include "ostra/norvikqos/http/qvIHttpClientExLayer.h"
#include "ostra/norvikqos/object/qvClassFactory.h"

using namespace nettest;

namespace {

class HttpClientLayerTest : public ::testing::Test, public NetFixture {
  protected:
    void TearDown() override {
        if (context) {
            std::lock_guard guard(*lock);
            static_cast<void>(context->Close());
        }
    }

    // A layer made by the factory, on a context of its own (not yet
    // connected: the context queues what it is given) or on none.
    qvSmartPtr<qvIHttpClientExLayer> MakeLayer(bool onContext) {
        qvSmartPtr<> made;
        if (onContext) {
            context = MakeContext(0);
            EXPECT_EQ(context->PushLayer(qvClassId::kHttpClientExLayer, true), qv::kOk);
            EXPECT_EQ(context->FindLayer(qvClassId::kHttpClientExLayer, made), qv::kOk);
        } else {
            EXPECT_TRUE(made.CreateInstance(qvClassId::kHttpClientExLayer));
        }
        return made.Query<qvIHttpClientExLayer>();
    }

    qvSmartPtr<cpCQoSContext> context;
};

TEST_F(HttpClientLayerTest, ARequestOrBodyThatDoesNotGoOutIsReportedAsFailed) {
    using Call = std::function<qvResult(qvIHttpClientExLayer&)>;
    const uint8_t body[] = {'b', 'o', 'd', 'y'};
    const auto get = [](qvIHttpClientExLayer& layer) { return layer.SendGet(); };
    const auto post = [](qvIHttpClientExLayer& layer) { return layer.SendPost(4); };
    const auto data = [&](qvIHttpClientExLayer& layer) { return layer.SendData(body, 4); };
    const struct {
        const char* what;
        bool onContext;
        Call first;  // succeeds; leaves the layer in the state the case needs
        Call call;   // must fail
    } cases[] = {
        // Nothing below the layer takes the bytes.
        {"GET without a connection", false, nullptr, get},
        {"POST without a connection", false, nullptr, post},
        {"body without a connection", false, nullptr, data},
        // A layer carries one request: a second one cannot be built.
        {"GET after a GET", true, get, get},
        {"POST after a GET", true, get, post},
        {"GET after a POST", true, post, get},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (context) {
            std::lock_guard guard(*lock);
            static_cast<void>(context->Close());
            context.Reset();
        }
        const qvSmartPtr<qvIHttpClientExLayer> layer = MakeLayer(c.onContext);
        ASSERT_TRUE(layer);
        std::lock_guard guard(*lock);
        if (c.first) {
            ASSERT_EQ(c.first(*layer), qv::kLayerOk);
        }
        EXPECT_EQ(c.call(*layer), qv::kLayerFail);
    }
}

// The failed cases above are not all failures: the same layer on a context
// sends its request and body.
TEST_F(HttpClientLayerTest, ARequestAndBodyHandedDownAreReportedAsSent) {
    const qvSmartPtr<qvIHttpClientExLayer> layer = MakeLayer(true);
    ASSERT_TRUE(layer);
    std::lock_guard guard(*lock);
    const uint8_t body[] = {'b', 'o', 'd', 'y'};
    EXPECT_EQ(layer->SetRequestHeader("X-Note", "one"), qv::kLayerOk);
    EXPECT_EQ(layer->SendPost(4), qv::kLayerOk);
    EXPECT_EQ(layer->SendData(body, sizeof body), qv::kLayerOk);
}

}  // namespace
