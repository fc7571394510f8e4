// A patch released over a preload place fills consecutive places of the
// editor's bank with its clips, each paired with its layer, keeping the
// places' own position and scale: the first place whatever it holds, every
// further one only when it is there, empty and has no load queued, and none
// beyond what the clips need (the last places of the bank take a drop too).
// Released over a track it plays there.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <memory>
#include <vector>

#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_preloadbank.h"
#include "documents/kvl_preloadclip.h"
#include "documents/kvl_set.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "show/show_canvas_fixture.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr const char* sp001 = "SP001: More free places needed for drop action";

class PatchDrop : public kvl_test::show_canvas {
protected:
    void SetUp() override
    {
        open_canvas(64, 64);
        if (!canvas_ready())
            return;
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        tracks = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, tracks.get());
        editor = std::make_unique<kvl_editor>();
        services.set(kvl_widget::ed, editor.get());
        wxString name("taken");
        ASSERT_TRUE(media.openVerifyInit(&name));
        bank().init(wxSize(4, 2));
        ASSERT_GE(bank().getPreloadCount(), 8u);
        patch = new kvl_patch;
        kvl_widget::st->appendPatch(patch);
    }

    void TearDown() override
    {
        if (editor)
            for (unsigned i = 0; i < bank().getPreloadCount(); ++i)
                place(i).setMedia(static_cast<kvl_cached_media*>(nullptr), 1);
        if (reg)
            reg->drop_target.release();
        tracks.reset();
        editor.reset();
        close_canvas();
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
    }

    kvl_preloadbank& bank() { return editor->preload_bank; }
    kvl_preloadclip& place(unsigned i) { return *bank().getPreload(i); }

    // A snapshot track with clips marked by their audio fade (0.1, 0.2, ...
    // in snapshot order) and placed away from the places, and as many layers.
    void add_track(int clips, int layers)
    {
        TiXmlElement t("Track");
        for (int c = 0; c < clips; ++c) {
            TiXmlElement clip("Clip");
            clip.SetDoubleAttribute("clip_audio_fade", 0.1 * ++marked);
            clip.SetDoubleAttribute("transX", 77);
            clip.SetDoubleAttribute("transY", -55);
            clip.SetDoubleAttribute("scale", 3);
            t.InsertEndChild(clip);
        }
        // A real layer element, as a preload's template layer writes it.
        TiXmlElement written("Track");
        place(0).template_layer.save(written);
        const TiXmlElement* layer = written.FirstChildElement("Layer");
        ASSERT_TRUE(layer);
        for (int l = 0; l < layers; ++l)
            t.InsertEndChild(*layer);
        patch->addElement(t);
    }

    // Releases the patch over the widget as the pointer does.
    void drop_on(kvl_widget& target)
    {
        reg->drop_target = kvl_wptr<kvl_widget>(&target);
        ZEIGERSTATUS release{0, 0, kvl_zs::release, 0};
        patch->pointer_callback(release);
        reg->drop_target.release();
    }

    kvl_test::solid_media media{16, 16, 50, 25};
    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_editor> editor;
    kvl_patch* patch = nullptr; // the set's
    int marked = 0;
};

TEST_F(PatchDrop, ClipsFillConsecutivePlacesWhenTheyAreFree)
{
    const unsigned n = unsigned(bank().getPreloadCount());
    struct row {
        const char* what;
        int tracks_of_clips[2]; // clips (each with its layer) of two tracks
        unsigned first;
        std::vector<unsigned> taken; // places that hold media before
        bool onto_button;            // released over the place's button
        bool loads;
    };
    const row rows[] = {
        {"three clips, the fourth place after is taken", {2, 1}, 3, {6}, false, true},
        {"three clips, the third place after is taken", {3, 0}, 3, {5}, false, false},
        {"the last three places of the bank", {1, 2}, n - 3, {}, false, true},
        {"one place too few at the end", {3, 0}, n - 2, {}, false, false},
        {"the first place is filled whatever it holds", {2, 0}, 0, {0}, true, true},
        {"a patch of no clips loads nothing", {0, 0}, 2, {}, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (unsigned i = 0; i < n; ++i) {
            place(i).setMedia(static_cast<kvl_cached_media*>(nullptr), 1);
            place(i).clip_audio_fade = -1;
            place(i).set_translation_xy(0, 0);
        }
        for (unsigned t : r.taken)
            place(t).setMedia(&media, 1);
        patch->snapshot.Clear();
        marked = 0;
        for (int clips : r.tracks_of_clips)
            if (clips > 0)
                add_track(clips, clips);

        kvl_test::log_capture log;
        {
            kvl_test::log_capture::scope scope(log);
            if (r.onto_button)
                drop_on(bank().places[r.first]->preload_button);
            else
                drop_on(place(r.first));
        }
        EXPECT_EQ(log.count(sp001), r.loads ? 0u : 1u);
        EXPECT_TRUE(log.errors().size() == (r.loads ? 0u : 1u)) << "nothing else goes wrong";
        // The snapshot keeps its clips' placement.
        if (const TiXmlElement* t = patch->snapshot.FirstChildElement("Track")) {
            EXPECT_STREQ(t->FirstChildElement("Clip")->Attribute("transX"), "77");
        }
        for (unsigned i = 0; i < n; ++i) {
            const int k = int(i) - int(r.first); // the clip this place takes
            const bool filled = r.loads && k >= 0 && k < marked;
            EXPECT_NEAR(place(i).clip_audio_fade, filled ? 0.1 * (k + 1) : -1, 1e-6) << "place " << i;
            // The place keeps its own position.
            EXPECT_FLOAT_EQ(place(i).get_translation_xy().x, 0) << "place " << i;
        }
    }
}

// A place the bank is about to load is no free place; a clip that comes
// without its layer cannot be placed.
TEST_F(PatchDrop, QueuedPlacesAndClipsWithoutLayersRefuseTheDrop)
{
    struct row {
        const char* what;
        int clips, layers;
        bool queue_second;
    };
    for (const row& r :
         {row{"the second place has a load queued", 2, 2, true}, row{"two clips, one layer", 2, 1, false}}) {
        SCOPED_TRACE(r.what);
        patch->snapshot.Clear();
        bank().loadmap.clear();
        marked = 0;
        add_track(r.clips, r.layers);
        if (r.queue_second)
            bank().loadmap[2].path = "somewhere.png";
        place(1).clip_audio_fade = -1;
        kvl_test::log_capture log;
        {
            kvl_test::log_capture::scope scope(log);
            drop_on(place(1));
        }
        EXPECT_EQ(log.count(sp001), 1u);
        EXPECT_FLOAT_EQ(place(1).clip_audio_fade, -1) << "nothing loaded";
    }
    bank().loadmap.clear();
}

// Over a track the patch plays there, not on the active track: the fade-in
// starts on that track only.
TEST_F(PatchDrop, OverATrackItPlaysThere)
{
    patch->addElement(TiXmlElement("Track"));
    patch->fade_in_time.setIntValue(2000);
    patch->keep_running.setValue(0.0f);
    tracks->setActiveTrack(0);
    kvl_track& other = *tracks->getTrack(1);
    kvl_track& active = *tracks->getTrack(0);
    other.setValue(1.0f);
    active.setValue(1.0f);
    patch->paused = true;
    drop_on(other);
    EXPECT_FLOAT_EQ(other.getValue(), 0) << "fading in";
    EXPECT_FLOAT_EQ(active.getValue(), 1);
    EXPECT_EQ(kvl_widget::st->getLastActivatedPatch().get(), patch);
    EXPECT_EQ(patch->pause_button.toggled, 0) << "still paused";
    EXPECT_TRUE(patch->paused);
}

} // namespace
