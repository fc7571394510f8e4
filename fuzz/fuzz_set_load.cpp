// Fuzz target of the set file reader (kvl_set::loadFromfile) and the set's
// states: the input is written as a set file and read into an empty set of a
// track manager with two tracks. A refused file leaves the set empty; every
// patch read keeps its settings inside their ranges and its place in the
// list; the state of the patches read back gives as many patches again. The
// manager and the set are the run's, emptied between inputs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "documents/kvl_patch.h"
#include "documents/kvl_set.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int track_count = 2;

void check(kvl_set& set)
{
    for (int i = 0; i < set.count(); ++i) {
        kvl_patch& p = *set.getPatch(i);
        kvl_fuzz::expect(p.getPositionInSet() == i, "a patch out of its place");
        kvl_fuzz::expect(p.fade_time_ms() >= 0 && p.fade_time_ms() <= kvl_patch::fade_time_max_ms,
                         "a fade time outside its range");
        kvl_fuzz::expect(p.getIOLoadIndex() >= 0 && p.getIOLoadIndex() <= kvl_patch::io_load_index_max,
                         "an IO load index outside its range");
        const float keep = p.keep_running_value();
        kvl_fuzz::expect(keep == 0.0f || keep == 1.0f, "keep running neither on nor off");
    }
}

int patch_elements(const TiXmlDocument& state)
{
    int n = 0;
    if (const TiXmlElement* root = state.RootElement())
        for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
            ++n;
    return n;
}

// The track manager and the set are made once for the run, in the run's
// widget registry, as the engine keeps them; each input starts from an empty
// set.
struct t_show {
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_set> set;
};

t_show& the_show()
{
    static t_show* const show = [] {
        kvl_fuzz::widget_scope::for_process();
        {
            kvl_singleton_ref<kvl_config> cfg;
            cfg->setLong("/windows/misc/", "track_count", track_count);
        }
        auto* s = new t_show;
        s->manager = std::make_unique<kvl_trackmanager>();
        s->set = std::make_unique<kvl_set>();
        kvl_widget::st = s->set.get();
        return s;
    }();
    return *show;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvl_fuzz::gui_environment() + "/fuzz_set.kvt";
    kvl_fuzz::write_file(path, data, size);
    kvl_set& set = *the_show().set;
    set.clearPatches();
    if (!set.loadFromfile(wxString::FromUTF8(path)))
        kvl_fuzz::expect(set.count() == 0, "a refused file left patches");
    check(set);
    const int count = set.count();
    TiXmlDocument state = set.get_state();
    kvl_fuzz::expect(patch_elements(state) == count, "a state without every patch");
    set.put_state(state);
    kvl_fuzz::expect(set.count() == count, "a state that gave other patches");
    check(set);
    set.clearPatches();
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
