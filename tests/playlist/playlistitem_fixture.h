#pragma once
// A cue list of a few cells with the system's kinds registered, in a fresh
// home with its own configuration and widget registry; and a recording cell
// kind for tests that need one of their own.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace plcell_test {

// An element's attribute names in their order.
inline std::vector<std::string> attribute_names(const TiXmlElement& e)
{
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    return names;
}

// The element's text without the place it was saved from.
inline std::string printed_without_place(const TiXmlElement& e)
{
    TiXmlElement copy = e;
    copy.RemoveAttribute("PreviousPosCol");
    copy.RemoveAttribute("PreviousPosCue");
    TiXmlPrinter p;
    copy.Accept(&p);
    return p.CStr();
}

// The per-frame step of every widget on the registry's per-frame list, as a
// frame of the canvas runs it (a step may change the list).
inline void walk_per_frame(kvl_widgetregistry& registry)
{
    std::vector<kvl_wptr<kvl_widget>> walk;
    for (const auto& [id, h] : registry.before_render_set)
        walk.push_back(h);
    for (const auto& h : walk)
        if (h)
            h->before_render_frame();
}

// A kind that writes what is asked of it into a journal shared by all of them.
class recording_cell : public kvl_playlistitem {
public:
    static constexpr int type = 77;
    static inline std::vector<std::string> journal;
    static inline bool pointer_is_inside = false;

    recording_cell(kvl_playlistcontainer* c, wxPoint p) : kvl_playlistitem(c, p)
    {
        item_type = type;
        check_item_color();
    }
    void note(const std::string& what) { journal.push_back(what + " " + std::to_string(pos.x) + "," + std::to_string(pos.y)); }
    void render_in_panel() override { note("panel"); }
    wxString get_playlist_item_tooltip() override { return "recording"; }
    wxString get_playlist_item_explain() override { return "recording explains"; }
    void post_edit_base_item() override { note("post_edit"); }
    void on_update_member_variables() override { note("update"); }
    uint32_t pointer_inside() override { return pointer_is_inside ? 1 : 0; }
    bool on_cut() override { note("cut"); return true; }
    bool on_copy() override { note("copy"); return true; }
    bool on_paste() override { note("paste"); return true; }

    int setting = 0;
};

class cells : public ::testing::Test {
protected:
    static constexpr int columns = 3;
    static constexpr int cues = 4;

    void SetUp() override
    {
        conf = std::make_unique<kvl_singleton_ref<kvl_config>>();
        (*conf)->setLong("/windows/misc/playlistgrid", "cols", columns);
        (*conf)->setLong("/windows/misc/playlistgrid", "cues", cues);
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        kvl_register_playlistitem_kinds();
        recording_cell::journal.clear();
        recording_cell::pointer_is_inside = false;
        kvl_playlistitem::keep_imgui_contextmenu_open = false;
        playlist = std::make_unique<kvl_playlist>();
        list = std::make_unique<kvl_playlistcontainer>(*playlist);
    }

    void TearDown() override
    {
        list.reset();
        // Cells made outside a list (container null) go with the fixture.
        kvl_playlistcontainer::created_playlistitems.clear();
        playlist.reset();
        registry.reset();
        services.restore();
        undomanager_global_clear();
        kvl_undo_state::pending_group.clear();
        conf.reset();
    }

    kvl_playlistitem& at(int c, int r) { return *list->get_item_at(wxPoint(c, r)); }
    // Selects the cells at the places (by the list's own rules).
    void select(std::initializer_list<wxPoint> places)
    {
        list->selected_items.clear();
        for (const wxPoint& p : places)
            list->selected_items.insert(list->get_item_at(p));
    }

    kvl_test::temp_home home;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> conf;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_playlist> playlist;
    std::unique_ptr<kvl_playlistcontainer> list;
};

} // namespace plcell_test
