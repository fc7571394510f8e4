// The shutdown cell's editor in real ImGui frames with a scripted pointer:
// the system delay's drag field stops at the software delay, and a drag
// reaches every selected shutdown cell and no other field.
#include "panel_fixture.h"

#include <optional>
#include <string>

#include "playlist/kvl_playlistitem_shutdown.h"

namespace {

// The editor drawn in ImGui frames with a scripted pointer.
class ShutdownPanel : public plcell_test::cell_panels {
protected:
    kvl_playlistitem_shutdown& make_selected(wxPoint p)
    {
        auto& c =
            dynamic_cast<kvl_playlistitem_shutdown&>(*list->grid_create_item_at(p, kvl_plitem_shutdown));
        c.DoSystem = 1;
        return c;
    }
    // Pressed on the field, moved left by `pixels` in small steps, let go.
    void drag_left(const std::string& label, float pixels)
    {
        const std::optional<ImVec2> at = items.point_of(label);
        ASSERT_TRUE(at) << label << " not found in the panel";
        mouse = *at;
        left = false;
        draw();
        left = true;
        draw();
        for (float moved = 0; moved < pixels; moved += 4) {
            mouse.x -= 4;
            draw();
        }
        left = false;
        draw();
        mouse = ImVec2(1, 1);
        settle();
    }
};

TEST_F(ShutdownPanel, TheSystemDelayDragsNoLowerThanTheSoftwareDelayOnEverySelectedCell)
{
    auto& first = make_selected(wxPoint(0, 0));
    auto& second = make_selected(wxPoint(0, 1));
    first.SoftwareShutdown = 5000;
    first.SystemShutdown = 15000;
    second.SystemShutdown = 40000;
    show(first);
    select({wxPoint(0, 0), wxPoint(0, 1)});
    scan();
    drag_left("System Shutdown (ms)##2", 60);
    EXPECT_EQ(first.SystemShutdown, 5000);
    EXPECT_EQ(second.SystemShutdown, 5000) << "the edit did not reach the other selected cell";
    EXPECT_EQ(second.SoftwareShutdown, 5000);

    drag_left("Software Shutdown (ms)##1", 60);
    EXPECT_EQ(first.SoftwareShutdown, 0);
    EXPECT_EQ(second.SoftwareShutdown, 0);
    EXPECT_EQ(first.SystemShutdown, 5000) << "another field changed with it";
}

} // namespace
