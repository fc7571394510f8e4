// The named widget type codes, pointer states and callback kinds. The other
// tests use the names, so a changed number would pass them unseen: these
// tables hold the numbers themselves.
#include "widgets/kvl_widget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Pins the numeric values of three sets of named constants by comparing each name with a literal
// written out a second time. Each test builds one list of code_row and hands it to expect_numbers,
// which checks the values and then that no two rows of that list share one. A row carries the name
// as text too, so a failure says which constant moved. The three lists are checked apart, since
// the same number may stand in more than one of them: 1 is kvl_wt::button, kvl_zs::release and
// kvl_cb::chosen.
struct code_row {
    const char* name;
    // named takes whatever the header gives the constant now, number is the literal it must equal;
    // filling both from the constant would make the check pass for any value.
    int32_t named;
    int32_t number;
};

// Every row keeps its number, and no two names share one.
void expect_numbers(const std::vector<code_row>& rows)
{
    // Maps a number to the first row that used it. It starts empty on each call, so numbers are
    // compared within one list only.
    std::map<int32_t, const char*> seen;
    for (const code_row& r : rows) {
        EXPECT_EQ(r.named, r.number) << r.name;
        // emplace leaves an existing entry alone, so on a repeated number fresh is false and it
        // still points at the earlier row. If a row after layer also had the value 5, the message
        // would name layer as the one that had it first.
        const auto [it, fresh] = seen.emplace(r.named, r.name);
        EXPECT_TRUE(fresh) << r.name << " has the number of " << it->second;
    }
}

} // namespace

// The numbers have gaps: 17, 24, 53, 54 and 57 have no row. A constant is covered only once it has
// a row here, so a new type code needs one, with its number typed as a literal.
TEST(WidgetCodes, TypeCodesKeepTheirNumbers)
{
    expect_numbers({
        {"button", kvl_wt::button, 1},
        {"slider", kvl_wt::slider, 2},
        {"linksunten", kvl_wt::linksunten, 3},
        {"layermanager", kvl_wt::layermanager, 4},
        {"layer", kvl_wt::layer, 5},
        {"render", kvl_wt::render, 6},
        {"patch", kvl_wt::patch, 7},
        {"set", kvl_wt::set, 8},
        {"editor", kvl_wt::editor, 9},
        {"track", kvl_wt::track, 10},
        {"choice", kvl_wt::choice, 11},
        {"trackmanager", kvl_wt::trackmanager, 12},
        {"preloadclip", kvl_wt::preloadclip, 13},
        {"preloadbutton", kvl_wt::preloadbutton, 14},
        {"layerpreviewbutton", kvl_wt::layerpreviewbutton, 15},
        {"programmablemap", kvl_wt::programmablemap, 16},
        {"mapfacet", kvl_wt::mapfacet, 18},
        {"spinctrl", kvl_wt::spinctrl, 19},
        {"combo", kvl_wt::combo, 20},
        {"scrollbar", kvl_wt::scrollbar, 21},
        {"panel", kvl_wt::panel, 22},
        {"playlist", kvl_wt::playlist, 23},
        {"playlistcontainer", kvl_wt::playlistcontainer, 25},
        {"playlistitem", kvl_wt::playlistitem, 26},
        {"intcontrol", kvl_wt::intcontrol, 27},
        {"compressionprogress", kvl_wt::compressionprogress, 28},
        {"keystone2", kvl_wt::keystone2, 29},
        {"keystone2pivot", kvl_wt::keystone2pivot, 30},
        {"keystone2pivotcontrol", kvl_wt::keystone2pivotcontrol, 31},
        {"keystone2element", kvl_wt::keystone2element, 32},
        {"keystone2elementcontrol", kvl_wt::keystone2elementcontrol, 33},
        {"colorpicker", kvl_wt::colorpicker, 34},
        {"colormatrix_control", kvl_wt::colormatrix_control, 35},
        {"bitmask", kvl_wt::bitmask, 36},
        {"ioreceiver_widget", kvl_wt::ioreceiver_widget, 37},
        {"navigator", kvl_wt::navigator, 38},
        {"animationcontroller", kvl_wt::animationcontroller, 39},
        {"splinecontrol", kvl_wt::splinecontrol, 40},
        {"preloadbank", kvl_wt::preloadbank, 41},
        {"preloadspacebase", kvl_wt::preloadspacebase, 42},
        {"zoompanctrl", kvl_wt::zoompanctrl, 43},
        {"sequencer", kvl_wt::sequencer, 44},
        {"timeline", kvl_wt::timeline, 45},
        {"timelinesection", kvl_wt::timelinesection, 46},
        {"timeline_navigator", kvl_wt::timeline_navigator, 47},
        {"patchreceiving_textbutton", kvl_wt::patchreceiving_textbutton, 48},
        {"sequence_container", kvl_wt::sequence_container, 49},
        {"sequence", kvl_wt::sequence, 50},
        {"beatcircle", kvl_wt::beatcircle, 51},
        {"filebrowser", kvl_wt::filebrowser, 52},
        {"draggeablearea", kvl_wt::draggeablearea, 55},
        {"imgui_dummy", kvl_wt::imgui_dummy, 56},
        {"pivot", kvl_wt::pivot, 58},
        {"route", kvl_wt::route, 59},
        {"clip", kvl_wt::clip, 60},
    });
}

// These codes are signed and start below zero, with hover at -2 and drag at -1. press is 0, so a
// zeroed state reads as a press and not as no event.
TEST(WidgetCodes, PointerStatesKeepTheirNumbers)
{
    expect_numbers({
        {"hover", kvl_zs::hover, -2},
        {"drag", kvl_zs::drag, -1},
        {"press", kvl_zs::press, 0},
        {"release", kvl_zs::release, 1},
        {"double_click", kvl_zs::double_click, 2},
        {"leave", kvl_zs::leave, 3},
        {"pressed_elsewhere", kvl_zs::pressed_elsewhere, 5},
        {"right_press", kvl_zs::right_press, 6},
        {"right_release", kvl_zs::right_release, 7},
        {"wheel_end", kvl_zs::wheel_end, 10},
        {"drag_outside", kvl_zs::drag_outside, 14},
    });
}

// The kinds are sparse, from 0 up to 1013, so the order of the rows says nothing about the next
// number; each row has to carry its own.
TEST(WidgetCodes, CallbackKindsKeepTheirNumbers)
{
    expect_numbers({
        {"condition_holds", kvl_cb::condition_holds, 0},
        {"chosen", kvl_cb::chosen, 1},
        {"value_changed", kvl_cb::value_changed, 4},
        {"curve_menu", kvl_cb::curve_menu, 7},
        {"dropped_on", kvl_cb::dropped_on, 9},
        {"resize_can_start", kvl_cb::resize_can_start, 11},
        {"resize_moved", kvl_cb::resize_moved, 12},
        {"resize_ended", kvl_cb::resize_ended, 13},
        {"text_edit_opened", kvl_cb::text_edit_opened, 16},
        {"text_replaced", kvl_cb::text_replaced, 17},
        {"color_changing", kvl_cb::color_changing, 18},
        {"color_changed", kvl_cb::color_changed, 19},
        {"number_dragging", kvl_cb::number_dragging, 22},
        {"number_set", kvl_cb::number_set, 23},
        {"spin_changed", kvl_cb::spin_changed, 24},
        {"rich_text_closed", kvl_cb::rich_text_closed, 31},
        {"rich_text_applied", kvl_cb::rich_text_applied, 32},
        {"zoom_changed", kvl_cb::zoom_changed, 45},
        {"translation_changed", kvl_cb::translation_changed, 46},
        {"pivot_moving", kvl_cb::pivot_moving, 47},
        {"pivot_moved", kvl_cb::pivot_moved, 48},
        {"curve_dragging", kvl_cb::curve_dragging, 50},
        {"curve_changed", kvl_cb::curve_changed, 51},
        {"curve_type_chosen", kvl_cb::curve_type_chosen, 53},
        {"now_next_refresh", kvl_cb::now_next_refresh, 1013},
    });
}
