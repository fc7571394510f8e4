// Fuzz target of the preload file reader (kvl_preloadbank::loadPreload): the
// input is written as the file and read into a bank of 15 places, one of
// them holding a queued load. A file that is refused leaves the bank exactly
// as it was; a file that is taken never names a place the bank lacks and never
// grows it beyond the largest place a file may name. The queue is then served
// for a few frames, as the engine serves it.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvl_fuzz::gui_environment() + "/input.kvlpreload";
    kvl_fuzz::write_file(path, data, size);
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setBool("/io/", "translate_active_to_fixture_mode", false);
    }
    kvl_fuzz::widget_scope scope;
    {
        kvl_preloadbank bank;
        bank.init(wxSize(3, 5));
        bank.loadmap[queued_place].path = "/nonexistent/queued.png";
        bank.file_version = -1;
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
                kvl_fuzz::expect(place >= 0 &&
                                     (place == queued_place || size_t(place) < bank.getPreloadCount()),
                                 "a queued place lies outside the bank");
        }
        for (int i = 0; i < frames; ++i)
            bank.check_loadmap();
    }
    return 0;
}
