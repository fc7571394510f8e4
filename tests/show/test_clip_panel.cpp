// A clip drawn in the editor on a real canvas and fed the pointer states and
// callback records its controls send: the play button stopping and resuming
// with the numeric entry bound to the position, typed time codes moving the
// key points, the effect chain rebuilt from slot presses, drops on layers and
// the layer manager, drags onto the bottom-left panel, the hover texts, the
// "Index Channel" range, the media combos, reloading and dropped files, and
// every drawing routine.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documents/kvl_editor.h"
#include "media/kvl_globalmediacache.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace fs = std::filesystem;

namespace {

// The canvas is 512 pixels square and draw() maps 32 units onto it, which makes 16 pixels per
// unit; the pixel positions in the tests rest on that ratio.
constexpr int W = 512;
constexpr int H = 512;
// 100 frames of 10 ms make one second of media. Frames count from 0, so position 1.0 is frame 99.
constexpr uint32_t kFrames = 100;
constexpr float kFrameMs = 10;
constexpr int kReturn = 13;

// A widget of a given type, standing for what a clip is dropped on.
class typed_widget : public kvl_widget {
public:
    explicit typed_widget(kvl_wtype t) : type(t) {}
    // The drop rows differ in nothing but this value, so what they show is how the clip reacts to
    // the type its drop target reports.
    kvl_wtype getType() override { return type; }
    kvl_wtype type;
};

// Replaces the real keyboard query, so a modifier key held on the test machine cannot change how a
// click or drag is taken.
bool no_key_held(wxKeyCode)
{
    return false;
}

// An opaque w x h PNG file.
void write_png(const fs::path& file, int w, int h)
{
    // An ASSERT macro needs a function returning void and leaves just this helper, not the test
    // that called it. A test goes on after a failure here.
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x) {
            // The FI_RGBA constants give the byte position of each colour for the platform's
            // channel order, which is not the same everywhere; fixed offsets would swap red and
            // blue on some.
            row[x * 4 + FI_RGBA_RED] = 200;
            row[x * 4 + FI_RGBA_GREEN] = 40;
            row[x * 4 + FI_RGBA_BLUE] = 40;
            row[x * 4 + FI_RGBA_ALPHA] = 255;
        }
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, file.string().c_str(), 0));
    FreeImage_Unload(b);
}

class ClipPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because everything after it may need the GL context. When none can be had,
        // SetUp ends here with gl still empty, which is what TearDown looks at.
        KVL_GL_CONTEXT_OR_SKIP(gl, W, H);
        kvl_desktop_set_main_window(wxDynamicCast(gl->canvas()->GetParent(), wxFrame), gl->canvas());
        kvl_glstate_forget_all();
        kvl_test::reset_gl_state_for_passes();
        // The registry exists and is published before the cache, text cache and skin are built,
        // and those three are published only once constructed.
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::tr, nullptr)
            .set(kvl_widget::ed, nullptr)
            .set(kvl_widget::lu, nullptr);
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        // The frame clock is kept in two variables, and both have to be set to the same time.
        kvl_frameclock::millis_double = 10000;
        kvl_frameclock::millis.store(10000);
        // The query is a process-wide function pointer, so the old one is kept here for TearDown
        // to put back.
        previous_keys = kvl_key_state_query;
        kvl_key_state_query = &no_key_held;
        // Written before any test builds a track manager, so that a manager made later finds these
        // settings.
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        cache = std::make_unique<kvl_globalmediacache>();
        text = std::make_unique<kvl_textcache>();
        skin = std::make_unique<kvl_skin>();
        services.set(kvl_widget::mc, cache.get())
            .set(kvl_widget::tc, text.get())
            .set(kvl_widget::sk, skin.get());
        // Most tests here run without an editor; this hook gives the clip the full canvas as the
        // editor's area. A release at pixel (4, 4) counts as near its border.
        kvl_clip::editor_extents = [] { return BBOX{0, 0, float(W), float(H)}; };
        for (const char* n : {"0-No-Effect", "A", "B"})
            fx.names.Add(n);
        media.openVerifyInit(&media_name);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skipped SetUp. Without a context nothing below
        // was created, and the registry used further down would be null.
        if (!gl)
            return;
        // Both hooks are static and would outlast the fixture, so a later test would otherwise
        // inherit them.
        kvl_clip::editor_extents = nullptr;
        kvl_clip::output_channel_count = nullptr;
        // Clips go first, while the cache, registry and services they were used with still exist;
        // the editor, which owns clips of its own, and the tracks follow.
        clips.clear();
        editor.reset();
        tracks.reset();
        // Deletion of widgets is deferred, so those marked while the clips, editor and tracks were
        // closing are destroyed now, before their services go.
        registry->clear_widgets_marked_for_deletion();
        // The services are put back before the skin, text cache and media cache are freed, so no
        // service pointer is left aimed at a dead object. The context is released last, after
        // everything that may hold GL objects.
        services.restore();
        skin.reset();
        text.reset();
        cache.reset();
        kvl_key_state_query = previous_keys;
        registry.reset();
        kvl_desktop_set_main_window(nullptr, nullptr);
        gl.reset();
    }

    // The fixture owns the clips until TearDown. Each is on the heap, so a returned reference
    // stays valid when the vector grows. A medium local to a test must therefore be unbound before
    // the test ends.
    kvl_clip& make_clip(kvl_cached_media* m = nullptr)
    {
        clips.push_back(std::make_unique<kvl_clip>());
        if (m)
            clips.back()->setMedia(m, 1);
        return *clips.back();
    }

    // One frame of the editor: the clip at the origin of a 32 x 32 unit view.
    void draw(kvl_clip& clip)
    {
        ++kvl_frameclock::framecounter;
        kvl_glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        set_projection_matrix();
        kvl_glLoadIdentity();
        // The view spans x from -8 to 24 and y from -16 to 16, so unit (0, 0) falls on pixel (128,
        // 256): (0 + 8) * 16 and (0 + 16) * 16.
        kvl_glOrtho(-8, 24, -16, 16, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        disable_scissor();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        clip.render_from_editor();
        glFinish();
    }

    // A pointer state in the middle of what the widget drew last.
    static ZEIGERSTATUS at(const kvl_widget& w, int32_t state)
    {
        // The extents are in pixels and come from the last drawing, so a widget has to be drawn
        // before it can be hit. They are ordered first because the corners may be stored either
        // way round.
        const BBOX e = w.getExtents().ordered();
        return ZEIGERSTATUS{int32_t((e.x1 + e.x2) / 2), int32_t((e.y1 + e.y2) / 2), state, 0};
    }

    // Press and release fall on the same spot unless the press itself changes the widget's
    // extents, since no drawing happens between them; the pair is thus a click and not a drag.
    static void click(kvl_widget& w)
    {
        ZEIGERSTATUS press = at(w, kvl_zs::press);
        w.pointer_callback(press);
        ZEIGERSTATUS release = at(w, kvl_zs::release);
        w.pointer_callback(release);
    }

    // Puts the text straight into the entry and then sends the Return key, which makes the entry
    // apply it to whatever widget it is bound to. Bind the entry first.
    static void type_return(kvl_spinctrl& entry, const wxString& text)
    {
        entry.text = text;
        entry.event_happened(kvl_scenetest::key(kReturn));
    }

    // Needs a track manager with an active track, so it is called only once a layer has been
    // added.
    kvl_wptr<kvl_layer> active_layer() { return tracks->getActiveTrack()->getActiveLayer(); }

    // The order of these members matters: the temporary home is set up before the configuration is
    // opened, and is removed after it has closed.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_textcache> text;
    std::unique_ptr<kvl_skin> skin;
    // The track manager and the editor stay empty unless a test builds them; their services are
    // null until then.
    std::unique_ptr<kvl_trackmanager> tracks;
    std::unique_ptr<kvl_editor> editor;
    bool (*previous_keys)(wxKeyCode) = nullptr;
    kvl_test::clip_effects fx;
    wxString media_name{"solid"};
    // Declared before the clips that are bound to it, so it outlives them.
    kvl_test::solid_media media{4, 4, kFrames, kFrameMs};
    std::vector<std::unique_ptr<kvl_clip>> clips;
};

} // namespace

TEST_F(ClipPanel, PlayButtonStopsForTypingThePositionAndResumesTheMode)
{
    const struct {
        const char* what;
        float mode_before;
        float remembered_before;
        float want_remembered;
    } rows[] = {
        {"a playing mode is remembered", 0.2f, 0.5f, 0.2f},
        {"the end of the scale is not", 1.0f, 0.5f, 0.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_clip& clip = make_clip(&media);
        draw(clip);
        clip.mode.setValue(r.mode_before);
        // Both modes count as playing. Clicking at 0.2 stores 0.2, and the second click brings it
        // back; clicking at 1.0 stores nothing, so the second click sets the 0.5 remembered
        // earlier.
        clip.remembered_mode_value = r.remembered_before;
        ASSERT_TRUE(clip.is_playing());

        click(clip.play_button);
        EXPECT_FALSE(clip.is_playing());
        EXPECT_EQ(clip.getModeAsString(), "stop");
        EXPECT_FLOAT_EQ(clip.remembered_mode_value, r.want_remembered);
        // Stopping also readies the numeric entry: it is bound to the position mirror, reads time
        // codes, and gets the frame time of 10 ms as its factor to turn them into frames.
        EXPECT_EQ(clip.value_setter.assigned_widget.get(), &clip.position_mirror);
        EXPECT_EQ(clip.value_setter.spin_type, kvl_spinctrl::spin_smpte);
        EXPECT_FLOAT_EQ(clip.value_setter.factor, kFrameMs);

        // Drawn again because the click aims at the extents of the last drawing and the clip has
        // changed state since.
        draw(clip);
        click(clip.play_button);
        EXPECT_TRUE(clip.is_playing());
        EXPECT_FLOAT_EQ(clip.mode.getValue(), r.want_remembered);
        EXPECT_EQ(clip.mode.get_tooltip(), "Mode:" + clip.getModeAsString());
    }
}

TEST_F(ClipPanel, NumericEntryMovesTheKeyPointsAroundTheTypedPosition)
{
    // Positions run from 0 to 1 over frames 0 to 99, so frame 90 lies at 90 / 99, about 0.909, and
    // not at 0.9.
    const double last = kFrames - 1;
    // seek_before_keyout goes back half the media's length (1000 ms here).
    const double back = 0.5;
    // Typing past key-out leaves the play head at 0.909 - 0.5 = 0.409. For the key-out row it is
    // 0.707 - 0.5 = 0.207, just inside the key-in at 0.2.
    const struct {
        const char* what;
        int pressed; // the control whose press binds the entry
        float keyin, keyout;
        int64_t frame; // typed
        double want_keyin, want_keyout, want_position;
    } rows[] = {
        {"past key-out moves key-out and seeks before it", kvl_clip::position_id, 0.2f, 0.8f, 90, 0.2,
         90 / last, 90 / last - back},
        {"before key-in moves key-in to the position", kvl_clip::position_id, 0.2f, 0.8f, 10, 10 / last, 0.8,
         10 / last},
        {"between the key points only seeks", kvl_clip::position_id, 0.2f, 0.8f, 50, 0.2, 0.8, 50 / last},
        {"key-in takes the play head along", kvl_clip::keyin_id, 0.2f, 0.8f, 30, 30 / last, 0.8, 30 / last},
        {"key-out seeks before itself", kvl_clip::keyout_id, 0.2f, 0.8f, 70, 0.2, 70 / last,
         70 / last - back},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_clip& clip = make_clip(&media);
        clip.setKeyInValue(r.keyin);
        clip.setKeyOutValue(r.keyout);
        draw(clip);
        // A callback record carries the control's id in its first field and the kind of event in
        // its last, both as floats. This is the press that binds the entry, without a pointer
        // being involved.
        clip.callback(KVL_CALLBACK{float(r.pressed), 0, 0, float(kvl_zs::press)});
        // Stops here if the press did not bind the entry as a time code, since the text typed next
        // would then be read in another form.
        ASSERT_EQ(clip.value_setter.spin_type, kvl_spinctrl::spin_smpte);
        // The frame is turned into a time code and read back by the entry, so the two conversions
        // have to agree on the frame for the 1e-5 tolerances to hold.
        type_return(clip.value_setter, frametimestring_from_frameindex(r.frame, kFrameMs));
        EXPECT_NEAR(clip.getKeyInValue(), r.want_keyin, 1e-5);
        EXPECT_NEAR(clip.getKeyOutValue(), r.want_keyout, 1e-5);
        EXPECT_NEAR(clip.get_position(), r.want_position, 1e-5);
    }

    // The entry's choice copies the position onto a key point.
    const struct {
        const char* choice;
        double want_keyin, want_keyout, want_position;
    } copies[] = {
        {"Copy to Key In", 0.4, 0.8, 0.4},
        {"Copy to Key Out", 0.2, 0.4, 0.0}, // seeks before key-out, clamped at the start
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.choice);
        kvl_clip& clip = make_clip(&media);
        clip.setKeyInValue(0.2f);
        clip.setKeyOutValue(0.8f);
        // From 0.4, copying to key-out seeks to 0.4 - 0.5 = -0.1, which is held at 0. That lies
        // before the key-in at 0.2, so key-in does not limit this seek.
        clip.set_position(0.4);
        draw(clip);
        clip.valuesetter_choice.setSelection(wxString(c.choice));
        clip.callback(KVL_CALLBACK{float(kvl_clip::valuesetter_choice_id), 0, 0, float(kvl_cb::chosen)});
        EXPECT_NEAR(clip.getKeyInValue(), c.want_keyin, 1e-5);
        EXPECT_NEAR(clip.getKeyOutValue(), c.want_keyout, 1e-5);
        EXPECT_NEAR(clip.get_position(), c.want_position, 1e-5);
    }

    // Pressing "Speed" binds the entry as a plain number.
    kvl_clip& clip = make_clip(&media);
    // Key-in is pressed first to leave the entry in time-code form; the press on speed then has to
    // change the form as well as the bound widget.
    clip.callback(KVL_CALLBACK{float(kvl_clip::keyin_id), 0, 0, float(kvl_zs::press)});
    clip.callback(KVL_CALLBACK{float(kvl_clip::speed_id), 0, 0, float(kvl_zs::press)});
    EXPECT_EQ(clip.value_setter.assigned_widget.get(), &clip.speed);
    EXPECT_EQ(clip.value_setter.spin_type, kvl_spinctrl::spin_float);
}

TEST_F(ClipPanel, SlotButtonPressesRebuildTheEffectChain)
{
    // Slots without an effect drop out of the chain unless they are the pressed one. Pressing slot
    // 2 of A, none, B, none gives A, B; pressing the empty slot 0 before B keeps it as the first
    // entry.
    const struct {
        std::vector<const char*> shown;
        size_t pressed;
        std::vector<const char*> want;
    } rows[] = {
        {{"A", "0-No-Effect", "B", "0-No-Effect"}, 2, {"A", "B"}},
        {{"0-No-Effect", "B", "0-No-Effect", "0-No-Effect"}, 0, {"0-No-Effect", "B"}},
    };
    for (const auto& r : rows) {
        kvl_clip& clip = make_clip(&media);
        // The combos and slot buttons do not exist until this call, so it has to come before they
        // are used.
        clip.create_subwidgets();
        clip.callback(KVL_CALLBACK{float(kvl_clip::effects_tab_id), 0, 0, float(kvl_cb::chosen)});
        for (size_t i = 0; i < r.shown.size(); ++i)
            clip.effect_combos[i]->setSelection(wxString(r.shown[i]));
        draw(clip); // the effects tab shows the slot buttons
        click(*clip.effect_slot_buttons[r.pressed]);
        // The index is the slot's number and not its place in the rebuilt chain: in the first row
        // it is 2, while B has moved up to place 1.
        EXPECT_EQ(clip.active_fx_index, int(r.pressed));
        std::vector<std::string> got;
        for (const wxString& n : clip.effect_names)
            got.push_back(n.utf8_string());
        EXPECT_EQ(got, std::vector<std::string>(r.want.begin(), r.want.end()));
    }
}

TEST_F(ClipPanel, ReleaseOverALayerOrTheLayerManagerAddsALayerAndReturns)
{
    tracks = std::make_unique<kvl_trackmanager>();
    const struct {
        const char* what;
        kvl_wtype under; // 0: nothing under the pointer
        bool far_out;    // released near the editor's border
        int want_layers;
        bool returns;
        float want_scale;
    } rows[] = {
        {"a layer", kvl_wt::layer, false, 1, true, 1.0f},
        {"the layer manager", kvl_wt::layermanager, false, 1, true, 1.0f},
        {"the bottom-left panel keeps it where it is", kvl_wt::linksunten, false, 0, false, 1.0f},
        {"the editor keeps it where it is", kvl_wt::editor, false, 0, false, 1.0f},
        {"another widget sends it back", kvl_wt::slider, false, 0, true, 1.0f},
        {"empty space keeps it there", 0, false, 0, false, 1.0f},
        {"near the border it is put aside small", 0, true, 0, false, kvl_clip::minimized_scale},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Starts each row with no used layers, so the expected counts of 0 and 1 do not depend on
        // the rows before.
        tracks->clearActiveTrack();
        registry->clear_widgets_marked_for_deletion();
        kvl_clip& clip = make_clip(&media);
        clip.set_translation_xy(1, 2);
        draw(clip);
        ZEIGERSTATUS press = at(clip, kvl_zs::press);
        // The press is where the clip notes its place, here (1, 2), and its scale; a release that
        // sends it back returns to these.
        clip.pointer_callback(press);
        // The move is written directly and not made by drag events, so the row tests the release
        // alone.
        clip.set_translation_xy(6, -3); // where the drag took it
        typed_widget target(r.under ? r.under : kvl_wt::button);
        // For a row with nothing under the pointer the drop target stays empty, and the widget
        // built above goes unused.
        if (r.under)
            registry->drop_target = kvl_wptr<kvl_widget>(&target);
        ZEIGERSTATUS release = r.far_out ? ZEIGERSTATUS{4, 4, kvl_zs::release, 0} : at(clip, kvl_zs::release);
        clip.pointer_callback(release);
        // The target is a local of this iteration, so the registry must let go of it before it is
        // destroyed.
        registry->drop_target.release();
        EXPECT_EQ(tracks->getActiveTrackUsedLayerCount(), r.want_layers);
        if (r.want_layers) {
            EXPECT_TRUE(active_layer()->clipIsSameAs(kvl_wptr<kvl_clip>(&clip)));
        }
        EXPECT_FLOAT_EQ(clip.translation_x, r.returns ? 1.0f : 6.0f);
        EXPECT_FLOAT_EQ(clip.translation_y, r.returns ? 2.0f : -3.0f);
        EXPECT_FLOAT_EQ(clip.scale, r.want_scale);
    }

    // A drag that leaves the canvas ends where it started, at the scale of the press.
    kvl_clip& clip = make_clip(&media);
    clip.scale = kvl_clip::minimized_scale;
    draw(clip);
    ZEIGERSTATUS press = at(clip, kvl_zs::press);
    clip.pointer_callback(press);
    clip.set_translation_xy(9, 9);
    // Changed during the drag so that the expectation below can tell a restored scale from one
    // that was never touched.
    clip.scale = 1;
    ZEIGERSTATUS outside{0, 0, kvl_zs::drag_outside, 0};
    clip.pointer_callback(outside);
    EXPECT_FLOAT_EQ(clip.translation_x, 0);
    EXPECT_FLOAT_EQ(clip.scale, kvl_clip::minimized_scale);
    tracks->clearActiveTrack();
}

TEST_F(ClipPanel, OnlyAClipNoLayerShowsIsDeletedByDragOrByItsButton)
{
    tracks = std::make_unique<kvl_trackmanager>();
    editor = std::make_unique<kvl_editor>();
    typed_widget panel(kvl_wt::linksunten);
    const struct {
        const char* what;
        bool shown;
        bool by_button;
        bool want_deleted;
    } rows[] = {
        {"dragged over the bottom-left panel", false, false, true},
        {"shown by a layer, dragged", true, false, false},
        {"by its delete button", false, true, true},
        {"shown by a layer, by its button", true, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The editor owns this clip and the test holds only a weak pointer, which turns empty when
        // the clip is destroyed; that is how a deletion is seen below.
        const kvl_wptr<kvl_clip> clip = editor->createClip(&media);
        if (r.shown) {
            ASSERT_TRUE(tracks->addLayer(clip, kvl_trackmanager::none, kvl_trackmanager::none));
        }
        draw(*clip);
        if (r.by_button) {
            click(clip->delete_button);
        } else {
            ZEIGERSTATUS press = at(*clip, kvl_zs::press);
            clip->pointer_callback(press);
            registry->drop_target = kvl_wptr<kvl_widget>(&panel);
            // The drag alone is enough to delete the clip over this panel; no release is sent.
            ZEIGERSTATUS drag = at(*clip, kvl_zs::drag);
            clip->pointer_callback(drag);
            registry->drop_target.release();
        }
        // The clip is only marked during the pointer call, since it is still running its own code
        // then. It is destroyed here, and the weak pointer must not be judged earlier.
        registry->clear_widgets_marked_for_deletion();
        EXPECT_EQ(!clip, r.want_deleted);
        // For a deleted clip the weak pointer is empty by now, so the count of 0 also means that
        // the editor's list holds no empty entry in its place.
        EXPECT_EQ(std::count(editor->clips.begin(), editor->clips.end(), clip), r.want_deleted ? 0 : 1);
        if (clip && r.shown) {
            EXPECT_EQ(clip->delete_button.enabled, 0) << "drawn disabled while a layer shows the clip";
        }
        tracks->clearActiveTrack();
        registry->clear_widgets_marked_for_deletion();
    }
}

TEST_F(ClipPanel, HoverTextsNameTimeAndFrameOfTheControlUnderThePointer)
{
    kvl_clip& clip = make_clip(&media);
    clip.setKeyInValue(0.25f);
    clip.setKeyOutValue(1.0f);
    clip.set_position(0.5);
    clip.setSpeed(-1.5f);
    const auto t = [](int64_t frame) { return frametimestring_from_frameindex(frame, kFrameMs); };
    // Frame numbers are rounded to the nearest: key-in at 0.25 gives 0.25 * 99 = 24.75, shown as
    // 25, and the position at 0.5 gives 49.5, shown as 50.
    const struct {
        const char* what;
        const kvl_widget* control;
        wxString want;
    } rows[] = {
        {"key-out at 1.0 is the last frame", &clip.keyout, t(99) + " - 99 | OUT"},
        {"key-in", &clip.keyin, t(25) + " - 25 | IN"},
        {"the position control", &clip.position_control, t(0) + " - 50 | POS"},
        {"the position mirror", &clip.position_mirror, t(0) + " - 50 | POS"},
        {"mode", &clip.mode, "MODE - " + clip.mode.get_tooltip()},
        {"speed", &clip.speed, "SPEED - -1.50"},
        {"anything else", &clip.play_button, media.getDisplayName()},
        {"nothing", nullptr, media.getDisplayName()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(clip.hover_info_text(r.control), r.want);
    }
    kvl_clip& empty = make_clip();
    // Without media there is no frame count to work from, and the text is empty even for a key
    // point.
    EXPECT_EQ(empty.hover_info_text(&empty.keyout), "");

    // Drawn, the clip finds the control under the pointer in the frame's pick list.
    kvl_test::display_lock exclusive; // the real pointer moves
    const struct {
        const kvl_widget* control;
        const char* ends;
    } hovered[] = {{&clip.keyout, " | OUT"}, {&clip.speed, "SPEED - -1.50"}, {&clip.keyin, " | IN"}};
    for (const auto& h : hovered) {
        // Two drawings are needed: this one sets the extents the pointer is sent to, and the one
        // after the move looks up what lies under it.
        draw(clip);
        const BBOX e = h.control->getExtents().ordered();
        // The extents count y from the bottom, as OpenGL does, while the window system counts from
        // the top, hence H minus the middle.
        move_mouse(wxPoint(int((e.x1 + e.x2) / 2), H - int((e.y1 + e.y2) / 2)));
        // Gives the motion event time to arrive and be handled before the clip is drawn again.
        kvl_test::pump_events(std::chrono::milliseconds(20));
        draw(clip);
        EXPECT_TRUE(clip.getClipInfo().EndsWith(h.ends)) << clip.getClipInfo();
    }
}

TEST_F(ClipPanel, IndexChannelKeepsARangeOfAtLeastOneChannel)
{
    const struct {
        const char* what;
        bool hook;
        int channels;
        int start_channel; // zero-based, as the clip keeps it
        int want_max, want_shown;
    } rows[] = {
        {"no audio manager", false, 0, 0, 1, 1},
        {"a device without channels", true, 0, 3, 1, 1},
        {"eight channels", true, 8, 3, 8, 4},
        {"a negative count", true, -4, 0, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const int n = r.channels;
        // The count is captured by value because the hook is static and outlives this iteration.
        kvl_clip::output_channel_count = r.hook ? std::function<int()>([n] { return n; }) : nullptr;
        kvl_clip& clip = make_clip(&media);
        clip.audio_start_channel = r.start_channel;
        // Hook and start channel are set beforehand because the field is built here from both. The
        // range ends at the device's count but not below 1, and the channel is shown one higher
        // than stored: 3 appears as 4 of 8, or as 1 when there are no channels.
        clip.create_subwidgets();
        ASSERT_TRUE(clip.index_channel);
        EXPECT_EQ(clip.index_channel->int_min, 1);
        EXPECT_EQ(clip.index_channel->int_max, r.want_max);
        EXPECT_EQ(clip.index_channel->getIntValue(), r.want_shown);
        EXPECT_EQ(clip.getAudioStartChannel(), r.start_channel)
            << "showing it clamped keeps the stored channel";
    }
    // The field's report sets the start channel, zero-based.
    kvl_clip::output_channel_count = [] { return 8; };
    kvl_clip& clip = make_clip(&media);
    clip.create_subwidgets();
    clip.index_channel->setIntValue(6); // reports kind 23
    EXPECT_EQ(clip.getAudioStartChannel(), 5);
    clip.volume_slider->setValue(0.75f);
    clip.callback(KVL_CALLBACK{float(kvl_clip::volume_id), 0, 0, float(kvl_zs::release)});
    // The fade is twice the slider's value: 0.75 gives 1.5.
    EXPECT_DOUBLE_EQ(clip.clip_audio_fade, 1.5);
}

TEST_F(ClipPanel, MediaCombosShowOpenAndReloadTheBoundMedia)
{
    kvl_test::temp_dir dir;
    const fs::path picture = dir.path() / "still.png";
    write_png(picture, 8, 8);
    const wxString path = wxString::FromUTF8(picture.string());
    kvl_clip& clip = make_clip();
    clip.create_subwidgets();
    // Indexes into media_combos; adding one to first_media_combo_id also gives that combo's
    // callback id, as used below.
    constexpr size_t images = 3, richtext = 5;
    clip.media_combos[images]->setSelection(path); // not listed yet: nothing
    EXPECT_NE(clip.media_combos[images]->getStringSelection(), path);

    // Opening the file through the cache is what makes its path selectable, so the same
    // setSelection that did nothing above works afterwards.
    kvl_cached_media* opened = cache->openMedia(path, 0, 0);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->getType(), mediatype_picture);
    clip.media_combos[images]->setSelection(path);
    clip.callback(KVL_CALLBACK{float(kvl_clip::first_media_combo_id + images), 0, 0, float(kvl_cb::chosen)});
    ASSERT_EQ(clip.getMedia(), opened);
    EXPECT_EQ(clip.media_combos[images]->getStringSelection(), path);
    EXPECT_EQ(clip.media_combos[richtext]->getStringSelection(), _("New Richtext"));

    // Reloading binds the new object, which then counts the clip and the
    // other clip of the same file; the old object goes.
    kvl_clip& other = make_clip(opened);
    clip.callback(KVL_CALLBACK{float(kvl_clip::reload_id), 0, 0, float(kvl_cb::chosen)});
    kvl_cached_media* fresh = kvl_globalmediacache::p_smartmedia[path];
    ASSERT_NE(fresh, nullptr);
    // The old object may be destroyed by now, so its address is compared and never followed.
    ASSERT_NE(fresh, opened);
    EXPECT_EQ(clip.getMedia(), fresh);
    EXPECT_EQ(other.getMedia(), fresh);
    EXPECT_EQ(fresh->getClipRefcount(), 2);
    EXPECT_TRUE(kvl_globalmediacache::retired_media.empty());
    other.setMedia(nullptr, 0);

    // A kind no combo lists changes no combo's entry; rich text shows "New Richtext".
    kvl_test::solid_media hap(4, 4, 10, 10, mediatype_hap);
    hap.openVerifyInit(&media_name);
    clip.setMedia(&hap, 1);
    EXPECT_EQ(clip.media_combos[images]->getStringSelection(), path);
    EXPECT_EQ(clip.media_combos[richtext]->getStringSelection(), _("New Richtext"));
    // The clip lives on until TearDown while this medium is local to the test, so it has to be
    // unbound here or the clip would keep a pointer to a dead object.
    clip.setMedia(nullptr, 0);
}

TEST_F(ClipPanel, DroppedFilesBindTheFirstInOrder)
{
    kvl_test::temp_dir dir;
    // A std::set hands out its paths sorted, so the order in which the files are written and
    // inserted, c, a, b, has no effect and a.png comes first.
    std::set<wxString> files;
    for (const char* n : {"c.png", "a.png", "b.png"}) {
        write_png(dir.path() / n, 4, 4);
        files.insert(wxString::FromUTF8((dir.path() / n).string()));
    }
    kvl_clip& clip = make_clip();
    EXPECT_TRUE(clip.on_drop_files(files));
    ASSERT_NE(clip.getMedia(), nullptr);
    EXPECT_EQ(clip.getMedia()->sourcefile.GetFullName(), "a.png");
    kvl_cached_media* bound = clip.getMedia();
    // An empty drop is still reported as handled, and it leaves the bound media alone.
    EXPECT_TRUE(clip.on_drop_files({}));
    EXPECT_EQ(clip.getMedia(), bound);
    clip.setMedia(nullptr, 0);
}

TEST_F(ClipPanel, DrawsHandlePanelAndInformationLinesInBothTabs)
{
    tracks = std::make_unique<kvl_trackmanager>();
    // Set before the information lines are made; the second medium below leaves them unset, and
    // its list has no video line.
    media.videocodec = "h264";
    media.pixelformat = "yuv420p";
    kvl_clip& clip = make_clip(&media);
    draw(clip);
    EXPECT_FALSE(clip.subwidgets_created) << "the panel is made on first need";
    // The pointer over the panel's grip asks for it.
    ZEIGERSTATUS hover = at(clip.fx_panel.resizer, kvl_zs::hover);
    clip.fx_panel.resizer.pointer_callback(hover);
    ASSERT_TRUE(clip.subwidgets_created);
    clip.open_panel();
    draw(clip);
    // Name, size, length, then the video line of a movie kind.
    ASSERT_EQ(clip.info_lines.size(), 4u);
    EXPECT_EQ(clip.info_lines[1]->getText(), "Size:4x4");
    // The rate comes from the frame time: 1000 / 10 ms gives 100.00 fps here, and 1000 / 40 ms
    // gives 25.00 for the medium bound later.
    EXPECT_EQ(clip.info_lines[2]->getText(), "Length:100/100.00fps");
    EXPECT_TRUE(clip.info_lines[3]->getText().StartsWith("Video:h264 / yuv420p"));
    // The check allows one pixel for rounding at the panel's edges.
    const BBOX panel = clip.fx_panel.getExtents().ordered();
    for (const kvl_widget* w :
         {static_cast<kvl_widget*>(clip.media_tab.get()), static_cast<kvl_widget*>(clip.open_button.get())}) {
        const BBOX e = w->getExtents().ordered();
        EXPECT_GE(e.x1, panel.x1 - 1);
        EXPECT_LE(e.y2, panel.y2 + 1);
        EXPECT_GT(e.x2 - e.x1, 1) << "drawn";
    }
    // A media change makes the lines anew.
    kvl_test::solid_media other(2, 6, 10, 40);
    other.openVerifyInit(&media_name);
    clip.setMedia(&other, 1);
    // The change of media only empties the list; the lines are built again by the next drawing, so
    // they must not be read in between.
    EXPECT_TRUE(clip.info_lines.empty());
    draw(clip);
    ASSERT_EQ(clip.info_lines.size(), 3u);
    EXPECT_EQ(clip.info_lines[2]->getText(), "Length:10/25.00fps");

    clip.callback(KVL_CALLBACK{float(kvl_clip::effects_tab_id), 0, 0, float(kvl_cb::chosen)});
    EXPECT_EQ(clip.active_tab, kvl_clip::effects_tab_id);
    // The slot buttons get their extents only when the effects tab is drawn.
    draw(clip);
    EXPECT_GT(clip.effect_slot_buttons[3]->getExtents().ordered().x2, 0);

    // The outline is red while the active layer shows the clip. Its left
    // edge is at x = -5 of the 32-unit view: pixel column 48.
    const auto red_on_left_edge = [] {
        // Searches two pixels to either side of column 48, since line width and rounding can shift
        // the edge. The row lies 40 pixels, or 2.5 units, off the clip's origin.
        for (int x = 46; x <= 50; ++x) {
            const kvl_test::rgba p = kvl_test::read_pixel(x, H / 2 + 40);
            if (p.r > 120 && p.g < 40 && p.b < 40)
                return true;
        }
        return false;
    };
    // Checked before the layer is added, to show that the red found afterwards comes from the
    // layer and not from the clip's normal outline.
    EXPECT_FALSE(red_on_left_edge());
    ASSERT_TRUE(tracks->addLayer(kvl_wptr<kvl_clip>(&clip), kvl_trackmanager::none, kvl_trackmanager::none));
    draw(clip);
    EXPECT_TRUE(red_on_left_edge());
    // The second medium is a local of this test and the clip is not, so they are parted before the
    // medium goes.
    clip.setMedia(nullptr, 0);
    tracks->clearActiveTrack();
    registry->clear_widgets_marked_for_deletion();
}

TEST_F(ClipPanel, NewClipsArePlacedByTheEditorsWidth)
{
    editor = std::make_unique<kvl_editor>();
    // The start is 15 minus 300 over the editor's width: 600 pixels give 14.5 and 1200 give 14.75.
    // A width of 0, as before the first layout, must not be divided by and gives 15.
    const struct {
        float width;
        float want_x;
    } rows[] = {{600, 15.0f - 300.0f / 600.0f}, {1200, 15.0f - 300.0f / 1200.0f}, {0, 15.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        editor->extents = BBOX{0, 0, r.width, 400};
        // The editor keeps the clips of the earlier rows, and the expected place does not depend
        // on how many there are.
        const kvl_wptr<kvl_clip> clip = editor->createClip(&media);
        EXPECT_FLOAT_EQ(clip->translation_x, r.want_x);
        EXPECT_FLOAT_EQ(clip->translation_y, 15.0f);
    }
}
