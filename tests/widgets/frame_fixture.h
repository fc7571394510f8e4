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

#include "probe_widget.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_frametest {

using probe = kvl_widgettest::probe;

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
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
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
        services.restore();
        set_clock(0);
        conf.reset();
    }

    template <class T = probe, class... A> T* make(A&&... a)
    {
        T* w = new T(std::forward<A>(a)...);
        owned.insert(w);
        return w;
    }

    static void set_clock(double ms) { kvl_test::set_frame_clock(ms); }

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
    kvl_test::services services;
    std::set<kvl_widget*> owned;
    log_capture log;
    wxLog* old_target = nullptr;
    wxLogLevel old_level = wxLOG_Max;
};

} // namespace kvl_frametest
