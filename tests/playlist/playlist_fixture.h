#pragma once
// A playlist of a given size in a fresh home, with a cell kind of the test's
// own in the empty kind's row (0): a recording cell that writes what the list
// asks of it into one journal, and the real clip trigger in row 1. The cells
// of the grid are named by their place at creation ("c,r"), so a test can
// read a grid's layout after a change. Main thread only.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_layer.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_playlist_test {

// What the list asked of the recording cells, in order: "(x,y).action" and
// the like, with the cell's place at the time of the call.
inline std::vector<std::string> journal;

class recording_cell : public kvl_playlistitem {
public:
    recording_cell(kvl_playlistcontainer* c, wxPoint p) : kvl_playlistitem(c, p) { name = place(); }
    ~recording_cell() override { ++destroyed; }

    void action() override
    {
        log("action");
        if (on_action)
            on_action();
    }
    void post_action() override { log("post_action"); }
    void prepare_play_func() override { log("prepare"); }
    void skiptonext() override { log("skip"); }
    void pause(unsigned char paused) override { log(paused ? "pause" : "resume"); }
    void on_navigate(int cue, std::set<wxString>& shared) override
    {
        kvl_playlistitem::on_navigate(cue, shared);
        log("navigate " + std::to_string(cue) + " shared " + std::to_string(shared.size()));
        shared.insert(wxString::FromUTF8(place()));
    }
    long get_item_action_duration() override { return duration; }
    void render_in_panel() override {}
    wxString get_playlist_item_tooltip() override { return {}; }

    std::string place() const { return std::to_string(pos.x) + "," + std::to_string(pos.y); }
    void log(const std::string& what) { journal.push_back("(" + place() + ")." + what); }

    std::string name; // the place it was made at
    long duration = 0;
    std::function<void()> on_action;
    static inline int destroyed = 0;
};

class PlaylistFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        journal.clear();
    }
    void TearDown() override
    {
        playlist.reset();
        journal.clear();
        registry.reset();
        services.restore();
    }

    // A playlist whose first list has `cols` columns of `cues` rows.
    kvl_playlistcontainer& make(long cols, long cues)
    {
        {
            kvl_singleton_ref<kvl_config> cfg;
            cfg->setLong("/windows/misc/playlistgrid", "cols", cols);
            cfg->setLong("/windows/misc/playlistgrid", "cues", cues);
        }
        playlist = std::make_unique<kvl_playlist>();
        return playlist->get_active_list();
    }

    static recording_cell& cell(kvl_playlistcontainer& l, int x, int y)
    {
        auto* c = dynamic_cast<recording_cell*>(l.get_item_at(x, y).get());
        if (!c)
            throw std::runtime_error("no recording cell there");
        return *c;
    }

    // The grid by the names of its cells, column by column: "0,0 0,1 | 1,0 1,1";
    // a cell made after the list reads "new", another kind its kind number.
    static std::string layout(kvl_playlistcontainer& l, const std::set<const kvl_playlistitem*>& old)
    {
        std::string s;
        for (size_t c = 0; c < l.grid.size(); ++c) {
            if (c)
                s += " | ";
            for (size_t r = 0; r < l.grid[c].size(); ++r) {
                if (r)
                    s += " ";
                kvl_playlistitem* cell = l.grid[c][r].get();
                auto* rec = dynamic_cast<recording_cell*>(cell);
                s += !cell ? std::string("null")
                           : !old.count(cell) ? std::string("new")
                           : rec              ? rec->name
                                              : std::to_string(cell->item_type);
            }
        }
        return s;
    }
    static std::set<const kvl_playlistitem*> cells_of(kvl_playlistcontainer& l)
    {
        std::set<const kvl_playlistitem*> s;
        for (auto& c : l.grid)
            for (auto& h : c)
                s.insert(h.get());
        return s;
    }
    static std::string comments(kvl_playlistcontainer& l)
    {
        std::string s;
        for (size_t i = 0; i < l.cuecomments.size(); ++i)
            s += (i ? " " : "") + std::string(l.cuecomments[i]->getText().utf8_str());
        return s;
    }
    // Every cell's column and cue equal its place in the grid.
    static bool places_follow_grid(kvl_playlistcontainer& l)
    {
        for (size_t c = 0; c < l.grid.size(); ++c)
            for (size_t r = 0; r < l.grid[c].size(); ++r)
                if (l.grid[c][r]->pos != wxPoint(int(c), int(r)))
                    return false;
        return true;
    }
    static size_t cells_owned_by(const kvl_playlistcontainer& l)
    {
        size_t n = 0;
        for (const auto& p : kvl_playlistcontainer::created_playlistitems)
            n += p->container == &l;
        return n;
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    kvl_playlistitem_kind_scope recording_kind{
        kvl_plitem_none, [](kvl_playlistcontainer* c, wxPoint p) { return std::make_shared<recording_cell>(c, p); }};
    kvl_playlistitem_kind_scope trigger_kind{kvl_plitem_trigger, [](kvl_playlistcontainer* c, wxPoint p) {
                                                 return std::make_shared<kvl_playlistitem_trigger>(c, p);
                                             }};
    std::unique_ptr<kvl_playlist> playlist;
};

} // namespace kvl_playlist_test
