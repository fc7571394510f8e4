#pragma once
// A fresh registry, configuration and home for tests of the per-frame work and
// persistence, a frame clock the test sets itself, a log target that keeps
// what was reported, and a frame step that runs the before-render set as the
// registry's pass does (without drawing anything).
#include <gtest/gtest.h>
#include <wx/log.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_frametest {

// Sees every value that reaches the virtual setter and every callback.
class probe : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void setValue(float v) override
    {
        values.push_back(v);
        kvl_widget::setValue(v);
    }
    void callback(KVL_CALLBACK cb) override
    {
        calls.push_back(cb);
        if (on_callback)
            on_callback(cb);
    }
    std::vector<float> values;
    std::vector<KVL_CALLBACK> calls;
    std::function<void(const KVL_CALLBACK&)> on_callback;
};

class log_capture : public wxLog {
public:
    struct rec {
        wxLogLevel level;
        wxString msg;
    };
    std::vector<rec> records;

    size_t count(wxLogLevel level, const wxString& prefix) const
    {
        size_t n = 0;
        for (const auto& r : records)
            n += r.level == level && r.msg.StartsWith(prefix);
        return n;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        records.push_back({level, msg});
    }
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf.emplace();
        saved_mr = kvl_widget::mr;
        reg = new kvl_widgetregistry;
        kvl_widget::mr = reg;
        set_clock(0);
        old_target = wxLog::SetActiveTarget(&log);
        old_level = wxLog::GetLogLevel();
        wxLog::SetLogLevel(wxLOG_Debug);
    }
    void TearDown() override
    {
        wxLog::FlushActive();
        wxLog::SetLogLevel(old_level);
        wxLog::SetActiveTarget(old_target);
        for (auto* w : owned)
            delete w;
        owned.clear();
        reg->clear_widgets_marked_for_deletion();
        delete reg;
        kvl_widget::mr = saved_mr;
        set_clock(0);
        conf.reset();
    }

    template <class T = probe, class... A> T* make(A&&... a)
    {
        T* w = new T(std::forward<A>(a)...);
        owned.insert(w);
        return w;
    }

    static void set_clock(double ms)
    {
        kvl_widget::millis_double = ms;
        kvl_widget::millis = static_cast<int64_t>(ms);
    }

    // The before-render part of one registry pass.
    void frame()
    {
        reg->clear_widgets_marked_for_deletion();
        std::vector<kvl_wptr<kvl_widget>> walk;
        for (const auto& [id, h] : reg->before_render_set)
            walk.push_back(h);
        for (const auto& h : walk) {
            try {
                h->before_render_frame();
            } catch (...) {
            }
        }
    }

    bool in_before_render_set(kvl_widget* w) const { return reg->before_render_set.contains(w->runtime_id); }

    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvl_widgetregistry* reg = nullptr;
    kvl_widgetregistry* saved_mr = nullptr;
    std::set<kvl_widget*> owned;
    log_capture log;
    wxLog* old_target = nullptr;
    wxLogLevel old_level = wxLOG_Max;
};

} // namespace kvl_frametest
