// A clip on a layer driven through its child addresses: every value is an OSC
// message built with oscpack and sent over loopback, resolved through the
// address roots the application registers and handed to the control as the
// OSC server does; the input receivers take it in the frame's before-render
// step once settled. What each control changes in the clip, with the numbers
// kept raw where the clip reads them as indexes.
#include "app/kvl_address_roots.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class ctl : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
};

class ClipRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::tr, nullptr)
            .set(kvl_widget::mc, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 1);
        manager = std::make_unique<kvl_trackmanager>();
        resolver.emplace();
        kvl_register_address_roots(*resolver);
        for (const char* n : {"0-No-Effect", "A", "B", "C"})
            fx.names.Add(n);
        wxString name("shown");
        ASSERT_TRUE(media.openVerifyInit(&name));
        clip = std::make_unique<kvl_clip>();
        clip->create_subwidgets(); // the panel's four effect slots
        clip->setMedia(&media, 1);
        auto& finalizer = fx.kept[{clip.get(), "sys_visual_finalizer"}];
        for (auto& c : finalizer_controls) {
            c = std::make_unique<ctl>();
            finalizer.params.emplace_back(c.get());
        }
        ASSERT_TRUE(manager->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(clip.get()), 0));
        kvl_test::set_frame_clock(1000);
    }
    void TearDown() override
    {
        kvl_clip::media_library_path = nullptr;
        resolver.reset();
        manager.reset();
        clip.reset();
        for (auto& c : finalizer_controls)
            c.reset();
        registry->clear_widgets_marked_for_deletion();
        services.restore();
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
    }

    // The OSC server's end of frame for one message to the clip's child.
    template <class V> bool send(const char* child, V value)
    {
        wire.address = std::string("/kvl/track/1/layer/1/clip/") + child;
        const osc::ReceivedMessage& m = wire.send_values(value);
        const kvl_wptr<kvl_widget> target = resolver->lookup(wxString::FromUTF8(m.AddressPattern()));
        return target && target->osc_handler(m, wxString());
    }

    // The next frame's before-render step, `ms` later.
    void next_frame(double ms)
    {
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + ms);
        std::vector<kvl_wptr<kvl_widget>> due;
        for (const auto& entry : registry->before_render_set)
            due.push_back(entry.second);
        for (kvl_wptr<kvl_widget>& w : due)
            if (w)
                w->before_render_frame();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::clip_effects fx;
    std::unique_ptr<kvl_trackmanager> manager;
    std::optional<kvl_widgetresolver> resolver;
    kvl_test::solid_media media{8, 8, 100, 40.0f};
    std::unique_ptr<ctl> finalizer_controls[4];
    std::unique_ptr<kvl_clip> clip;
    kvl_oscwire::osc_wire wire;
};

TEST_F(ClipRemote, EachChildChangesWhatItDrives)
{
    struct row {
        const char* what;
        std::function<bool()> send;
        double settle_ms; // 0: takes effect at once
        std::function<void()> check;
    };
    kvl_clip& c = *clip;
    const row rows[] = {
        {"speed", [&] { return send("Speed", 0.7f); }, 0,
         [&] { EXPECT_NEAR(c.getCurrentspeed(), 2.0, 1e-5); }},
        {"key-in, any case", [&] { return send("KEYIN", 0.2f); }, 0,
         [&] { EXPECT_FLOAT_EQ(c.keyin.getValue(), 0.2f); }},
        {"key-out", [&] { return send("keyout", 0.6f); }, 0,
         [&] { EXPECT_FLOAT_EQ(c.keyout.getValue(), 0.6f); }},
        {"position beyond key-out", [&] { return send("Position", 0.9f); }, 0,
         [&] { EXPECT_NEAR(c.get_position(), 0.6, 1e-6); }},
        {"mode relabels its control", [&] { return send("Mode", 2.0f / 6.0f); }, 0,
         [&] { EXPECT_EQ(c.mode.get_tooltip(), "Mode:" + c.getModeAsString()); }},
        {"play 0 pauses", [&] { return send("Play", 0.0f); }, 0, [&] { EXPECT_FALSE(c.is_playing()); }},
        {"play 0 again resumes", [&] { return send("Play", 0.0f); }, 0, [&] { EXPECT_TRUE(c.is_playing()); }},
        {"play 1 is no press", [&] { return send("Play", 1.0f); }, 0, [&] { EXPECT_TRUE(c.is_playing()); }},
        {"effect bank, a raw int beyond the slots", [&] { return send("Effectbank", int32_t(250)); }, 200,
         [&] { EXPECT_EQ(c.active_fx_index, 3); }},
        {"effect bank, a fraction", [&] { return send("effectbank", 1.9f); }, 200,
         [&] { EXPECT_EQ(c.active_fx_index, 0); }},
        {"effect bank 3", [&] { return send("Effectbank", 3.0f); }, 200,
         [&] { EXPECT_EQ(c.active_fx_index, 2); }},
        {"effect bank 0 resets", [&] { return send("Effectbank", 0.0f); }, 200,
         [&] { EXPECT_EQ(c.active_fx_index, 0); }},
        {"red", [&] { return send("Red", 0.1f); }, 20,
         [&] {
             EXPECT_FLOAT_EQ(finalizer_controls[0]->getValue(), 0.1f);
             EXPECT_TRUE(c.finalizer_on);
         }},
        {"blur", [&] { return send("BLUR", 0.3f); }, 20,
         [&] { EXPECT_FLOAT_EQ(finalizer_controls[3]->getValue(), 0.3f); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.send());
        if (r.settle_ms > 0) {
            next_frame(r.settle_ms / 4);
            next_frame(r.settle_ms * 2);
        }
        r.check();
    }
}

// Values on the receivers wait out their settle time: nothing before it, the
// last of a burst after it, once.
TEST_F(ClipRemote, ABurstOnFileLooksTheLibraryUpOnceWithItsLastValue)
{
    std::vector<std::pair<int, int>> lookups;
    kvl_clip::media_library_path = [&](int file, int folder) {
        lookups.emplace_back(file, folder);
        return wxString(); // no media server
    };
    ASSERT_TRUE(send("Folder", int32_t(2)));
    next_frame(150);
    ASSERT_EQ(lookups.size(), 1u);
    lookups.clear();
    for (int v : {3, 4, 7}) {
        ASSERT_TRUE(send("File", int32_t(v)));
        next_frame(30);
    }
    EXPECT_TRUE(lookups.empty());
    next_frame(150);
    next_frame(150);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0], std::make_pair(7, 2));
    EXPECT_EQ(clip->getMedia(), nullptr) << "no library path unbinds the media";
    EXPECT_EQ(media.getClipRefcount(), 0);
}

} // namespace
