#pragma once
// What the beat timeline's tests without a display share: a fresh home with
// its settings, a registry of their own, the widget resolver, and receivers
// that keep a journal of the values the sequences set.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace kvl_timelinetest {

// A control a sequence can set: it records each value, and calls `on_set`
// first (a test's journal).
class receiver : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
    void setValue(float v) override
    {
        if (on_set)
            on_set(v);
        values.push_back(v);
        kvl_widget::setValue(v);
    }
    std::vector<float> values;
    std::function<void(float)> on_set;
};

class world : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::lu, nullptr)
            .set(kvl_widget::tr, nullptr);
        kvl_widget::millis = 10000;
        kvl_widget::millis_double = 10000;
    }
    void TearDown() override
    {
        receivers.clear();
        registry.reset();
        services.restore();
        kvl_widget::millis = 0;
        kvl_widget::millis_double = 0;
    }

    // A receiver under its whole address, which the resolver finds among the
    // static names.
    receiver& receiver_at(const wxString& address)
    {
        receivers.push_back(std::make_unique<receiver>());
        receivers.back()->setStatic(address);
        return *receivers.back();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::vector<std::unique_ptr<receiver>> receivers;
};

// A pointer state for a widget's pointer_callback.
inline ZEIGERSTATUS pointer(int state, int x = 0)
{
    ZEIGERSTATUS zs;
    zs.x = x;
    zs.state = state;
    return zs;
}

} // namespace kvl_timelinetest
