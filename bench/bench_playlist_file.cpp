// Opening a saved playlist of 1 000 cues by 10 columns of clip triggers
// (replacing the lists of a playlist of that size) against TinyXML parsing
// the same file alone, in the same run: the read builds a cell widget for
// every element, and stays within 5x of the parse. And one undo checkpoint of
// that playlist (a snapshot of every list, the oldest snapshot dropped once
// the history is full) against copying and dropping its handle grid: within
// 2x.
#include <benchmark/benchmark.h>

#include "bench_goal.h"
#include "bench_work.h"

#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr long kColumns = 10;
constexpr long kCues = 1000;
constexpr double open_goal = 5.0;
constexpr double checkpoint_goal = 2.0;

// A playlist of clip triggers in a registry of its own, saved once.
class saved_playlist {
public:
    saved_playlist()
    {
        services.set(kvl_widget::mr, &reg);
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/windows/misc/playlistgrid", "cols", kColumns);
            conf->setLong("/windows/misc/playlistgrid", "cues", kCues);
        }
        kvl_register_playlistitem_kinds();
        playlist = std::make_unique<kvl_playlist>();
        kvl_playlistcontainer& l = playlist->get_active_list();
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kCues; ++r) {
                auto& t = dynamic_cast<kvl_playlistitem_trigger&>(
                    *l.grid_create_item_at({c, r}, kvl_plitem_trigger));
                t.PreloadIndex = 1 + (c + r) % 8;
                t.FadeInTime = 250;
            }
        l.release_unreferenced_cells();
        file = dir.path() / "bench.kvlplaylist";
        if (!playlist->savePlaylist(wxString::FromUTF8(file.string())))
            throw std::runtime_error("the playlist did not save");
    }
    ~saved_playlist()
    {
        playlist.reset();
        reg.clear_widgets_marked_for_deletion();
        undomanager_global_clear();
        kvl_undo_state::pending_group.clear();
    }
    saved_playlist(const saved_playlist&) = delete;
    saved_playlist& operator=(const saved_playlist&) = delete;

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_widgetregistry reg;
    kvl_test::services services;
    std::unique_ptr<kvl_playlist> playlist;
    std::filesystem::path file;
};

// The baseline of the open: the file read and parsed, nothing built.
size_t parse_alone(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TiXmlDocument doc;
    doc.Parse(text.str().c_str(), nullptr, TIXML_ENCODING_UTF8);
    return doc.Error() ? 0 : 1;
}

void BM_PlaylistOpenAgainstParsing(benchmark::State& state)
{
    saved_playlist p;
    const wxFileName name(wxString::FromUTF8(p.file.string()));
    kvl_bench::paired_timer timer(state);
    bool ok = true;
    size_t parsed = 0;
    for (auto _ : state) {
        timer.baseline([&] { parsed += parse_alone(p.file); });
        timer.measured([&] { ok = p.playlist->openFromFile(name) && ok; });
    }
    // The open built the saved grid again, a trigger in its last place.
    kvl_playlistcontainer& l = p.playlist->get_active_list();
    const bool rebuilt = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(int(kColumns - 1), int(kCues - 1)).get());
    if (!kvl_bench::work_done(state, ok && rebuilt, "the playlist did not open") ||
        !kvl_bench::work_done(state, parsed == size_t(state.iterations()), "TinyXML did not parse the file"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), open_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PlaylistOpenAgainstParsing)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PlaylistCheckpointAgainstCopyingTheGrid(benchmark::State& state)
{
    saved_playlist p;
    kvl_playlistcontainer& l = p.playlist->get_active_list();
    // A full history: every checkpoint also drops the oldest snapshot.
    for (int i = 0; i < 30; ++i)
        p.playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    // A store lock left held, or the playlist's undo switched off, would let
    // every checkpoint return at once.
    if (!kvl_bench::work_done(state, p.playlist->history.size() > 1, "the checkpoints stored nothing"))
        return;
    size_t copied = 0;
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] {
            std::vector<kvl_playlistcontainer::column> copy = l.grid;
            benchmark::DoNotOptimize(copy.data());
            copied = copy.size();
        });
        timer.measured([&] { p.playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked); });
    }
    if (!kvl_bench::work_done(state, copied == size_t(kColumns), "the grid's copy is not whole"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), checkpoint_goal, kvl_bench::goal_kind::at_most);
}
BENCHMARK(BM_PlaylistCheckpointAgainstCopyingTheGrid)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
