// The beat timeline stays dormant: the engine the program starts makes every
// one of its objects, and none of them is a sequencer, a timeline or a part
// of one.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "canvas/kvl_engine_services.h"
#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

TEST(EngineServices, TheEngineMakesNoBeatTimeline)
{
    // The home folder and the GL context are declared outside the inner block, so the engine,
    // which lives inside it, is destroyed while both still exist.
    kvl_test::temp_home home;
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
    kvl_glcanvas_install_shell(kvl_glcanvas_shell{});
    {
        // Constructing the engine makes its services and widgets, and the end of this block tears
        // them down before the shell is cleared.
        kvl_engine_services engine;
        ASSERT_NE(kvl_widget::mr, nullptr);
        ASSERT_NE(kvl_widget::ed, nullptr) << "the editor and its panels are made";
        const std::set<kvl_wtype> timeline_kinds = {kvl_wt::sequencer,
                                                    kvl_wt::timeline,
                                                    kvl_wt::timelinesection,
                                                    kvl_wt::timeline_navigator,
                                                    kvl_wt::patchreceiving_textbutton,
                                                    kvl_wt::sequence_container,
                                                    kvl_wt::sequence};
        size_t widgets = 0;
        for (const auto& [id, entry] : kvl_widget::mr->widgets_by_id) {
            // An entry can lack its strong part or the widget in it; such entries are skipped
            // before getType() is called and do not count.
            if (!entry.strong || !entry.strong->widget)
                continue;
            ++widgets;
            EXPECT_FALSE(timeline_kinds.contains(entry.strong->widget->getType()))
                << "widget " << id << " is of type " << entry.strong->widget->getType();
        }
        // Without this floor the test would pass on an empty registry, because the loop would then
        // check nothing.
        EXPECT_GT(widgets, 100u);
    }
    kvl_glcanvas_clear_shell();
}

} // namespace
