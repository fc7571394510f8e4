// Fuzz target of the playlist document reader: the input is a playlist file,
// read into a small playlist once replacing its lists and once inserting at a
// column and cue offset. Whatever a read leaves, the playlist saves, and what
// it saved reads back into a second playlist, which saves the same bytes again.
// The two playlists read into are the run's, their lists made anew for each
// read: a playlist's own controls cost more than a read of a small file.
// One playlist of the target's own is held for the run and never read into:
// its lists and cells keep the cells' colour favourites, the lists' outline
// shader and the shader cache from being taken down and stored when the last
// playlist of an input goes, and made again by the next input's first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"

namespace {

// The size of a new list, for every playlist the target makes: small, as every
// cell costs its making and its end in each of the four playlists of an input,
// and a read grows a list to what the file holds and where it is inserted. A
// saved list is never smaller, so what a playlist saved reads back into lists
// of the sizes it saved.
constexpr long start_cols = 2;
constexpr long start_cues = 2;

std::string file_text(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// The playlists the target reads into, made once in the run's widget
// registry: between reads they hold no list, and each read starts them with
// the one new list of the configured size a new playlist has. Their lists and
// cells are made within the input (in its registry) and go before it ends.
constexpr size_t readers = 2;
kvl_playlist* g_readers[readers] = {};

kvl_playlist& fresh_reader(size_t which)
{
    kvl_playlist* const p = g_readers[which];
    kvl_fuzz::expect(p->lists.empty(), "a playlist of the run kept a list of an earlier read");
    p->create_container();
    p->set_active_list(0);
    return *p;
}

void read_and_check(const std::string& dir, const std::string& input, int column, int cue)
{
    kvl_playlist& playlist = fresh_reader(0);
    playlist.loadPlaylist(wxString::FromUTF8(input), column, cue);
    kvl_fuzz::expect(!undomanager_global_store_lock_active(), "a read kept the undo store lock");
    kvl_fuzz::expect(!playlist.lists.empty(), "a read left the playlist without a list");
    const std::string first = dir + "/first.kvlplaylist";
    kvl_fuzz::expect(playlist.savePlaylist(wxString::FromUTF8(first)), "a read playlist does not save");
    playlist.erase_playlists();

    kvl_playlist& again = fresh_reader(1);
    kvl_fuzz::expect(again.loadPlaylist(wxString::FromUTF8(first), -1, -1), "what the playlist saved does not read");
    const std::string second = dir + "/second.kvlplaylist";
    kvl_fuzz::expect(again.savePlaylist(wxString::FromUTF8(second)), "a playlist read back does not save");
    again.erase_playlists();
    kvl_fuzz::expect(kvl_fuzz::without_drawn_amounts(kvl_fuzz::without_widget_ids(file_text(first))) ==
                         kvl_fuzz::without_drawn_amounts(kvl_fuzz::without_widget_ids(file_text(second))),
                     "a playlist read back saves something else");
}

// The playlist held for the run and the readers, made in the run's widget
// registry.
kvl_playlist* g_keeper = nullptr;

const kvl_playlist& the_keeper()
{
    if (!g_keeper) {
        kvl_fuzz::widget_scope::for_process();
        g_keeper = new kvl_playlist;
        for (kvl_playlist*& reader : g_readers) {
            reader = new kvl_playlist;
            reader->erase_playlists();
        }
        // Taken down at exit before the cells' favourites and the set of
        // cells (made before them, ended after), which their cells reach as
        // they go.
        std::atexit([] {
            for (kvl_playlist*& reader : g_readers) {
                delete reader;
                reader = nullptr;
            }
            delete g_keeper;
            g_keeper = nullptr;
        });
    }
    return *g_keeper;
}

bool is_keepers(const kvl_playlist& keeper, const kvl_playlistitem& cell)
{
    for (const auto& list : keeper.lists)
        if (cell.container == list.get())
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = kvl_fuzz::gui_environment();
    static const bool configured = [] {
        kvl_register_playlistitem_kinds();
        kvl_singleton_ref<kvl_config> conf;
        conf->setLong("/windows/misc/playlistgrid", "cols", start_cols);
        conf->setLong("/windows/misc/playlistgrid", "cues", start_cues);
        return true;
    }();
    (void)configured;
    const kvl_playlist& keeper = the_keeper();
    const std::string input = dir + "/input.kvlplaylist";
    kvl_fuzz::write_file(input, data, size);
    {
        kvl_fuzz::widget_scope scope;
        read_and_check(dir, input, -1, -1);
        read_and_check(dir, input, 1, 2);
        std::erase_if(kvl_playlistcontainer::created_playlistitems,
                      [&](const auto& cell) { return !is_keepers(keeper, *cell); });
    }
    return 0;
}
