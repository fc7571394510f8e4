// Remote-control addresses resolved per second, for the paths OSC controllers
// send most, against the floor measured in the same run: the registry's lookup
// of a whole address among its static names (a single map find, what every
// address would cost if each control were registered under its full name).
// The show has 4 tracks of 8 layers, each layer with a clip of two effect
// slots, 32 preload places, a keystone element and a playlist.
// The effect packs compile on the run's GL context, so that the effect
// parameters the addresses name exist; without a display those addresses
// resolve to nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "bench_work.h"
#include "app/kvl_address_roots.h"
#include "bench_gl_pool.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "documents/kvl_set.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

class control : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
};

const char* const typical_paths[] = {
    "/kvl/track/1/layer/2/opacity",
    "/kvl/track/active/layer/active/opacity",
    "/kvl/track/active/layer/active/clip/effect/1/param/2",
    "/kvl/track/3/layer/8/clip/speed",
    "/kvl/fixture/12/layer/clip/speed",
    "/kvl/preload/1/trigger",
    "/kvl/playlist/gotonext",
    "/kvl/render/opacity",
    "/kvl/keystone/element/1/pivot/col/2/row/1/xposition",
    "/kvl/keystone_io_animator",
};
constexpr int path_count = sizeof(typical_paths) / sizeof(typical_paths[0]);

// One show for the whole run, in a registry of its own and under a private
// home folder (removed at exit). The engine globals are put in place around
// each benchmark, as other benchmarks of this program use them too.
class bench_show {
public:
    static bench_show& get()
    {
        static bench_show s;
        return s;
    }

    // Installs the show's registry and engine objects for one benchmark.
    class scope {
    public:
        scope()
        {
            bench_show& s = bench_show::get();
            services.set(kvl_widget::mr, s.reg)
                .set(kvl_widget::ed, s.editor)
                .set(kvl_widget::tr, s.manager)
                .set(kvl_widget::lm, s.layermanager)
                .set(kvl_widget::rm, s.render)
                .set(kvl_widget::st, s.set);
        }
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        kvl_test::services services;
    };

    kvl_widgetresolver resolver;
    kvl_widget* opacity_of_t1l2 = nullptr;

private:
    bench_show()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kvl-bench-home-XXXXXX").string();
        if (mkdtemp(templ.data())) {
            m_home = templ;
            setenv("HOME", m_home.c_str(), 1);
        }
        m_cfg = std::make_unique<kvl_singleton_ref<kvl_config>>();
        kvl_register_address_roots(resolver);

        reg = new kvl_widgetregistry();
        kvl_bench::gl_with_pool();
        effects = std::make_unique<kvl_effectmanager>();
        kvl_test::services building;
        building.set(kvl_widget::mr, reg);

        // The cell kinds, as the program registers them at its start: the
        // playlist's places hold cells whichever benchmarks ran before.
        kvl_register_playlistitem_kinds();
        editor = keep(std::make_unique<kvl_editor>());
        (*m_cfg)->setLong("/windows/misc/", "track_count", 4);
        manager = keep(std::make_unique<kvl_trackmanager>());
        layermanager = keep(std::make_unique<kvl_layermanager>());
        render = keep(std::make_unique<kvl_render>());
        set = keep(std::make_unique<kvl_set>());

        const int layers = kvl_layermanager::getCurrentSessionLayerCount();
        for (int t = 0; t < 4; ++t) {
            kvl_track* track = manager->getTrack(unsigned(t)).get();
            for (int l = 0; l < layers; ++l) {
                // The layer brings its own named controls.
                kvl_layer* layer = track->addLayer(kvl_wptr<kvl_clip>(), l).get();
                if (t == 0 && l == 1)
                    opacity_of_t1l2 = layer->getChild(wxString("Opacity")).get();
                // The clip makes its own controls; its two slots hold effects
                // the effect manager knows, the first with parameter controls.
                kvl_clip* clip = keep(std::make_unique<kvl_clip>());
                clip->effect_names.Clear();
                clip->effect_names.Add(kvl_effectmanager::finalizer);
                clip->effect_names.Add(kvl_effectmanager::slow_motion);
                // Choosers and controls are made now, not while measuring.
                for (const char* slot : {"1", "2"})
                    clip->getFXParam(slot, 0);
                layer->setClip(kvl_wptr<kvl_clip>(clip));
            }
        }
        manager->setActiveTrack(1);
        // The world goes at exit, after the toolkit: layers leaving their clips
        // must not ask the display for the Shift key then.
        kvl_key_state_query = [](wxKeyCode) { return false; };
        manager->getTrack(1)->setActiveLayerByIndex(3);

        for (int i = 0; i < 32; ++i) {
            kvl_preloadclip& entry = editor->preload_bank.append_preload_place().preload_clip;
            for (const char* name : {"Add", "Once", "Trigger", "Flipflop", "Speed"})
                child(entry, name);
        }

        for (const char* name : {"GoToStart", "GoToPrev", "Play", "SkipToNext", "Pause", "GoToNext"})
            child(editor->playlist, name);
        for (const char* name : {"Runtime", "Scale", "Rotation", "Reset", "Effect"})
            child(*render, name);

        // One 4 x 4 element; its pivots carry their own "xposition"/"yposition".
        editor->keystone.clear_elements();
        kvl_keystone2element* element = kvl_keystone2element::create(
            BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 4, 10, kvl_keystone2element::kind_element);
        editor->keystone.elements.push_back(kvl_wptr<kvl_keystone2element>(element));

        keep(std::make_unique<control>())->setStatic("/kvl/keystone_io_animator");
        for (int i = 0; i < 200; ++i)
            keep(std::make_unique<control>())->setStatic(wxString::Format("/kvl/bench/static%d", i));
    }

    // Torn down at exit in the program's order: the services point at this
    // show while its parts go, the editor first (it goes to the first cue
    // with the renderer, the tracks and the layers still there), then the
    // renderer, the tracks and the layer manager, each pointer cleared once
    // its object is gone; then the other widgets and the registry.
    ~bench_show()
    {
        {
            kvl_test::services going;
            going.set(kvl_widget::mr, reg)
                .set(kvl_widget::ed, editor)
                .set(kvl_widget::tr, manager)
                .set(kvl_widget::lm, layermanager)
                .set(kvl_widget::rm, render)
                .set(kvl_widget::st, set);
            drop(editor);
            kvl_widget::ed = nullptr;
            drop(render);
            kvl_widget::rm = nullptr;
            drop(manager);
            kvl_widget::tr = nullptr;
            drop(layermanager);
            kvl_widget::lm = nullptr;
            widgets.clear();
            kvl_widget::st = nullptr;
            effects.reset(); // after the clips, which tell it they go
            delete reg;
        }
        m_cfg.reset();
        if (!m_home.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_home, ec);
        }
    }

    // Deletes one kept widget now.
    void drop(kvl_widget* w)
    {
        for (auto& kept : widgets)
            if (kept.get() == w)
                kept.reset();
    }

    template <class T> T* keep(std::unique_ptr<T> w)
    {
        T* p = w.get();
        widgets.push_back(std::move(w));
        return p;
    }

    void child(kvl_widget& parent, const char* name)
    {
        control* c = keep(std::make_unique<control>());
        parent.addChild(name, *c);
    }

public:
    kvl_widgetregistry* reg = nullptr;
    std::unique_ptr<kvl_effectmanager> effects;
    kvl_editor* editor = nullptr;
    kvl_trackmanager* manager = nullptr;
    kvl_layermanager* layermanager = nullptr;
    kvl_render* render = nullptr;
    kvl_set* set = nullptr;

private:
    std::string m_home;
    std::unique_ptr<kvl_singleton_ref<kvl_config>> m_cfg;
    std::vector<std::unique_ptr<kvl_widget>> widgets;
};

void path_args(benchmark::internal::Benchmark* b)
{
    b->ArgName("path");
    for (int i = 0; i < path_count; ++i)
        b->Arg(i);
}

// Floor: one find in the static-name map, for an address of the same length.
void BM_StaticNameFind(benchmark::State& state)
{
    bench_show& show = bench_show::get();
    bench_show::scope scope;
    const wxString address = wxString::Format("/kvl/bench/static%d", 100);
    if (!kvl_bench::work_done(state, bool(show.reg->getStaticWidget(address)), "the static name names nothing"))
        return;
    for (auto _ : state) {
        kvl_wptr<kvl_widget> w = show.reg->getStaticWidget(address);
        benchmark::DoNotOptimize(w.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StaticNameFind);

void BM_ResolveAddress(benchmark::State& state)
{
    bench_show& show = bench_show::get();
    bench_show::scope scope;
    const wxString address = wxString::FromUTF8(typical_paths[state.range(0)]);
    if (!kvl_bench::work_done(state, bool(show.resolver.lookup(address)), "the address names nothing"))
        return;
    for (auto _ : state) {
        kvl_wptr<kvl_widget> w = show.resolver.lookup(address);
        benchmark::DoNotOptimize(w.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(typical_paths[state.range(0)]);
}
BENCHMARK(BM_ResolveAddress)->Apply(path_args);

// The same with fixture mode on, where the "active" forms read the
// configuration and are rewritten before the walk. Only the layer's own
// control: the fixture form of the clip's effect parameter names nothing.
void BM_ResolveAddressFixtureMode(benchmark::State& state)
{
    bench_show& show = bench_show::get();
    bench_show::scope scope;
    kvl_singleton_ref<kvl_config> cfg;
    cfg->setBool("/io/", "translate_active_to_fixture_mode", true);
    const wxString address = wxString::FromUTF8(typical_paths[state.range(0)]);
    if (!kvl_bench::work_done(state, bool(show.resolver.lookup(address)), "the address names nothing")) {
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        return;
    }
    for (auto _ : state) {
        kvl_wptr<kvl_widget> w = show.resolver.lookup(address);
        benchmark::DoNotOptimize(w.get());
    }
    cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(typical_paths[state.range(0)]);
}
BENCHMARK(BM_ResolveAddressFixtureMode)->Arg(1)->ArgName("path");

// Widget to address, for a layer control (walks the tracks' layers).
void BM_ReverseLookupLayerControl(benchmark::State& state)
{
    bench_show& show = bench_show::get();
    bench_show::scope scope;
    const kvl_wptr<kvl_widget> w(show.opacity_of_t1l2);
    if (!kvl_bench::work_done(state, !show.resolver.lookup(w).empty(), "the layer control has no address"))
        return;
    for (auto _ : state) {
        wxString address = show.resolver.lookup(w);
        benchmark::DoNotOptimize(address.wx_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReverseLookupLayerControl);

} // namespace
