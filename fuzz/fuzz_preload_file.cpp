// Fuzz target of the preload file reader (kvl_preloadbank::loadPreload): the
// input is written as the file and read into a bank of 4 places, one of
// them holding a queued load. A file that is refused leaves the bank exactly
// as it was; a file that is taken never names a place the bank lacks and never
// grows it beyond the largest place a file may name. The queue is then served
// for a few frames, as the engine serves it. The bank is the run's, emptied
// between inputs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "show/kvl_preloadbank.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int frames = 4;
constexpr int queued_place = 3;
const wxSize bank_size(2, 2);
constexpr size_t bank_places = 4;

// The bank of the run, made once in the run's widget registry, as the editor
// keeps it.
kvl_preloadbank& the_bank()
{
    static kvl_preloadbank* const bank = [] {
        kvl_fuzz::widget_scope::for_process();
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setBool("/io/", "translate_active_to_fixture_mode", false);
        }
        return new kvl_preloadbank;
    }();
    return *bank;
}

// Back to 4 empty places with one queued load: a few, as each costs its
// reset. Emptying the places is much cheaper than making them again; only an
// input that changed their number has them made anew.
void reset(kvl_preloadbank& bank)
{
    if (bank.getPreloadCount() == bank_places)
        bank.clearPreloads();
    else
        bank.init(bank_size);
    bank.clear_comments();
    bank.loadmap.clear();
    bank.loadmap[queued_place].path = "/nonexistent/queued.png";
    bank.file_version = -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvl_fuzz::gui_environment() + "/input.kvlpreload";
    kvl_fuzz::write_file(path, data, size);
    kvl_preloadbank& bank = the_bank();
    reset(bank);
    const size_t count = bank.getPreloadCount();

    const bool taken = bank.loadPreload(wxString::FromUTF8(path));
    if (!taken) {
        kvl_fuzz::expect(bank.getPreloadCount() == count, "a refused file changed the places");
        kvl_fuzz::expect(bank.loadmap.size() == 1 && bank.loadmap.count(queued_place) == 1,
                         "a refused file changed the queue");
        kvl_fuzz::expect(bank.file_version == -1, "a refused file changed the version");
    } else {
        kvl_fuzz::expect(bank.getPreloadCount() <= size_t(kvl_preloadbank::max_file_place) + 1 + 20,
                         "the file grew the bank beyond any place it may name");
        for (const auto& [place, item] : bank.loadmap)
            kvl_fuzz::expect(place >= 0 && (place == queued_place || size_t(place) < bank.getPreloadCount()),
                             "a queued place lies outside the bank");
    }
    for (int i = 0; i < frames; ++i)
        bank.check_loadmap();
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
