#pragma once
// The widget the widget tests watch: it records every value that reaches its
// virtual setter, every pointer state, callback and leave it gets, and
// otherwise behaves as the base. Main thread, like every widget.
#include <functional>
#include <vector>

#include "widgets/kvl_widget.h"

namespace kvl_widgettest {

class probe : public kvl_widget {
public:
    explicit probe(kvl_wtype t = kvl_wt::panel, BBOX b = BBOX(0, 0, 1, 1)) : type(t) { box = b; }

    kvl_wtype getType() override { return type; }
    void setValue(float v) override
    {
        values.push_back(v);
        kvl_widget::setValue(v);
    }
    void pointer_callback(ZEIGERSTATUS& zs) override
    {
        got.push_back(zs);
        kvl_widget::pointer_callback(zs);
    }
    void callback(KVL_CALLBACK cb) override
    {
        calls.push_back(cb);
        if (on_callback)
            on_callback(cb);
    }
    void leave_active_bbox() override { ++leaves; }

    // The pointer states and the callback kinds in the order they came.
    std::vector<int> states() const
    {
        std::vector<int> s;
        for (const auto& z : got)
            s.push_back(z.state);
        return s;
    }
    std::vector<int> kinds() const
    {
        std::vector<int> k;
        for (const auto& c : calls)
            k.push_back(int(c.kind));
        return k;
    }

    kvl_wtype type;
    std::vector<float> values;
    std::vector<ZEIGERSTATUS> got;
    std::vector<KVL_CALLBACK> calls;
    std::function<void(const KVL_CALLBACK&)> on_callback;
    int leaves = 0;
};

} // namespace kvl_widgettest
