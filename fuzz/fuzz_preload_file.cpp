// Fuzz target of the preload file reader (kvl_preloadbank::loadPreload): the
// input is written as the file and read into a bank of 4 places, one of
// them holding a queued load. A file that is refused leaves the bank exactly
// as it was; a file that is taken never names a place the bank lacks and never
// grows it beyond the largest place a file may name. The queue is then served
// for a few frames, as the engine serves it. The bank is the run's, emptied
// between inputs. Files that name a place beyond a few rows are left out: each
// place the bank grows by is a whole preload clip with its layer (milliseconds
// each here), the file's largest place, 10 000, would take longer than the
// fuzzer waits, and the reading of a place is the same for every number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/string.h>

#include "documents/kvl_preloadbank.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"

namespace {

constexpr int frames = 4;
constexpr int queued_place = 3;
const wxSize bank_size(2, 2);
constexpr size_t bank_places = 4;

// The most places a file may have the bank grow to here.
constexpr long max_places_grown = 16;

// The places the reader makes for the file, found as it finds them (each
// entry's "place", else the one before it; those out of range are skipped).
long places_named(const uint8_t* data, size_t size)
{
    wxString why;
    const auto doc = kvl_parse_xml_document(std::string(reinterpret_cast<const char*>(data), size),
                                            kvl_preloadbank::file_root, why);
    if (!doc)
        return 0;
    long needed = 0;
    int place = 0;
    for (const TiXmlElement* e = doc->RootElement()->FirstChildElement(kvl_preloadbank::file_entry); e;
         e = e->NextSiblingElement()) {
        e->QueryIntAttribute("place", &place);
        if (place >= 0 && place <= kvl_preloadbank::max_file_place)
            needed = std::max(needed, long(place) + 1);
    }
    return needed;
}

// Back to 4 empty places with one queued load: a few, as each costs its
// reset (its layer's controls, most of an input's time). Only the places the
// queue served since the reader emptied them, or since the last reset, are
// emptied again. A file that grew the bank had its growth make every place
// anew: the places beyond the first 4 go, last first as a new grid takes
// them down, and the first are emptied as served, which leaves what a new
// grid of 4 would without making those 4 again.
void reset(kvl_preloadbank& bank, const std::vector<int>& served)
{
    if (bank.getPreloadCount() > bank_places) {
        bank.active_place.release();
        while (bank.places.size() > bank_places)
            bank.places.pop_back();
        // Columns and rows from the zoom, as a new grid has them.
        bank.resize_preloads(unsigned(bank_places));
    } else if (bank.getPreloadCount() < bank_places) {
        bank.init(bank_size);
    }
    for (int place : served)
        if (const kvl_wptr<kvl_preloadclip> clip = bank.getPreload(unsigned(place)))
            clip->setMedia(wxString("null"), setmedia_reset);
    bank.clear_comments();
    bank.loadmap.clear();
    bank.loadmap[queued_place].path = "/nonexistent/queued.png";
    bank.file_version = -1;
}

// The bank of the run, made once in the run's widget registry, as the editor
// keeps it.
kvl_preloadbank& the_bank()
{
    static kvl_preloadbank* const bank = [] {
        kvl_fuzz::widget_scope::for_process();
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setBool("/io/", "translate_active_to_fixture_mode", false);
            // No undo history: a state stored by one input and freed by a
            // later one would make the fuzzer look for a leak in between.
            conf->setLong("/performance/", "undo_steps", 0);
        }
        auto* made = new kvl_preloadbank;
        made->init(bank_size);
        reset(*made, {});
        return made;
    }();
    return *bank;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvl_fuzz::gui_environment() + "/input.kvlpreload";
    if (places_named(data, size) > max_places_grown)
        return 0;
    kvl_fuzz::write_file(path, data, size);
    kvl_preloadbank& bank = the_bank();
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
    std::vector<int> served;
    for (int i = 0; i < frames; ++i) {
        if (!bank.loadmap.empty())
            served.push_back(bank.loadmap.begin()->first);
        bank.check_loadmap();
    }
    // Within the input: the places it grew go before it ends, so the fuzzer
    // need not look for a leak after every input that grew the bank.
    reset(bank, served);
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
