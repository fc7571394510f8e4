// The hooks the application installs for the compositing model: a track's new
// clips come from the editor in kvl_widget::ed, and a change of a track's layer
// stack asks the OSC server in kvl_widget::osc for a state update; while either
// object is missing the hook does nothing, and clearing takes both away.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <wx/image.h>

#include "app/kvl_show_hooks.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_osc.h"
#include "media/kvl_cached_media.h"
#include "media/kvl_cached_pic.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class ShowHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, reg.get()).set(kvl_widget::tr, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 1);
        manager = std::make_unique<kvl_trackmanager>();
        editor = std::make_unique<kvl_editor>();
        kvl_install_show_hooks();
    }
    void TearDown() override
    {
        kvl_clear_show_hooks();
        manager.reset();
        editor.reset();
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
    }

    kvl_track& track() { return *manager->getTrack(0); }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
    std::unique_ptr<kvl_widgetregistry> reg;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_editor> editor;
    kvl_osc server;
};

} // namespace

TEST_F(ShowHooks, TracksMakeTheirClipsInTheEditor)
{
    ASSERT_TRUE(kvl_track::create_clip_hook);
    EXPECT_FALSE(kvl_track::create_clip_hook(nullptr)) << "no editor, no clip";

    services.set(kvl_widget::ed, editor.get());
    const kvl_wptr<kvl_clip> clip = kvl_track::create_clip_hook(nullptr);
    ASSERT_TRUE(clip);
    ASSERT_EQ(editor->clips.size(), 1u);
    EXPECT_EQ(editor->clips.front().get(), clip.get());
    // The editor's clip goes on a layer like any other.
    const kvl_wptr<kvl_layer> layer = track().addLayer(clip, 0);
    EXPECT_TRUE(layer);

    kvl_clear_show_hooks();
    EXPECT_FALSE(kvl_track::create_clip_hook);
    EXPECT_FALSE(kvl_trackmanager::state_update_hook);
    EXPECT_FALSE(kvl_clip::media_library_path);
}

// Clips reach the DMX IO handler in kvl_widget::io_dmx for their library
// paths; with no media server there is none, so a settled "File" value
// unbinds the clip's media.
TEST_F(ShowHooks, ClipsAskTheDmxHandlerForLibraryPaths)
{
    ASSERT_TRUE(kvl_clip::media_library_path);
    EXPECT_EQ(kvl_clip::media_library_path(1, 1), wxString()) << "no handler, no path";
    kvl_iodmx dmx;
    services.set(kvl_widget::io_dmx, &dmx);
    EXPECT_EQ(kvl_clip::media_library_path(1, 1), wxString());

    kvl_test::solid_media media(4, 4, 1, 40.0f);
    wxString name("shown");
    ASSERT_TRUE(media.openVerifyInit(&name));
    kvl_clip clip;
    clip.setMedia(&media, 1);
    clip.file.setValue(3);
    kvl_frameclock::millis_double += 1000;
    kvl_frameclock::millis.store(static_cast<int64_t>(kvl_frameclock::millis_double));
    clip.file.before_render_frame();
    EXPECT_EQ(clip.getMedia(), nullptr);
    EXPECT_EQ(media.getClipRefcount(), 0);
    EXPECT_EQ(clip.library_file_index, 0);
}

TEST_F(ShowHooks, ATrackChangeAsksTheOscServerForAStateUpdate)
{
    ASSERT_TRUE(kvl_trackmanager::state_update_hook);
    // Without a server the change goes on without one.
    track().addLayer(kvl_wptr<kvl_clip>(), 0);
    EXPECT_EQ(track().getUsedLayerCount(), 1);

    services.set(kvl_widget::osc, &server);
    EXPECT_FALSE(server.take_state_update_request());
    const struct {
        const char* what;
        void (*change)(kvl_track&);
    } rows[] = {
        {"a layer added", [](kvl_track& t) { t.addLayer(kvl_wptr<kvl_clip>(), 2); }},
        {"two slots swapped", [](kvl_track& t) { t.changeLayerOrder(0, 1); }},
        {"a layer removed", [](kvl_track& t) { t.removeLayer(1); }},
        {"a layer removed later", [](kvl_track& t) { t.removeLayerDeferred(t.getLayer(2u)); }},
    };
    for (const auto& r : rows) {
        r.change(track());
        EXPECT_TRUE(server.take_state_update_request()) << r.what;
        EXPECT_FALSE(server.take_state_update_request()) << r.what << ": taken once";
    }
    // While the engine shuts down nothing is sent.
    kvl_widget::shuttingdown = 1;
    manager->setTrackDirty(manager->getTrack(0));
    kvl_widget::shuttingdown = 0;
    EXPECT_FALSE(server.take_state_update_request());
}

// Files dropped on any track become clips of the editor on the active track's
// lowest free slots, in the order of the paths; a path that opens as no media
// is skipped and the others go on.
TEST_F(ShowHooks, FilesDroppedOnATrackGoToTheActiveTracksFreeSlots)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::gl_context gl(32, 32);
    ASSERT_TRUE(gl.ok());
    cfg->setLong("/windows/misc/", "track_count", 2);
    manager = std::make_unique<kvl_trackmanager>();
    auto cache = std::make_unique<kvl_globalmediacache>();
    services.set(kvl_widget::mc, cache.get()).set(kvl_widget::ed, editor.get());

    kvl_test::temp_dir dir;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    std::set<wxString> files;
    for (const char* name : {"a.png", "b.png"}) {
        const wxString path = wxString::FromUTF8((dir.path() / name).string());
        wxImage picture(8, 6);
        ASSERT_TRUE(picture.SaveFile(path, wxBITMAP_TYPE_PNG));
        files.insert(path);
    }
    files.insert(wxString::FromUTF8((dir.path() / "0-missing.png").string()));

    kvl_track& active = *manager->getTrack(1);
    manager->setActiveTrack(1);
    ASSERT_TRUE(active.addLayer(kvl_wptr<kvl_clip>(), 0));
    EXPECT_TRUE(manager->getTrack(0)->on_drop_files(files));

    EXPECT_EQ(manager->getTrack(0)->getUsedLayerCount(), 0) << "the drop's own track gets nothing";
    ASSERT_EQ(editor->clips.size(), 2u);
    const char* want[] = {"a", "b"};
    for (unsigned slot = 1; slot <= 2; ++slot) {
        const kvl_wptr<kvl_layer> layer = active.getLayer(slot);
        ASSERT_TRUE(layer) << "slot " << slot;
        ASSERT_TRUE(layer->clip) << "slot " << slot;
        EXPECT_EQ(layer->clip.get(), editor->clips[slot - 1].get());
        ASSERT_NE(layer->clip->getMedia(), nullptr);
        EXPECT_EQ(layer->clip->getMedia()->sourcefile.GetName(), want[slot - 1]);
    }
    // The clips that lost their layers wait in the registry: they go before their media.
    manager.reset();
    editor.reset();
    reg->clear_widgets_marked_for_deletion();
    services.set(kvl_widget::mc, nullptr);
    cache.reset();
}

// "Create Patch" and a strip dragged onto a patch store a patch in the current
// set: as many tracks as the choice says, the active track first; a drop
// with no modifier key held stores one track. Without a set nothing happens.
TEST_F(ShowHooks, TheLayerManagerStoresPatchesInTheCurrentSet)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::gl_context gl(32, 32);
    ASSERT_TRUE(gl.ok());
    kvl_test::reset_gl_state_for_passes();
    manager.reset();
    cfg->setLong("/windows/misc/", "track_count", 3);
    manager = std::make_unique<kvl_trackmanager>();
    manager->setActiveTrack(1);
    kvl_clip clip;
    ASSERT_TRUE(manager->getTrack(1)->addLayer(kvl_wptr<kvl_clip>(&clip), 0));
    kvl_layermanager strip;
    ASSERT_EQ(strip.track_choice_entries.GetCount(), 3u);
    const KVL_CALLBACK create{float(kvl_layermanager::create_patch_id), 0, 0, float(kvl_zs::release)};

    strip.callback(create); // no set yet
    kvl_set set;
    services.set(kvl_widget::st, &set);
    strip.track_choice.setSelection(2);
    strip.callback(create);
    const kvl_wptr<kvl_patch> three = set.getPatch(0);
    ASSERT_TRUE(three);
    std::vector<bool> holds_layers;
    for (TiXmlElement* t = three->patch_root().FirstChildElement("Track"); t;
         t = t->NextSiblingElement("Track"))
        holds_layers.push_back(t->FirstChildElement() != nullptr);
    EXPECT_EQ(holds_layers, (std::vector<bool>{true, false, false})) << "three tracks, the active one first";

    // Released over the patch: the count of the keys held, none here. The keys
    // are the test display's, which another test may hold down meanwhile.
    kvl_test::display_lock keys;
    reg->drop_target = kvl_wptr<kvl_widget>(three.get());
    ZEIGERSTATUS up;
    up.state = kvl_zs::release;
    strip.pointer_callback(up);
    reg->drop_target.release();
    const kvl_wptr<kvl_patch> one = set.getPatch(1);
    ASSERT_TRUE(one);
    int tracks = 0;
    for (TiXmlElement* t = one->patch_root().FirstChildElement("Track"); t;
         t = t->NextSiblingElement("Track"))
        ++tracks;
    EXPECT_EQ(tracks, 1);
    EXPECT_FALSE(set.getPatch(2));
    services.set(kvl_widget::st, nullptr);
}

// Both managers' windows take their boxes from the editor's area while there
// is an editor, and an empty box while there is none.
TEST_F(ShowHooks, ManagerWindowsTakeTheirBoxesFromTheEditor)
{
    ASSERT_TRUE(kvl_trackmanager::area_box_hook);
    const kvl_wptr<kvl_widget> me(manager.get());
    EXPECT_EQ(kvl_trackmanager::area_box_hook(me), BBOX());
    editor->track_layermanager_area = BBOX(10, 20, 610, 320);
    services.set(kvl_widget::ed, editor.get());
    EXPECT_EQ(kvl_trackmanager::area_box_hook(me), BBOX(10, 20, 610, 320));
    kvl_clear_show_hooks();
    EXPECT_FALSE(kvl_trackmanager::area_box_hook);
}
