// What "/kvl/trackmanager" answers over OSC: messages built with oscpack and
// sent over loopback, handed to the manager as the OSC server hands them on,
// replies read by a loopback peer. Track selection by number and by "select",
// clearing every track's layers, and the "info" reply, with and without a
// message id.
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Gives each test its own widget registry, installed as the kvl_widget::mr service. The manager is
// built later by make(), since the track count must be in the config first. A test calls make()
// before handle(), which dereferences the manager.
class TrackManagerOsc : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
    }

    // Order matters: the manager goes while the registry is still installed, then the widgets
    // marked for deletion, and the registry is freed once the services no longer point to it. The
    // track count is written back because make() changes it.
    void TearDown() override
    {
        manager.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
    }

    // Replaces the manager with one built for the given count. The old one is destroyed first,
    // because assigning from make_unique alone would keep both alive during construction. The
    // returned reference lasts until the next make() or TearDown().
    kvl_trackmanager& make(int tracks)
    {
        manager.reset();
        cfg->setLong("/windows/misc/", "track_count", tracks);
        manager = std::make_unique<kvl_trackmanager>();
        return *manager;
    }

    // One message to the manager as the OSC server hands it on.
    bool handle(const std::function<void(osc::OutboundPacketStream&)>& args, const wxString& id = wxString())
    {
        return manager->osc_handler(wire.send(args), id);
    }

    // Declared ahead of cfg, so the temporary home exists before the config reference is created
    // and outlasts it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    kvl_oscwire::osc_wire wire{"/kvl/trackmanager"};
};

TEST_F(TrackManagerOsc, NumbersSelectTracks)
{
    struct row {
        const char* what;
        std::function<void(osc::OutboundPacketStream&)> args;
        int active_before, active_after;
        const char* logged;
    };
    // With four tracks, 0.5 gives 0.5 * 4 = index 2, while 2.9 is cut to 2 and gives index 1. Rows
    // that select start on another track than they end on, so a message without effect fails;
    // refused ones start on 1, which also exposes a fall back to 0.
    const row rows[] = {
        {"float in (0,1): fraction of the count", [](auto& p) { p << 0.5f; }, 0, 2, nullptr},
        {"one-based number, fraction dropped", [](auto& p) { p << 2.9f; }, 0, 1, nullptr},
        {"1 is the first track", [](auto& p) { p << 1.0f; }, 3, 0, nullptr},
        {"int32", [](auto& p) { p << osc::int32(4); }, 0, 3, nullptr},
        {"double", [](auto& p) { p << 3.0; }, 0, 2, nullptr},
        {"0 falls to the base handler", [](auto& p) { p << 0.0f; }, 1, 1,
         "Selected track index out of bounds: -1"},
        {"-1 falls to the base handler", [](auto& p) { p << -1.0f; }, 1, 1,
         "Selected track index out of bounds: -2"},
        {"beyond the count", [](auto& p) { p << 5.0f; }, 1, 1, "Selected track index out of bounds: 4"},
    };
    kvl_trackmanager& m = make(4);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    for (const row& r : rows) {
        m.setActiveTrack(r.active_before);
        log.take();
        // True even for a number out of bounds: the refusal shows in the log and the unchanged
        // index, not in the return value.
        EXPECT_TRUE(handle(r.args)) << r.what;
        EXPECT_EQ(m.getActiveTrackIndex(), r.active_after) << r.what;
        if (r.logged) {
            EXPECT_EQ(log.count(r.logged), 1u) << r.what;
        }
    }
}

TEST_F(TrackManagerOsc, SelectForms)
{
    struct row {
        const char* what;
        std::function<void(osc::OutboundPacketStream&)> args;
        bool handled;
        int active_after;
    };
    // With three tracks and index 0 at the start, "track3" gives 3 - 1 = 2. Where the index stays
    // 0, the returned flag tells a select accepted without effect from a message that was not
    // handled.
    const row rows[] = {
        {"select track3",
         [](auto& p) {
             p << "select"
               << "track3";
         },
         true, 2},
        {"any case of select",
         [](auto& p) {
             p << "SeLeCt"
               << "track2";
         },
         true, 1},
        {"capital T: accepted, nothing",
         [](auto& p) {
             p << "select"
               << "Track3";
         },
         true, 0},
        {"the word alone: accepted, nothing",
         [](auto& p) {
             p << "select"
               << "track";
         },
         true, 0},
        {"no whole number: accepted, nothing",
         [](auto& p) {
             // Reading just the leading digits would give 2 and select index 1, so the expected 0
             // shows that the whole rest must be a number.
             p << "select"
               << "track2x";
         },
         true, 0},
        {"out of range: accepted, nothing",
         [](auto& p) {
             p << "select"
               << "track9";
         },
         true, 0},
        {"select alone: base handler", [](auto& p) { p << "select"; }, false, 0},
        {"select and a number: base handler", [](auto& p) { p << "select" << 2.0f; }, false, 0},
        {"another word", [](auto& p) { p << "track2"; }, false, 0},
    };
    kvl_trackmanager& m = make(3);
    for (const row& r : rows) {
        m.setActiveTrack(0);
        EXPECT_EQ(handle(r.args), r.handled) << r.what;
        EXPECT_EQ(m.getActiveTrackIndex(), r.active_after) << r.what;
    }
}

TEST_F(TrackManagerOsc, ClearInAnyCaseEmptiesEveryTrack)
{
    kvl_trackmanager& m = make(2);
    for (const char* word : {"CLEAR", "clear", "Clear"}) {
        for (unsigned t = 0; t < 2; ++t)
            for (int l = 0; l < 2; ++l)
                m.getTrack(t)->addLayer(kvl_wptr<kvl_clip>(), l);
        // Two tracks with two layers each. Getting 4 again for the second and third word also
        // shows that nothing survived the previous clear.
        ASSERT_EQ(m.getAllLayerCount(), 4) << word;
        EXPECT_TRUE(handle([&](auto& p) { p << word; })) << word;
        EXPECT_EQ(m.getAllLayerCount(), 0) << word;
        reg->clear_widgets_marked_for_deletion();
    }
}

TEST_F(TrackManagerOsc, InfoReply)
{
    kvl_trackmanager& m = make(3);
    m.setActiveTrack(1);
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    for (const wxString& id : {wxString(), wxString("MSGID42")}) {
        EXPECT_TRUE(handle(
            [&](auto& p) {
                // The id travels twice, as the leading string of the message and as the handler's
                // id argument. The reply must then begin with that id; without one it begins with
                // the path.
                if (!id.empty())
                    p << id.utf8_str().data();
                p << "info";
            },
            id))
            << id;
        ASSERT_TRUE(reply.receive(channel.peer)) << id;
        const osc::ReceivedMessage& r = reply.message();
        EXPECT_STREQ(r.AddressPattern(), "/kvl/reply");
        auto it = r.ArgumentsBegin();
        if (!id.empty()) {
            ASSERT_TRUE(it->IsString());
            EXPECT_EQ(std::string(it->AsString()), id.utf8_string());
            ++it;
        }
        EXPECT_STREQ((it++)->AsString(), "/kvl/trackmanager");
        ++it; // the frame clock
        // Index 1 is reported as number 2, followed by the track's name, the count and the list of
        // names, where the last name has a comma too.
        EXPECT_EQ((it++)->AsInt32(), 2);
        EXPECT_STREQ((it++)->AsString(), "track2");
        EXPECT_EQ((it++)->AsInt32(), 3);
        EXPECT_STREQ((it++)->AsString(), "track1,track2,track3,");
        EXPECT_TRUE(it == r.ArgumentsEnd());
    }
    // "Info" is no query: a string the manager does not know.
    EXPECT_FALSE(handle([](auto& p) { p << "Info"; }));
}

TEST_F(TrackManagerOsc, InfoWithoutTracks)
{
    // With no tracks the active name is still "track1" and the list of names is empty. The three
    // strings are the path, that name and the list.
    make(0);
    kvl_oscwire::reply_channel channel;
    kvl_oscwire::osc_reply reply;
    EXPECT_TRUE(handle([](auto& p) { p << "info"; }));
    ASSERT_TRUE(reply.receive(channel.peer));
    const std::vector<std::string> s = reply.strings();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1], "track1");
    EXPECT_EQ(s[2], "");
}

} // namespace
