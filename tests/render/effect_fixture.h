#pragma once
// The fixture of the effect tests: a GL context, the widget registry, the
// media cache, a temporary home and a folder for the packs a test writes, and
// the effect manager over that folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_test {

class effect_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        reset_gl_state_for_passes();
        service_slots.set(kvl_widget::mr, registry.get());
        cache = std::make_unique<kvl_globalmediacache>();
        service_slots.set(kvl_widget::mc, cache.get());
    }
    void TearDown() override
    {
        if (!gl)
            return;
        fx.reset();
        cache.reset();
        // The clips' panels queue their children: delete them while the
        // registry is still the widgets' one.
        registry->clear_widgets_marked_for_deletion();
        service_slots.restore();
        gl.reset();
    }

    std::string pack(const std::string& file) const { return (dir.path() / file).string(); }
    // A manager over the test's folder.
    kvl_effectmanager& manager()
    {
        fx = std::make_unique<kvl_effectmanager>();
        fx->folder = wxString::FromUTF8(dir.path().string() + "/");
        fx->reload();
        return *fx;
    }
    static std::vector<std::string> names(const wxArrayString& a)
    {
        std::vector<std::string> out;
        for (const wxString& s : a)
            out.emplace_back(s.utf8_str());
        return out;
    }
    static size_t count_of(const std::vector<log_capture::record>& records, const std::string& text)
    {
        size_t n = 0;
        for (const auto& r : records)
            n += r.text.utf8_str().data() == text;
        return n;
    }

    temp_home home;
    temp_dir dir;
    std::unique_ptr<gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    services service_slots;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_effectmanager> fx;
};

} // namespace kvl_test
