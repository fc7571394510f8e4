// Opening a packed show of 500 preloads and 200 patches (each with its
// stored preview picture) through the editor, against reading the same
// archive's entries and parsing each with TinyXML alone, in the same run. The
// open checks every entry before it changes anything and then hands each to
// its document, so it should cost no more than 4x the bare reading and
// parsing. Needs a display with GL (the patches' previews are textures).
#include <benchmark/benchmark.h>

#include "bench_gl_pool.h"
#include "bench_goal.h"
#include "bench_work.h"
#include "bench_keystone_owners.h"
#include "bench_run_home.h"

#include <GL/glew.h>

#include <tinyxml.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/kvl_editor.h"
#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr unsigned kPreloads = 500;
constexpr int kPatches = 200;
constexpr int kPreviewSide = 256;

// The run's context and texture pool, as the program's show uses its media
// cache: a pool of the show's own would leave the run without one when it
// goes, and every later benchmark's pool textures would be 0.
bool have_gl()
{
    return kvl_bench::gl_with_pool();
}

// HOME set to the run's home for a scope: the show's save writes the
// configuration where it was born and reads it back from the current home.
class run_home_scope {
public:
    run_home_scope()
    {
        if (const char* h = std::getenv("HOME"))
            m_old = h;
        if (!kvl_bench::run_home().empty())
            setenv("HOME", kvl_bench::run_home().c_str(), 1);
    }
    ~run_home_scope()
    {
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
        else
            unsetenv("HOME");
    }
    run_home_scope(const run_home_scope&) = delete;
    run_home_scope& operator=(const run_home_scope&) = delete;

private:
    std::optional<std::string> m_old;
};

// An editor whose show, saved once, holds the preloads and patches.
class show_scene {
public:
    show_scene()
    {
        services.set(kvl_widget::mr, &reg).set(kvl_widget::tr, nullptr).set(kvl_widget::st, nullptr);
        configuration->setBool("/io/", "translate_active_to_fixture_mode", false);
        // The cell kinds, as the program registers them at its start: without
        // them the playlist's places hold no cells and the show cannot be
        // saved (alone, no earlier benchmark has registered them).
        kvl_register_playlistitem_kinds();
        wxString name("/shows/media/loop.mov");
        media.openVerifyInit(&name);
        editor = std::make_unique<kvl_editor>();
        services.set(kvl_widget::ed, editor.get());
        editor->preload_bank.resize_preloads(kPreloads);
        for (unsigned i = 0; i < kPreloads; ++i)
            editor->preload_bank.getPreload(i)->setMedia(&media, 1);
        const std::vector<unsigned char> rgba(size_t(kPreviewSide) * kPreviewSide * 4, 120);
        for (int i = 0; i < kPatches; ++i) {
            auto* p = new kvl_patch;
            p->setName(wxString::Format("Cue %d", i + 1));
            p->addElement(TiXmlElement("Track"));
            glBindTexture(GL_TEXTURE_2D, p->patch_preview_texture());
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPreviewSide, kPreviewSide, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            kvl_widget::st->appendPatch(p);
        }
        kvl_widget::st->updatePatchPositions();
        file = wxFileName(wxString::FromUTF8((dir.path() / "night.kvl").string()));
        saved = editor->saveToFile(file);
    }
    ~show_scene()
    {
        editor.reset();
        reg.clear_widgets_marked_for_deletion();
        services.restore();
    }
    show_scene(const show_scene&) = delete;
    show_scene& operator=(const show_scene&) = delete;

    // The places' loads and the patches it replaced go, as the frames after
    // an open would take them.
    void settle()
    {
        editor->preload_bank.loadmap.clear();
        reg.clear_widgets_marked_for_deletion();
    }

    run_home_scope home;
    // The application holds the configuration while it runs; without this
    // every look-up would build and drop a configuration of its own.
    kvl_singleton_ref<kvl_config> configuration;
    kvl_test::temp_dir dir;
    kvl_widgetregistry reg;
    kvl_test::services services;
    kvl_test::solid_media media{8, 8, 100, 40};
    kvl_bench::keystone_owners_kept other_keystones;
    std::unique_ptr<kvl_editor> editor;
    wxFileName file;
    bool saved = false;
};

// The saved show, or nothing with the state told why.
std::unique_ptr<show_scene> saved_show(benchmark::State& state)
{
    if (!have_gl()) {
        state.SkipWithError("no GL context: run under xvfb-run from the build folder");
        return nullptr;
    }
    auto scene = std::make_unique<show_scene>();
    if (!scene->saved) {
        state.SkipWithError("the show could not be saved");
        return nullptr;
    }
    return scene;
}

constexpr double open_goal = 4.0;

// Baseline: every entry read from the archive and parsed, nothing more.
size_t parse_entries(const show_scene& scene)
{
    size_t bytes = 0;
    {
        wxFFileInputStream in(scene.file.GetFullPath());
        wxZipInputStream zip(in);
        std::unique_ptr<wxZipEntry> e;
        while (e.reset(zip.GetNextEntry()), e) {
            std::string text;
            char buf[65536];
            while (zip.Read(buf, sizeof(buf)).LastRead() > 0)
                text.append(buf, zip.LastRead());
            bytes += text.size();
            TiXmlDocument doc;
            doc.Parse(text.c_str());
            benchmark::DoNotOptimize(doc.RootElement());
        }
    }
    return bytes;
}

void BM_ShowEntriesParsedWithTinyXml(benchmark::State& state)
{
    const std::unique_ptr<show_scene> scene = saved_show(state);
    if (!scene)
        return;
    size_t bytes = 0;
    for (auto _ : state)
        bytes += parse_entries(*scene);
    benchmark::DoNotOptimize(bytes);
    kvl_bench::work_done(state, bytes > 0, "the archive's entries read empty");
}
BENCHMARK(BM_ShowEntriesParsedWithTinyXml)->Unit(benchmark::kMillisecond);

// The editor opens the show: checks, then every document reads its entry.
void BM_ShowOpenedByTheEditor(benchmark::State& state)
{
    const std::unique_ptr<show_scene> scene = saved_show(state);
    if (!scene)
        return;
    kvl_bench::paired_timer timer(state);
    size_t bytes = 0;
    for (auto _ : state) {
        timer.baseline([&] { bytes += parse_entries(*scene); });
        bool opened = false;
        timer.measured([&] { opened = scene->editor->openFromFile(scene->file); });
        if (!kvl_bench::work_done(state, opened, "the show did not open"))
            break;
        scene->settle();
    }
    benchmark::DoNotOptimize(bytes);
    // The open read the show back whole: its patches and its places.
    const size_t patches = kvl_widget::st ? size_t(kvl_widget::st->count()) : 0;
    if (!kvl_bench::work_done(state, patches == size_t(kPatches), "the open lost patches") ||
        !kvl_bench::work_done(state, bool(scene->editor->preload_bank.getPreload(kPreloads - 1)),
                              "the open lost places") ||
        !kvl_bench::work_done(state, bytes > 0, "the archive's entries read empty"))
        return;
    state.counters["patches"] = double(patches);
    kvl_bench::report_goal(state, timer.ratio(), open_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_ShowOpenedByTheEditor)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
