// The whole remote-control address space over a small show, with the roots of
// every subsystem registered as the application registers them: two tracks of
// layers with clips and effect slots, a set with patches, the renderer, the
// preload bank, the keystone manager and the playlist, all with named controls.
#include "app/kvl_address_roots.h"

#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_preloadbank.h"
#include "documents/kvl_preloadclip.h"
#include "documents/kvl_set.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2pivot.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "render/kvl_render.h"
#include "show/kvl_calcframe.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A control of any kind: sliders, buttons, receivers.
class ctl : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
};

void expect_null_pointer(const std::function<void()>& f, const std::string& what)
{
    try {
        f();
        ADD_FAILURE() << what << ": no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Null pointer") << what;
    }
}

class AddressRoots : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
        layer_count = kvl_layermanager::getCurrentSessionLayerCount();
        ASSERT_GE(layer_count, 3);
        // Registered before the services exist, as at start-up: the handlers
        // read them at each call.
        resolver.emplace();
        kvl_register_address_roots(*resolver);
        build_show();
    }

    void TearDown() override
    {
        resolver.reset();
        show_services.restore();
        while (!owned.empty())
            owned.pop_back();
        reg->clear_widgets_marked_for_deletion();
        delete reg;
        services.restore();
    }

    template <class T, class... A> T* make(const std::string& key, A&&... a)
    {
        auto w = std::make_unique<T>(std::forward<A>(a)...);
        T* p = w.get();
        owned.push_back(std::move(w));
        if (!key.empty())
            named[key] = p;
        return p;
    }

    ctl* child(kvl_widget& parent, const char* name, const std::string& key)
    {
        ctl* c = make<ctl>(key);
        parent.addChild(name, *c);
        return c;
    }

    // A control that belongs to a clip without being one of its named children,
    // as the effect manager hands them out.
    ctl* clip_control(kvl_clip& clip, const char* tooltip, const std::string& key)
    {
        ctl* c = make<ctl>(key);
        c->set_tooltip(tooltip);
        c->setParent(kvl_wptr<kvl_widget>(&clip));
        return c;
    }

    // Effect slot with `params` parameter controls and `colors` colour controls
    // (each with "Red", "Green", "Blue" children); keys "<prefix>.fx<n>...".
    // The slot's effect is named after its key; its chooser is the clip's own.
    void add_fx_slot(kvl_clip& clip, const std::string& prefix, int params, int colors)
    {
        clip.create_subwidgets();
        size_t& slots = slot_count[&clip];
        const std::string fx = prefix + ".fx" + std::to_string(++slots);
        if (slots == 1)
            clip.effect_names.Clear();
        clip.effect_names.Add(wxString::FromUTF8(fx.c_str()));
        named[fx] = clip.effect_combos.at(slots - 1).get();
        kvl_test::clip_effects::controls& slot = effects.kept[{&clip, fx}];
        for (int p = 1; p <= params; ++p)
            slot.params.push_back(
                kvl_wptr<kvl_widget>(clip_control(clip, "Amount", fx + ".p" + std::to_string(p))));
        for (int c = 1; c <= colors; ++c) {
            const std::string key = fx + ".c" + std::to_string(c);
            ctl* color = clip_control(clip, "Color", key);
            child(*color, "Red", key + ".red");
            child(*color, "Green", key + ".green");
            child(*color, "Blue", key + ".blue");
            slot.colors.push_back(kvl_wptr<kvl_widget>(color));
        }
    }
    std::map<const kvl_clip*, size_t> slot_count;

    void build_show()
    {
        {
            kvl_singleton_ref<kvl_config> cfg;
            cfg->setLong("/windows/misc/playlistgrid", "cols", 2);
            cfg->setLong("/windows/misc/playlistgrid", "cues", 3);
        }
        kvl_register_playlistitem_kinds();
        editor = make<kvl_editor>("editor");
        {
            kvl_singleton_ref<kvl_config> cfg;
            cfg->setLong("/windows/misc/", "track_count", 2);
        }
        // The manager makes its tracks and becomes tr; the old value comes back.
        show_services.set(kvl_widget::tr, nullptr);
        manager = make<kvl_trackmanager>("trackmanager");
        layermanager = make<kvl_layermanager>("layermanager");
        render = make<kvl_render>("render");
        set = make<kvl_set>("set");
        show_services.set(kvl_widget::ed, editor)
            .set(kvl_widget::tr, manager)
            .set(kvl_widget::lm, layermanager)
            .set(kvl_widget::rm, render)
            .set(kvl_widget::st, set);

        // Tracks: two, each with the session's layer slots; slot 3 of track 2
        // is empty. Track 2 is active, and its layer 2.
        for (int t = 1; t <= 2; ++t) {
            const std::string tk = "t" + std::to_string(t);
            kvl_track* track = manager->getTrack(unsigned(t - 1)).get();
            named[tk] = track;
            named[tk + ".fader"] = &track->fader;
            for (int l = 1; l <= layer_count; ++l) {
                if (t == 2 && l == 3)
                    continue;
                const std::string lk = tk + "l" + std::to_string(l);
                kvl_layer* layer = track->addLayer(kvl_wptr<kvl_clip>(), l - 1).get();
                named[lk] = layer;
                // The layer's own controls; the scale slider's tooltip gets a
                // description after the ':' that addresses leave out.
                named[lk + ".opacity"] = &layer->slider_opacity;
                layer->slider_scale.set_tooltip("Scale:size of the layer");
                named[lk + ".scale"] = &layer->slider_scale;
            }
        }
        // Each new layer became its track's active one: track 1 goes back to its first.
        tracks(0).setActiveLayerByIndex(0);
        manager->setActiveTrack(1);
        tracks(1).setActiveLayerByIndex(1);

        // Clip of track 1 layer 1: slot 1 with three parameters and a colour
        // control, slot 2 (the active one) with one parameter.
        kvl_clip* c11 = make<kvl_clip>("c11");
        named["c11.speed"] = &c11->speed; // the clip's own control
        add_fx_slot(*c11, "c11", 3, 1);
        add_fx_slot(*c11, "c11", 1, 0);
        c11->active_fx_index = 1;
        layer("t1l1").setClip(kvl_wptr<kvl_clip>(c11));
        // Clip of the active layer of the active track.
        kvl_clip* c22 = make<kvl_clip>("c22");
        named["c22.speed"] = &c22->speed;
        add_fx_slot(*c22, "c22", 2, 1);
        layer("t2l2").setClip(kvl_wptr<kvl_clip>(c22));

        set->setStatic("/kvl/set");
        // The set's own transport buttons, named "play" and "next" among its children.
        named["set.play"] = &set->play_button;
        named["set.next"] = &set->next_button;
        for (int p = 1; p <= 2; ++p)
            set->patches.push_back(kvl_wptr<kvl_patch>(make<kvl_patch>("patch" + std::to_string(p))));

        render->setStatic("/kvl/render");
        named["render.opacity"] = &render->slider_opacity;
        named["render.effect"] = &render->effect_chooser;
        // The final effect's controls come from the effects seam, kept for the renderer.
        render->final_effect_name = "render.fx";
        kvl_test::clip_effects::controls& final_fx = effects.kept[{render, "render.fx"}];
        for (int p = 1; p <= 2; ++p)
            final_fx.params.push_back(kvl_wptr<kvl_widget>(make<ctl>("render.p" + std::to_string(p))));
        ctl* rcolor = make<ctl>("render.c1");
        child(*rcolor, "Red", "render.c1.red");
        final_fx.colors.push_back(kvl_wptr<kvl_widget>(rcolor));

        // Preload places: enough for every fixture number of the two tracks, place
        // 2 without an entry.
        named["editor.add"] = &editor->add_receiver; // the editor's own command receiver
        editor->preload_bank.flush();                // the places of the editor's configured grid
        for (int i = 0; i < 2 * layer_count + 2; ++i) {
            if (i == 1) {
                editor->preload_bank.places.emplace_back();
                continue;
            }
            const std::string pk = "p" + std::to_string(i + 1);
            kvl_preloadclip* entry = &editor->preload_bank.append_preload_place().preload_clip;
            named[pk] = entry;
            named[pk + ".layer"] = &entry->template_layer;
            // The place's own buttons are its "Add" and "Trigger" children.
            named[pk + ".add"] = &entry->add_button;
            named[pk + ".trigger"] = &entry->trigger_button;
            named[pk + ".speed"] = &entry->speed;
            named[pk + ".layer.opacity"] = &entry->template_layer.slider_opacity;
        }

        kvl_keystone2& ks = editor->keystone;
        named["keystone"] = &ks;
        named["ks.select"] = &ks.select_elements_indexed;
        // The elements' and pivots' own receivers are what the addresses reach.
        ks.clear_elements();
        auto element = [&](const std::string& key, kvl_keystone2element* e, bool selected) {
            named[key] = e;
            if (selected)
                e->ensure_be_selected(0);
            named[key + ".vtn"] = &e->track_receiver;
            for (size_t i = 0; i < e->pivots.size(); ++i) {
                const std::string pk = key + ".pivot" + std::to_string(i + 1);
                kvl_keystone2pivot* pv = e->pivots[i].get();
                named[pk] = pv;
                named[pk + ".x"] = &pv->xposition_receiver;
                named[pk + ".y"] = &pv->yposition_receiver;
            }
            ks.elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        };
        const BBOX box(-0.5f, -0.5f, 0.5f, 0.5f), uv(0, 0, 1, 1);
        element("e1", kvl_keystone2element::create(box, uv, 2, 10, kvl_keystone2element::kind_element),
                false);
        element("s1", kvl_keystone2element::adopt<kvl_keystone2element_softedge>(), true);
        element("e2", kvl_keystone2element::create(box, uv, 2, 10, kvl_keystone2element::kind_element), true);

        kvl_playlist& pl = editor->playlist;
        named["playlist"] = &pl;
        // The playlist's own transport children.
        named["pl.play"] = &pl.playbutton;
        named["pl.gotonext"] = &pl.stepnextbutton;
        // The playlist's own list, 2 columns by 3 cues as configured.
        kvl_playlistcontainer& list = pl.get_active_list();
        named["list"] = &list;
        for (int c = 1; c <= 2; ++c)
            for (int r = 1; r <= 3; ++r)
                named["cell" + std::to_string(c) + std::to_string(r)] = list.get_item_at(c - 1, r - 1).get();
        for (int r = 1; r <= 3; ++r)
            named["comment" + std::to_string(r)] = list.get_cuecomment_at(unsigned(r - 1)).get();

        make<ctl>("animator")->setStatic("/kvl/keystone_io_animator");
        make<ctl>("editor_slash")->setStatic("/kvl/editor/");
        make<ctl>("set_upper")->setStatic("/kvl/SET");
        make<ctl>("loose");
    }

    kvl_track& tracks(int index) { return *manager->getTrack(static_cast<unsigned>(index)); }
    kvl_layer& layer(const std::string& key) { return dynamic_cast<kvl_layer&>(*named.at(key)); }
    kvl_preloadclip& entry(int number)
    {
        return dynamic_cast<kvl_preloadclip&>(*named.at("p" + std::to_string(number)));
    }
    kvl_widget* w(const std::string& key) { return named.at(key); }

    void set_fixture_mode(bool on) { cfg->setBool("/io/", "translate_active_to_fixture_mode", on); }

    // Each address against the key of the widget it must name ("" for none).
    void check_forward(const std::vector<std::pair<const char*, std::string>>& table)
    {
        for (const auto& [address, key] : table) {
            kvl_widget* expected = key.empty() ? nullptr : w(key);
            kvl_wptr<kvl_widget> got;
            try {
                got = resolver->lookup(wxString::FromUTF8(address));
            } catch (const std::exception& e) {
                ADD_FAILURE() << address << " threw " << e.what();
                continue;
            }
            EXPECT_EQ(got.get(), expected) << address << " should name " << (key.empty() ? "nothing" : key);
        }
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg; // the engine holds one for the run
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;      // mr
    kvl_test::services show_services; // ed, tr, lm, rm, st of the show
    kvl_test::clip_effects effects;   // hands out the slots' controls
    std::vector<std::unique_ptr<kvl_widget>> owned;
    std::map<std::string, kvl_widget*> named;
    int layer_count = 0;
    kvl_editor* editor = nullptr;
    kvl_trackmanager* manager = nullptr;
    kvl_layermanager* layermanager = nullptr;
    kvl_render* render = nullptr;
    kvl_set* set = nullptr;
    std::optional<kvl_widgetresolver> resolver;
};

TEST_F(AddressRoots, ForwardEngineObjectsSetPatchesAndStaticNames)
{
    check_forward({
        {"/kvl/editor", "editor"},
        {"/kvl/trackmanager", "trackmanager"},
        {"/kvl/layermanager", "layermanager"},
        {"/kvl/render", "render"},
        // Not whole-address matches: the trailing slash and other case go to
        // the static names.
        {"/kvl/editor/", "editor_slash"},
        {"/kvl/Editor", ""},
        {"/kvl/set", "set"},
        {"/kvl/set/play", "set.play"},
        {"/kvl/set/NEXT", "set.next"},
        {"/kvl/set/nothing", ""},
        {"/kvl/SET", "set_upper"},
        {"/kvl/SET/play", ""},
        {"/kvl/patch/1", "patch1"},
        {"/kvl/patch/2", "patch2"},
        {"/kvl/patch/3", ""},
        {"/kvl/patch/0", ""},
        {"/kvl/patch/-5", ""},
        {"/kvl/patch/first", ""},
        {"/kvl/patch", ""},
        {"/kvl/PATCH/1", ""},
        {"/kvl/keystone_io_animator", "animator"},
        {"/kvl/unknown", ""},
        {"/kvl", ""},
        {"/", ""},
        {"", ""},
        {"/osc/track/1", ""},
        {"/kvlx/track/1", ""},
    });
}

TEST_F(AddressRoots, ForwardTracksLayersAndActiveIndexes)
{
    check_forward({
        {"/kvl/track", "t2"},
        {"/kvl/track/1", "t1"},
        {"/KVL/track/1", "t1"},
        {"kvl/track/1", "t1"},
        {"//kvl//track//1//", "t1"},
        {"/kvl/TRACK/1", "t1"},
        {"/kvl/track/active", "t2"},
        {"/kvl/track/anything", "t2"},
        {"/kvl/track/3", ""},
        {"/kvl/track/0", ""},
        {"/kvl/track/4294967297", ""}, // must not wrap round to track 1
        {"/kvl/track/-32", "t2"},      // its index is the no-index marker
        {"/kvl/track/1/fader", "t1.fader"},
        {"/kvl/track/active/FADER", "t2.fader"},
        {"/kvl/track/1/nothing", ""},
        {"/kvl/track/3/fader", ""},
        {"/kvl/track/1/layer", "t1l1"},
        {"/kvl/track/2/layer", "t2l2"},
        {"/kvl/track/1/layer/2", "t1l2"},
        {"/kvl/track/1/LAYER/active", "t1l1"},
        {"/kvl/track/1/layer/1/opacity", "t1l1.opacity"},
        {"/kvl/track/1/layer/1/OPACITY", "t1l1.opacity"},
        {"/kvl/track/1/layer/1/scale", "t1l1.scale"},
        {"/kvl/track/1/layer/1/opacity/left/over", "t1l1.opacity"},
        {"/kvl/track/active/layer/active/opacity", "t2l2.opacity"},
        {"/kvl/track/2/layer/3", ""},
        {"/kvl/track/2/layer/3/opacity", ""},
        {"/kvl/track/1/layer/99/opacity", ""},
        {"/kvl/track/1/layer/1/nothing", ""},
        {"/KVL/Track/1/LAYER/2/opacity", "t1l2.opacity"},
        {"/kvl/track/-1", ""},
        {"/kvl/track/-32/fader", "t2.fader"},
        {"/kvl/track/1/layer/0", ""},
        {"/kvl/track/1/layer/-1", ""},
        {"/kvl/track/1/layer/-32", "t1l1"},
        {"/kvl/track/2/layer/-32", "t2l2"},
        {"/kvl/track/2/layer/first", "t2l2"},
        {"/kvl/track/-32/layer/-32/opacity", "t2l2.opacity"},
        // The name is the tooltip's part before ':'; the whole tooltip is none.
        {"/kvl/track/1/layer/1/Scale:size of the layer", ""},
    });
}

TEST_F(AddressRoots, ForwardClipsAndEffects)
{
    check_forward({
        {"/kvl/track/1/layer/1/clip", "c11"},
        {"/kvl/track/1/layer/1/clip/media", "c11"},
        {"/kvl/track/1/layer/1/CLIP/MEDIA", "c11"},
        {"/kvl/track/1/layer/1/clip/speed", "c11.speed"},
        {"/kvl/track/1/layer/2/clip", ""},
        {"/kvl/track/1/layer/2/clip/speed", ""},
        {"/kvl/track/1/layer/1/clip/effect", "c11.fx2"},
        {"/kvl/track/1/layer/1/clip/effect/1", "c11.fx1"},
        {"/kvl/track/1/layer/1/clip/effect/active", "c11.fx2"},
        {"/kvl/track/1/layer/1/clip/effect/3", ""},
        {"/kvl/track/1/layer/1/clip/effect/first", ""},
        {"/kvl/track/1/layer/1/clip/effect/1/param/2", "c11.fx1.p2"},
        {"/kvl/track/1/layer/1/clip/effect/1/param/3", "c11.fx1.p3"},
        {"/kvl/track/1/layer/1/clip/effect/active/param/1", "c11.fx2.p1"},
        {"/kvl/track/1/layer/1/clip/EFFECT/Active/PARAM/1", "c11.fx2.p1"},
        {"/kvl/track/1/layer/1/clip/effect/1/param/4", ""},
        {"/kvl/track/1/layer/1/clip/effect/1/param/0", ""},
        {"/kvl/track/1/layer/1/clip/effect/1/param/x", ""},
        {"/kvl/track/1/layer/1/clip/effect/9/param/1", ""},
        {"/kvl/track/1/layer/1/clip/effect/1/color/1/green", "c11.fx1.c1.green"},
        {"/kvl/track/1/layer/1/clip/effect/1/COLOR/1/BLUE", "c11.fx1.c1.blue"},
        {"/kvl/track/1/layer/1/clip/effect/1/color/2/green", ""},
        {"/kvl/track/1/layer/1/clip/effect/2/color/1/red", ""},
        {"/kvl/track/1/layer/1/clip/effect/1/color/1/hue", ""},
        {"/kvl/track/active/layer/active/clip/effect/1/param/2", "c22.fx1.p2"},
        {"/kvl/track/active/layer/active/clip/effect", "c22.fx1"},
        {"/kvl/track/active/layer/active/clip/effect/1/color/1/red", "c22.fx1.c1.red"},
    });
}

TEST_F(AddressRoots, ForwardDelegatedGrammars)
{
    check_forward({
        {"/kvl/fixture/1/add", "p1.add"},
        {"/kvl/fixture/1/layer", "p1.layer"},
        {"/kvl/fixture/1/layer/opacity", "p1.layer.opacity"},
        {"/kvl/fixture/1/LAYER/clip", "p1"},
        {"/kvl/fixture/1/layer/clip/speed", "p1.speed"},
        {"/kvl/fixture/3/trigger", "p3.trigger"},
        {"/kvl/fixture/99/add", ""},
        {"/kvl/fixture/x/add", ""},
        {"/kvl/fixture/active/opacity", ""}, // only fixture mode gives it a number
        {"/kvl/preload/1/add", "p1.add"},
        {"/kvl/preload/trigger/1", "p1.trigger"},
        {"/kvl/preload/3", "p3"},
        {"/kvl/preload/add", "editor.add"},
        {"/kvl/preload/99/add", ""},
        {"/kvl/preload/1/nothing", ""},
        {"/kvl/keystone", "keystone"},
        {"/kvl/KEYSTONE/select_elements_indexed", "ks.select"},
        {"/kvl/keystone/element/1", "e1"},
        {"/kvl/keystone/element/2", "e2"},
        {"/kvl/keystone/Element/2/video_track_number", "e2.vtn"},
        {"/kvl/keystone/element/active/video_track_number", "e2.vtn"},
        {"/kvl/keystone/softedge/1", "s1"},
        {"/kvl/keystone/softedge/active", "s1"},
        {"/kvl/keystone/SOFTEDGE/active", "s1"},
        {"/kvl/keystone/element/0", ""},
        {"/kvl/keystone/element/3", ""},
        {"/kvl/keystone/grabber/active", ""},
        {"/kvl/keystone/element/1/pivot/col/2/row/1", "e1.pivot3"},
        {"/kvl/keystone/element/1/pivot/col/2/row/1/xposition", "e1.pivot3.x"},
        {"/kvl/keystone/element/active/pivot/col/1/row/1/yposition", "e2.pivot1.y"},
        {"/kvl/keystone/element/1/pivot/col/3/row/1", ""},
        {"/kvl/keystone/element/1/pivot/row/1/col/1", ""},
        {"/kvl/render/opacity", "render.opacity"},
        {"/kvl/render/EFFECT", "render.effect"},
        {"/kvl/render/effect/1/param/2", "render.p2"},
        {"/kvl/render/effect/7/PARAM/1", "render.p1"},
        {"/kvl/render/effect/1/param", ""}, // five tokens in all
        {"/kvl/render/effect/1/param/3", ""},
        {"/kvl/render/effect/1/color/1/red", "render.c1.red"},
        {"/kvl/render/effect/1/color/2/red", ""},
        {"/kvl/render/opacity/1", ""},
        {"/kvl/render/nothing", ""},
        {"/kvl/playlist", "playlist"},
        {"/kvl/playlist/play", "pl.play"},
        {"/kvl/playlist/gotonext", "pl.gotonext"},
        {"/kvl/playlist/container/active", "list"},
        {"/kvl/playlist/container/1", "list"},
        {"/kvl/playlist/container/2", ""},
        {"/kvl/playlist/Container/active", ""},
        {"/kvl/playlist/container/active/column/1/row/1", "cell11"},
        {"/kvl/playlist/container/active/column/2/row/3", "cell23"},
        {"/kvl/playlist/container/active/column/0/row/2", "comment2"},
        {"/kvl/playlist/container/active/column/3/row/1", ""},
        {"/kvl/playlist/container/active/column/1/row/0", ""},
        {"/kvl/playlist/container/active/column/x/row/1", ""},
        {"/kvl/playlist/container/active/column/1/row/1/more", ""},
    });
}

TEST_F(AddressRoots, FixtureModeTranslatesTheActiveLayerToItsPreloadEntry)
{
    set_fixture_mode(true);
    // Active track index 1, its active layer index 1.
    const int n = 1 + 1 * layer_count + 1;
    const std::string pk = "p" + std::to_string(n);
    check_forward({
        {"/kvl/track/active/layer/active/opacity", pk + ".layer.opacity"},
        {"/kvl/fixture/active/opacity", pk + ".layer.opacity"},
        {"/kvl/track/active/layer/active/clip/speed", pk + ".speed"},
        {"/kvl/track/active/layer/active/clip", pk},
        // Without the trailing slash the prefix does not match.
        {"/kvl/track/active/layer/active", "t2l2"},
        {"/kvl/track/1/layer/1/opacity", "t1l1.opacity"},
        {"/kvl/fixture/1/add", "p1.add"},
    });

    // "active" is read at every lookup.
    manager->setActiveTrack(0);
    tracks(0).setActiveLayerByIndex(0);
    check_forward({{"/kvl/track/active/layer/active/opacity", "p1.layer.opacity"}});
    // An entry that placed a layer drives that one.
    entry(1).created_layer = kvl_wptr<kvl_layer>(&layer("t1l2"));
    check_forward({{"/kvl/fixture/active/opacity", "t1l2.opacity"}});

    set_fixture_mode(false);
    check_forward(
        {{"/kvl/track/active/layer/active/opacity", "t1l1.opacity"}, {"/kvl/fixture/active/opacity", ""}});
}

TEST_F(AddressRoots, ReverseLookupGivesAddressesThatResolveBack)
{
    const std::vector<std::pair<std::string, const char*>> table = {
        {"animator", "/kvl/keystone_io_animator"},
        {"t1", "/kvl/track/1"},
        {"t1.fader", "/kvl/track/1/Fader"},
        {"t1l1.opacity", "/kvl/track/1/layer/1/Opacity"},
        {"t2l2.opacity", "/kvl/track/2/layer/2/Opacity"},
        // Only the tooltip's part before ':' names the child, and only it is written.
        {"t1l1.scale", "/kvl/track/1/layer/1/Scale"},
        {"c11.speed", "/kvl/track/1/layer/1/clip/Speed"},
        {"c11.fx1.p2", "/kvl/track/1/layer/1/clip/effect/1/param/2"},
        {"c11.fx2.p1", "/kvl/track/1/layer/1/clip/effect/2/param/1"},
        {"c22.fx1.p1", "/kvl/track/2/layer/2/clip/effect/1/param/1"},
        {"set", "/kvl/set"},
        {"set.play", "/kvl/set/play"},
        {"render.opacity", "/kvl/render/Opacity"},
    };
    for (const auto& [key, address] : table) {
        const wxString got = resolver->lookup(kvl_wptr<kvl_widget>(w(key)));
        EXPECT_EQ(got.utf8_string(), address) << key;
        EXPECT_EQ(resolver->lookup(got).get(), w(key)) << address << " does not lead back to " << key;
    }
}

// The clip names its mode control "Mode:" and the mode; whatever the mode,
// the control keeps the one address that leads back to it.
TEST_F(AddressRoots, ClipModeControlKeepsOneAddressInEveryMode)
{
    kvl_clip& clip = dynamic_cast<kvl_clip&>(*w("c11"));
    const kvl_wptr<kvl_widget> mode(&clip.mode);
    ASSERT_GE(kvl_calcframe::modename.GetCount(), 2u);
    for (const wxString& name : kvl_calcframe::modename) {
        clip.setPlayMode(name);
        ASSERT_EQ(clip.mode.get_tooltip(), "Mode:" + name);
        const wxString got = resolver->lookup(mode);
        EXPECT_EQ(got, "/kvl/track/1/layer/1/clip/Mode") << name;
        EXPECT_EQ(resolver->lookup(got).get(), &clip.mode) << name;
        EXPECT_EQ(resolver->lookup(wxString("/kvl/track/1/layer/1/clip/mode")).get(), &clip.mode) << name;
    }
}

// The first layer that shows a clip names it; a clip without effects gives
// every control the clip-child form.
TEST_F(AddressRoots, ReverseLookupOfAClipShownTwiceAndOfAClipWithoutEffects)
{
    layer("t2l1").setClip(kvl_wptr<kvl_clip>(dynamic_cast<kvl_clip*>(w("c11"))));
    kvl_clip* bare = make<kvl_clip>("bare");
    named["bare.speed"] = &bare->speed;
    named["bare.keyin"] = &bare->keyin;
    clip_control(*bare, "Amount", "bare.amount"); // handed out by no effect
    layer("t2l4").setClip(kvl_wptr<kvl_clip>(bare));
    const std::vector<std::pair<std::string, const char*>> table = {
        {"c11.speed", "/kvl/track/1/layer/1/clip/Speed"},
        {"c11.fx1.p3", "/kvl/track/1/layer/1/clip/effect/1/param/3"},
        {"bare.speed", "/kvl/track/2/layer/4/clip/Speed"},
        {"bare.keyin", "/kvl/track/2/layer/4/clip/KeyIn"},
        {"bare.amount", "/kvl/track/2/layer/4/clip/Amount"},
    };
    for (const auto& [key, address] : table)
        EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(w(key))).utf8_string(), address) << key;
    // Forward, a clip shown twice is reached from both layers.
    check_forward({
        {"/kvl/track/2/layer/1/clip/speed", "c11.speed"},
        {"/kvl/track/2/layer/4/clip/keyin", "bare.keyin"},
        {"/kvl/track/2/layer/4/clip/effect/1/param/1", ""},
    });
}

TEST_F(AddressRoots, ReverseLookupOfUnaddressableWidgets)
{
    const std::vector<std::pair<std::string, const char*>> table = {
        // A colour control of a clip is no parameter: the clip-child form.
        {"c11.fx1.c1", "/kvl/track/1/layer/1/clip/Color"},
        // No static name and no parent, or a parent outside the tracks
        // without a static name.
        {"loose", ""},
        {"editor.add", ""},
        {"p1.layer.opacity", ""},
        {"cell11", ""},
        {"ks.select", ""},
        // A preload's mode buttons are known by their static names.
        {"p1.add", "/kvl/preload/1/Add"},
        {"p3.trigger", "/kvl/preload/3/Trigger"},
    };
    for (const auto& [key, address] : table)
        EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(w(key))).utf8_string(), address) << key;

    // Two children of one name share the address; it leads to the first.
    ctl* twin = child(layer("t1l1"), "Opacity", "twin");
    EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(twin)), "/kvl/track/1/layer/1/Opacity");
    EXPECT_EQ(resolver->lookup(wxString("/kvl/track/1/layer/1/Opacity")).get(), w("t1l1.opacity"));

    // Without a track manager only the parent's static name is left.
    show_services.set(kvl_widget::tr, nullptr);
    EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(w("t1l1.opacity"))), "");
    EXPECT_EQ(resolver->lookup(kvl_wptr<kvl_widget>(w("t1.fader"))), "/kvl/track/1/Fader");

    expect_null_pointer([&] { resolver->lookup(kvl_wptr<kvl_widget>()); }, "reverse of an empty handle");
}

TEST_F(AddressRoots, MissingObjectsThrowNullPointerToTheCaller)
{
    // Place 2 holds no entry.
    expect_null_pointer([&] { resolver->lookup(wxString("/kvl/fixture/2/add")); }, "empty place, fixture");
    expect_null_pointer([&] { resolver->lookup(wxString("/kvl/preload/2/add")); }, "empty place, preload");

    // Walking below a missing layer throws; the layer itself is just empty.
    wxStringTokenizer below("opacity", "/", wxTOKEN_STRTOK);
    expect_null_pointer([&] { kvl_layer::resolve_layer(kvl_wptr<kvl_layer>(), below); }, "empty layer");
    wxStringTokenizer nothing("", "/", wxTOKEN_STRTOK);
    EXPECT_FALSE(kvl_layer::resolve_layer(kvl_wptr<kvl_layer>(), nothing));

    // Fixture mode needs the active track; without the mode the missing track
    // is just empty.
    // The manager owns its tracks: they go as its destructor lets them go.
    for (kvl_wptr<kvl_track>& t : manager->tracks) {
        kvl_track* gone = t.get();
        t.release();
        delete gone;
    }
    manager->tracks.clear();
    check_forward({{"/kvl/track/active/layer/active/opacity", ""}, {"/kvl/fixture/active/opacity", ""}});
    set_fixture_mode(true);
    expect_null_pointer([&] { resolver->lookup(wxString("/kvl/track/active/layer/active/opacity")); },
                        "fixture mode without tracks");
}

TEST_F(AddressRoots, MissingServicesGiveEmptyHandles)
{
    show_services.set(kvl_widget::ed, nullptr)
        .set(kvl_widget::tr, nullptr)
        .set(kvl_widget::lm, nullptr)
        .set(kvl_widget::rm, nullptr)
        .set(kvl_widget::st, nullptr);
    set_fixture_mode(true);
    check_forward({
        {"/kvl/editor", ""},
        {"/kvl/trackmanager", ""},
        {"/kvl/layermanager", ""},
        {"/kvl/render", ""},
        {"/kvl/set", ""},
        {"/kvl/set/play", ""},
        {"/kvl/patch/1", ""},
        {"/kvl/keystone", ""},
        {"/kvl/render/opacity", ""},
        {"/kvl/playlist/play", ""},
        {"/kvl/preload/1/add", ""},
        {"/kvl/fixture/1/add", ""},
        {"/kvl/track/1", ""},
        {"/kvl/track/active/layer/active/opacity", ""},
        {"/kvl/keystone_io_animator", "animator"},
    });
}

} // namespace
