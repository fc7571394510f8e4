// The playlist's transport on lists of recording cells: what each operation
// fires, where the active cue then stands and whether the playlist is paused;
// the order in which callbacks are dispatched; the go-to-cue question; the
// layout written to the configuration when the playlist goes; and the
// playlist as remote control reaches it (addresses, "select", "info" and the
// values it exports, read by a peer from the OSC server's state bundle).
#include <gtest/gtest.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/kvl_dialog_gotocue.h"
#include "io/kvl_iotimer.h"
#include "io/kvl_osc.h"
#include "playlist_fixture.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/osc_wire.h"

namespace kvl_playlist_test {
namespace {

// The cells that fired, in order: "0,1 0,2".
std::string fired()
{
    // For the entry (0,1).action the match starts at 4, and 4 + 8 equals the length 12, so the
    // entry ends there and 0,1 is taken from between the brackets. Entries with another ending,
    // such as .prepare, are left out.
    std::string s;
    for (const std::string& e : journal) {
        const auto dot = e.rfind(").action");
        if (dot == std::string::npos || dot + 8 != e.size())
            continue;
        s += (s.empty() ? "" : " ") + e.substr(1, dot - 1);
    }
    return s;
}

// value and raw carry the same number, so the receiver sees what was sent whichever of the two it
// reads.
t_event remote(float raw)
{
    t_event e;
    e.value = raw;
    e.raw = raw;
    e.kind = t_event::kind_set;
    e.source = t_event::source_osc;
    return e;
}

class Transport : public PlaylistFixture {
protected:
    void TearDown() override
    {
        // These are static and would carry over into the next test. The dialog hook in particular
        // can hold references to locals of a test that has ended.
        kvl_dialog_gotocue::run_modal = nullptr;
        kvl_playlist::halted_by_halt = false;
        kvl_iotimer::stepcount = 0;
        PlaylistFixture::TearDown();
    }
    // A release of the child, as a click or a remote 0 sends it.
    void click(kvl_widget& child) { child.setValue(0.0f); }
};

TEST_F(Transport, EachOperationFiresMovesAndPausesAsItShould)
{
    struct row {
        const char* name;
        std::function<void(kvl_playlist&)> run;
        const char* fired;
        int active_cue; // of the active list afterwards
        bool paused;
    };
    // Every row starts on a new list of one column and four cues with cue 0 active. Cells are
    // named column,cue and counted from 0, so 0,2 is the third cue.
    const std::vector<row> rows = {
        {"Go fires the active cue", [](kvl_playlist& p) { p.play_func(); }, "0,0", 1, false},
        {"Go while paused resumes and fires nothing; the next Go fires",
         [](kvl_playlist& p) {
             // The first Go fires cue 0 and moves to 1. The Go after the pause only resumes and
             // leaves 1 active, so the last one fires cue 1 and ends on 2.
             p.play_func();
             p.pause_func();
             p.play_func();
             EXPECT_FALSE(p.paused);
             p.play_func();
         },
         "0,0 0,1", 2, false},
        {"a halt pauses and its end resumes",
         [](kvl_playlist& p) {
             p.halt_func(true);
             EXPECT_TRUE(p.paused);
             p.halt_func(false);
         },
         "", 0, false},
        {"a halt never resumes the operator's pause",
         [](kvl_playlist& p) {
             // The halt finds the playlist paused already, so ending it must not lift a pause it
             // did not make. In the row above the halt made the pause itself and lifts it again.
             p.pause_func();
             p.halt_func(true);
             p.halt_func(false);
         },
         "", 0, true},
        {"step moves on without firing and unpauses",
         [](kvl_playlist& p) {
             p.pause_func();
             // The first field is the id of the sender and the last one the kind of notice, passed
             // as a float.
             p.callback({kvl_playlist::id_gonext, 0, 0, float(kvl_zs::release)});
         },
         "", 1, false},
        {"step on the last cue stays there",
         [](kvl_playlist& p) {
             // Cue 3 is the last of the four, so there is nothing to move on to.
             p.get_active_list().set_active_cue(3, 0);
             p.callback({kvl_playlist::id_gonext, 0, 0, float(kvl_zs::release)});
         },
         "", 3, false},
        {"skip passes over the next cue and fires the one after it",
         [](kvl_playlist& p) {
             // Go fires cue 0 and makes 1 the next. Skip leaves 1 unfired, fires 2 and ends on 3.
             p.play_func();
             p.skiptonext_func();
         },
         "0,0 0,2", 3, false},
        {"back at the first cue neither moves nor unpauses",
         [](kvl_playlist& p) {
             p.pause_func();
             p.goprev_func();
         },
         "", 0, true},
        {"back after two Gos",
         [](kvl_playlist& p) {
             // The two Gos end on cue 2 and back moves to 1 without firing it again.
             p.play_func();
             p.play_func();
             p.goprev_func();
         },
         "0,0 0,1", 1, false},
        {"GoToCueAndPlay 3 fires the third cue; 0 does nothing",
         [](kvl_playlist& p) {
             // This child counts cues from 1: 3 fires index 2 and leaves 3 active, while 0 lies
             // below the range. The gotocue child in the next row counts from 0 and drops the
             // fraction, so 2.7 selects index 2.
             p.getChild("GoToCueAndPlay")->setValue(remote(3));
             p.getChild("GoToCueAndPlay")->setValue(remote(0));
         },
         "0,2", 3, false},
        {"GoToCue 2 makes the third cue the next",
         [](kvl_playlist& p) { p.getChild("gotocue")->setValue(remote(2.7f)); }, "", 2, false},
        {"two scheduled Gos and a go to start in one frame: start, then one Go",
         [](kvl_playlist& p) {
             // Starting on cue 2 shows the order: were the Go handled before the jump to the
             // start, 0,2 would fire. The second frame shows that nothing is left pending from the
             // doubled Go.
             p.get_active_list().set_active_cue(2, 0);
             p.schedule_play_event();
             p.schedule_play_event();
             p.schedule_gofirst_event();
             p.before_render_frame();
             p.before_render_frame();
         },
         "0,0", 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make(1, 4);
        // Drops what building the playlist may have recorded, so that fired() reports only what
        // the row's own operation did.
        journal.clear();
        r.run(*playlist);
        EXPECT_EQ(fired(), r.fired);
        EXPECT_EQ(playlist->get_active_list().active_cue, r.active_cue);
        EXPECT_EQ(playlist->paused, r.paused);
        // The pause button always shows the opposite of the pause.
        EXPECT_EQ(playlist->pausebutton.toggled != 0, !playlist->paused);
        // The playlist goes before the next row builds its own. halted_by_halt is static and
        // outlives it, so it is cleared separately.
        playlist.reset();
        kvl_playlist::halted_by_halt = false;
    }
}

TEST_F(Transport, BackAndStepPrepareEveryCellOfEveryList)
{
    make(1, 2);
    playlist->create_container();
    journal.clear();
    // The active cue is the first one, so there is nowhere to go back to, yet the cells are
    // prepared all the same.
    playlist->goprev_func();
    size_t prepared = 0;
    for (const std::string& e : journal)
        prepared += e.size() > 8 && e.compare(e.size() - 8, 8, ".prepare") == 0;
    EXPECT_EQ(prepared, 2u * 2u) << "both lists' cells";
}

TEST_F(Transport, GoToStartWithTwoListsRewindsOnlyTheFirstAndMakesItActive)
{
    make(1, 4);
    kvl_playlistcontainer& second = playlist->create_container();
    playlist->get_active_list().set_active_cue(3, 0);
    second.set_active_cue(2, 0);
    second.tell_target(0, kvl_zs::release); // a click on the second list
    ASSERT_EQ(playlist->active_list, 1);
    // The scrollbar and the pause are moved off the values expected after the jump, so the checks
    // below can only pass if gofirst_func sets them.
    playlist->vertical_scrollbar.setValue(0.2f);
    playlist->pause_func();

    playlist->gofirst_func();
    EXPECT_EQ(playlist->active_list, 0);
    EXPECT_EQ(playlist->lists[0]->active_cue, 0);
    EXPECT_EQ(second.active_cue, 2) << "the other lists are only told of the jump";
    EXPECT_FALSE(playlist->paused);
    EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), 1.0f);
    // A list id that names no list changes nothing.
    playlist->callback({7, 0, 0, float(kvl_zs::release)});
    EXPECT_EQ(playlist->active_list, 0);
}

TEST_F(Transport, PauseAndGoToStartEndAWarpRun)
{
    make(1, 3);
    // The first pass leaves the playlist paused and the go to start in the second pass ends that
    // pause. The pause_func after the loop therefore pauses again, as its ASSERT confirms.
    for (const bool pause : {true, false}) {
        kvl_iotimer::stepcount = 5;
        ASSERT_TRUE(kvl_iotimer::get_warp_running());
        if (pause)
            playlist->pause_func();
        else
            playlist->gofirst_func();
        EXPECT_FALSE(kvl_iotimer::get_warp_running()) << (pause ? "pause" : "go to start");
    }
    // Resuming leaves a run alone.
    playlist->pause_func();
    ASSERT_TRUE(playlist->paused);
    // The pause just made ended any run, so a new one is started here. pause_func is a toggle:
    // this next call resumes and must leave the step count as it is.
    kvl_iotimer::stepcount = 5;
    playlist->pause_func();
    EXPECT_FALSE(playlist->paused);
    EXPECT_TRUE(kvl_iotimer::get_warp_running());
}

TEST_F(Transport, CallbacksAreDispatchedIdFirstThenKindThenIdsByKind)
{
    kvl_playlistcontainer& l = make(1, 4);
    int shown = 0;
    // services is static and the lambda refers to a local counter, so the hook is taken out again
    // at the end of the test.
    kvl_playlist::services.show_playlist = [&] { ++shown; };
    // 1018 with any kind: show the playlist, then Go.
    playlist->callback({kvl_playlist::id_scheduled_show_go, 0, 0, float(kvl_cb::now_next_refresh)});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(fired(), "0,0");
    // Kind 1013 whatever the id: only the texts, even from the play button's id.
    playlist->gotocue_button.setText("stale");
    playlist->callback({kvl_playlist::id_play, 0, 0, float(kvl_cb::now_next_refresh)});
    EXPECT_EQ(fired(), "0,0");
    EXPECT_EQ(playlist->gotocue_button.getText(), "2");
    // Kind 4 on a transport id, and kind 1 on a go-to-cue-and-play id: nothing.
    playlist->callback({kvl_playlist::id_play, 3, 0, float(kvl_cb::value_changed)});
    playlist->callback({kvl_playlist::id_gotocueandplay, 3, 0, float(kvl_zs::release)});
    EXPECT_EQ(fired(), "0,0");
    EXPECT_EQ(l.active_cue, 1);
    // Transport children reach their operation through a click.
    click(*playlist->getChild("play"));
    click(*playlist->getChild("GOTOSTART"));
    EXPECT_EQ(fired(), "0,0 0,1");
    EXPECT_EQ(l.active_cue, 0);
    // The rehearsal label flips the toggle; the toggle's own notice does nothing more.
    EXPECT_FALSE(playlist->isRehearsalMode());
    playlist->rehearsal_label.setValue(0.0f);
    EXPECT_TRUE(playlist->isRehearsalMode());
    // The toggle sends this notice once it has been switched. If the notice flipped the mode as
    // well, one click on the label would turn rehearsal on and straight off again.
    playlist->callback({kvl_playlist::id_rehearsal_toggle, 0, 0, float(kvl_zs::release)});
    EXPECT_TRUE(playlist->isRehearsalMode());
    // Puts back default services, dropping the hook before the counter it refers to goes out of
    // scope.
    kvl_playlist::services = kvl_playlist_services();
}

TEST_F(Transport, TheGoToCueQuestion)
{
    kvl_playlistcontainer& l = make(1, 4);
    // The name belongs to index 2, and a match positions the list behind that cue, on 3.
    l.cuecomments[2]->setText("Intro");
    struct row {
        const char* name;
        int answer;
        const char* text;
        int active_cue;
        bool paused;
    } rows[] = {
        {"a cue name: the next Go fires the cue after it", wxID_OK, "Intro", 3, false},
        {"cancelled: the show stays", wxID_CANCEL, "Intro", 2, true},
        {"empty: the show stays", wxID_OK, "", 2, true},
        {"a name no cue has: the position stays", wxID_OK, "Outro", 2, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        l.set_active_cue(2, 0);
        // pause_func is a toggle, so it is called only when the row before has resumed. The first
        // row ends the pause; the cancelled and the empty one keep it.
        if (!playlist->paused)
            playlist->pause_func();
        // Stands in for the modal loop: it checks the title, fills in the text and returns the
        // button the user would have pressed.
        kvl_dialog_gotocue::run_modal = [&](kvl_dialog_gotocue& d) {
            EXPECT_EQ(d.GetTitle(), "Go to cue");
            d.SetValue(r.text);
            return r.answer;
        };
        playlist->callback({kvl_playlist::id_gotocue, 0, 0, float(kvl_zs::release)});
        EXPECT_EQ(l.active_cue, r.active_cue);
        // Any text confirmed with OK ends the pause, even one that matches no cue and so leaves
        // the position alone. Cancel and an empty text change neither.
        EXPECT_EQ(playlist->paused, r.paused);
    }
}

TEST_F(Transport, DestructionWritesTheZoomAndTheBottomAreasHeight)
{
    make(1, 1);
    EXPECT_FLOAT_EQ(playlist->zoom_slider.getValue(), 1.0f);
    playlist->zoom_slider.setValue(0.5f);
    // Only the height is stored, although the key ends in y2: with y2 at y1 + 6 the value written
    // is 6, wherever the area lies.
    playlist->bottom_area.box.y2 = playlist->bottom_area.box.y1 + 6;
    // The destructor does the writing, so the configuration is read only after the playlist is
    // gone.
    playlist.reset();
    EXPECT_DOUBLE_EQ(conf->getDouble("/windows/misc/playlistgrid", "slider_ui_playlist_zoom", 0), 0.5);
    EXPECT_DOUBLE_EQ(conf->getDouble("/windows/misc/playlistgrid", "bottom_area_bbox_y2", 0), 6);
    // The next playlist starts with them.
    make(1, 1);
    EXPECT_FLOAT_EQ(playlist->zoom_slider.getValue(), 0.5f);
    EXPECT_FLOAT_EQ(playlist->bottom_area.box.y2 - playlist->bottom_area.box.y1, 6.0f);
}

TEST_F(Transport, TheDragBarsGripShaderIsBuiltWithItsTwoUniforms)
{
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
    // The playlist builds its shader while it is made, so the GL context has to exist before this
    // line.
    make(1, 1);
    ASSERT_TRUE(playlist->handle_grid_shader.compiled);
    // OpenGL returns -1 for a uniform the linked program does not use, so a location of 0 or more
    // shows that the shader still reads it.
    EXPECT_GE(playlist->handle_grid_shader.getUniformLocation("col_floor"), 0);
    EXPECT_GE(playlist->handle_grid_shader.getUniformLocation("col_base"), 0);
}

// ------------------------------------------------------------ remote control

kvl_wptr<kvl_widget> resolve(kvl_playlist& p, const char* rest)
{
    // resolve_playlist takes the tokenizer by reference and reads it from its current position, so
    // each lookup needs a new one. An empty address yields no token and stands for the playlist
    // itself.
    wxStringTokenizer t(wxString::FromUTF8(rest), "/");
    return p.resolve_playlist(t);
}

TEST_F(Transport, TheAddressesBelowThePlaylist)
{
    kvl_playlistcontainer& first = make(2, 3);
    kvl_playlistcontainer& second = playlist->create_container();
    // Addresses below container reach the active list only. Making the second one active shows
    // that they follow active_list and not simply the first list.
    second.tell_target(0, kvl_zs::release);
    ASSERT_EQ(playlist->active_list, 1);
    kvl_widget* none = nullptr;
    // Columns and rows count from 1, and column 0 names the cue comments: 2 and 3 give the cell at
    // 1,2, and 0 and 3 the comment of index 2. The words between the numbers are not compared, so
    // x, y and z serve as well. On this grid of 2 by 3, column 3 and row 4 are just past the end.
    // A number with trailing letters, one too large, a missing one or an extra part resolves to
    // nothing.
    const struct row {
        const char* rest;
        kvl_widget* expected;
    } rows[] = {
        {"", playlist.get()},
        {"PLAY", &playlist->playbutton},
        {"gotocueandplay/anything/after", &playlist->gotocueandplay_button},
        {"container/active", &second},
        {"container/1", &second}, // "1" names the active list too
        {"container/2", none},
        {"Container/active", none}, // "container" is matched with its case
        {"container/Active", none},
        {"container", none},
        {"container/active/column/1/row/1", second.get_item_at(0, 0).get()},
        {"container/x/y/2/z/3", second.get_item_at(1, 2).get()},
        {"container/x/y/0/z/3", second.get_cuecomment_at(2).get()},
        {"container/active/column/2/row/0", none},
        {"container/active/column/3/row/1", none},
        {"container/active/column/1/row/4", none},
        {"container/active/column/-1/row/1", none},
        {"container/active/column/1x/row/1", none},
        {"container/active/column/1/row/99999999999", none},
        {"container/active/column/1/row", none},
        {"container/active/column/1/row/1/more", none},
        {"stop", none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.rest);
        EXPECT_EQ(resolve(*playlist, r.rest).get(), r.expected);
    }
    (void)first;
}

// A message as the OSC server hands it over.
struct message {
    // The stream writes into buffer and keeps pointers to it, so buffer is declared first and the
    // object has to stay where it is.
    char buffer[512];
    osc::OutboundPacketStream p{buffer, sizeof buffer};
    // The result only points into buffer and copies nothing, so it must not be used after this
    // object is gone.
    osc::ReceivedMessage received() const
    {
        return osc::ReceivedMessage(osc::ReceivedPacket(p.Data(), osc::osc_bundle_element_size_t(p.Size())));
    }
};

TEST_F(Transport, SelectPositionsTheActiveListAfterTheNamedCue)
{
    kvl_playlistcontainer& l = make(1, 5);
    // The longer text shows that a part of it is enough: Intro finds Intro 2 at index 3 and the
    // list moves to 4.
    l.cuecomments[3]->setText("Intro 2");
    playlist->pause_func();
    // A name no cue has still counts as handled and leaves the position at 0. Without a name the
    // message is refused, which the handler reports by returning false.
    const struct row {
        const char* id;
        const char* command;
        const char* name; // nullptr: no second argument
        bool handled;
        int active_cue;
    } rows[] = {
        {"", "SELECT", "Intro", true, 4},
        {"MSGID1", "select", "Intro", true, 4},
        {"", "select", "Outro", true, 0},
        {"", "select", nullptr, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command + std::string(" ") + (r.name ? r.name : "-"));
        l.set_active_cue(0, 0);
        message m;
        m.p << osc::BeginMessage("/kvl/playlist");
        // An id travels as the first argument and moves the command to second place. The handler
        // is given the same id so that it can tell the two forms apart.
        if (*r.id)
            m.p << r.id;
        m.p << r.command;
        if (r.name)
            m.p << r.name;
        m.p << osc::EndMessage;
        EXPECT_EQ(playlist->osc_handler(m.received(), r.id), r.handled);
        EXPECT_EQ(l.active_cue, r.active_cue);
    }
    // The pause was set once before the loop, so a select must have ended it, not only moved the
    // list.
    EXPECT_FALSE(playlist->paused);
}

TEST_F(Transport, StateValuesReachAPeerThroughTheOscServer)
{
    kvl_playlistcontainer& first = make(1, 4);
    kvl_playlistcontainer& second = playlist->create_container();
    kvl_test::udp_peer peer;
    // The addresses and ports have to be in the configuration before the server is created further
    // down. Each peer supplies its own port, so no fixed number has to be free on the machine.
    conf->setBool("/osc/", "send", true);
    conf->setString("/osc/sending/", "address", "127.0.0.1");
    conf->setLong("/osc/sending/", "port", peer.port());
    kvl_test::udp_peer replies, broadcast;
    conf->setString("/osc/sendingreply/", "address", "127.0.0.1");
    conf->setLong("/osc/sendingreply/", "port", replies.port());
    conf->setString("/osc/broadcast/", "address", "127.0.0.1");
    conf->setLong("/osc/receiving/", "port", broadcast.port());
    // The hooks are shared by the whole process, and the one set next captures this test's
    // playlist, so the previous set is kept to be put back.
    const kvl_osc::t_hooks saved = kvl_osc::hooks();
    kvl_osc::hooks().store_state = [&](std::map<std::string, float>& s) { playlist->storeState("/kvl/", s); };
    auto server = std::make_unique<kvl_osc>();

    const auto values = [&] {
        std::map<std::string, float> got;
        // One frame end sends the bundle, and a single datagram is awaited for up to two seconds.
        // No datagram, or one that is no bundle, gives an empty map, which fails the comparisons
        // below.
        server->on_frame_end_osc();
        const auto d = peer.receive(std::chrono::milliseconds(2000));
        if (!d)
            return got;
        osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                              osc::osc_bundle_element_size_t(d->size()));
        if (!p.IsBundle())
            return got;
        osc::ReceivedBundle b(p);
        for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
            osc::ReceivedMessage m(*e);
            auto a = m.ArgumentsBegin();
            // Messages without arguments or with a first argument that is no float are passed
            // over; asking one of those for a float would throw.
            if (a != m.ArgumentsEnd() && a->IsFloat())
                got[m.AddressPattern()] = a->AsFloat();
        }
        return got;
    };
    first.set_active_cue(2, 0);
    second.set_active_cue(1, 0);
    playlist->pause_func();
    EXPECT_EQ(values(), (std::map<std::string, float>{{"/kvl/playlist/pause_state", 1},
                                                      {"/kvl/playlist/playlistcontainer0/active_cue", 2},
                                                      {"/kvl/playlist/playlistcontainer1/active_cue", 1}}));
    // After go to start only what changed comes: the first list rewound, the pause ended.
    playlist->gofirst_func();
    // The second list still stands on cue 1, as in the first bundle, so its address is missing
    // here.
    EXPECT_EQ(values(), (std::map<std::string, float>{{"/kvl/playlist/pause_state", 0},
                                                      {"/kvl/playlist/playlistcontainer0/active_cue", 0}}));
    // The server goes before the hook it calls is replaced, while the playlist captured there
    // still exists.
    server.reset();
    kvl_osc::hooks() = saved;
}

TEST_F(Transport, InfoAnswersOfThePlaylistAndItsLists)
{
    kvl_playlistcontainer& l = make(2, 4);
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    // The answer's arguments after the id, the address and the frame clock.
    const auto ask = [&](kvl_widget& w) {
        message m;
        m.p << osc::BeginMessage("/kvl/playlist") << "MSGID1"
            << "info" << osc::EndMessage;
        EXPECT_TRUE(w.osc_handler(m.received(), "MSGID1"));
        std::vector<std::string> args;
        // Without a reply the list stays empty, so a comparison fails and the test does not hang
        // or read an old message.
        if (!reply.receive(channel.peer))
            return args;
        int n = 0;
        for (auto a = reply.message().ArgumentsBegin(); a != reply.message().ArgumentsEnd(); ++a, ++n)
            if (n >= 3)
                args.push_back(a->IsString() ? std::string(a->AsString())
                                             : std::to_string(int(a->AsFloat())));
        return args;
    };
    EXPECT_EQ(ask(*playlist), std::vector<std::string>{"stopped"});
    l.play_func(1);
    // Gives the playlist a running countdown to report. The pause below leaves it in place, which
    // shows that the pause is looked at first.
    cell(l, 0, 0).duration = 5000;
    EXPECT_EQ(ask(*playlist), std::vector<std::string>{"playing"});
    playlist->pause_func();
    EXPECT_EQ(ask(*playlist), std::vector<std::string>{"paused"}) << "paused wins over a countdown";
    // The last two values are the 2 columns and 4 cues the list was made with; after clear() both
    // are 0.
    EXPECT_EQ(ask(l), (std::vector<std::string>{"1", "2", "4"}));
    l.clear();
    EXPECT_EQ(ask(l), (std::vector<std::string>{"-33", "0", "0"}));
}

} // namespace
} // namespace kvl_playlist_test
