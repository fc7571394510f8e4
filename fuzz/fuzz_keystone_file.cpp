// Fuzz target of the keystone file reader (kvl_keystone2::load_from_xmldoc
// behind the guarded document reader): the input is the text of a keystone
// file. A refused file leaves the manager's mapping as it was and says why; an
// accepted one gives elements whose grids and settings lie within their
// bounds, and saving it and reading the save back gives the same kinds in the
// same order. The manager is the run's, reset between inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_xml_document.h"

namespace {

std::vector<kvl_keystone2element*> listed(const kvl_keystone2& ks)
{
    std::vector<kvl_keystone2element*> out;
    for (const auto& e : ks.elements)
        out.push_back(e.get());
    return out;
}

std::vector<std::string> tags(const kvl_keystone2& ks)
{
    std::vector<std::string> out;
    for (const auto& e : ks.elements)
        out.push_back(e->xml_tag());
    return out;
}

void check(const kvl_keystone2element& e)
{
    using K = kvl_keystone2element;
    kvl_fuzz::expect(e.inumpivots >= K::min_pivots && e.inumpivots <= K::max_pivots,
                     "a pivot count out of bounds");
    kvl_fuzz::expect(e.pivots.size() == size_t(e.inumpivots) * size_t(e.inumpivots),
                     "a grid that is not N x N");
    kvl_fuzz::expect(e.iprecision >= K::min_precision && e.iprecision <= K::max_precision,
                     "a precision out of bounds");
    kvl_fuzz::expect(e.iscale >= K::min_scale && e.iscale <= K::max_scale && e.applied_scale == e.iscale,
                     "a scale out of bounds");
    kvl_fuzz::expect(std::isfinite(e.frotation) && std::isfinite(e.fopacity), "a setting that is no number");
    if (const auto* solid = dynamic_cast<const kvl_keystone2element_3D*>(&e)) {
        using S = kvl_keystone2element_3D;
        size_t facets = 0;
        for (const auto& [slot, set] : solid->facet_assignments) {
            kvl_fuzz::expect(slot < S::max_slots, "a facet slot beyond the eight");
            facets += set.size();
        }
        kvl_fuzz::expect(facets <= size_t(S::lookup_entries) * S::max_slots, "more facets than the data held");
        for (const auto& entry : solid->facet_content)
            kvl_fuzz::expect(entry.first < S::max_slots, "a content slot beyond the eight");
        kvl_fuzz::expect(solid->current_projector_mode == S::projector_uv_from_obj ||
                             solid->current_projector_mode == S::projector_uv_from_texture_object,
                         "a projector mode that is none");
        kvl_fuzz::expect(solid->keystone3D_element_preview_texture >= S::preview_white_raster &&
                             solid->keystone3D_element_preview_texture <= S::preview_render_output,
                         "a preview kind that is none");
        kvl_fuzz::expect(std::isfinite(solid->eye.x) && std::isfinite(solid->eye.y) && std::isfinite(solid->eye.z),
                         "an eye that is no point");
        kvl_fuzz::expect(solid->render_rect.width >= 0 && solid->render_rect.height >= 0 &&
                             solid->render_rect.width <= 16384 && solid->render_rect.height <= 16384,
                         "a render size out of bounds");
    }
    for (const auto& p : e.pivots)
        kvl_fuzz::expect(std::isfinite(p->translation_x) && std::isfinite(p->translation_y) &&
                             std::isfinite(p->get_uv_u()) && std::isfinite(p->get_uv_v()),
                         "a pivot that is no finite point");
}

// True when the file was taken (the mapping changed).
bool check_input(kvl_keystone2& ks, const std::string& text)
{
    const std::vector<kvl_keystone2element*> before = listed(ks);
    TiXmlDocument doc;
    wxString why;
    bool ok = kvl_parse_xml_document(text, doc, kvl_keystone2::file_root, why);
    if (ok)
        ok = ks.load_from_xmldoc(doc, why);
    if (!ok) {
        kvl_fuzz::expect(!why.empty(), "a refusal without a reason");
        kvl_fuzz::expect(listed(ks) == before, "a refused file changed the mapping");
        return false;
    }
    for (const auto& e : ks.elements)
        check(*e);

    TiXmlDocument saved;
    ks.save_to_xmldoc(saved);
    const std::vector<std::string> first = tags(ks);
    wxString again_why;
    kvl_fuzz::expect(ks.load_from_xmldoc(saved, again_why), "a saved mapping did not read back");
    kvl_fuzz::expect(tags(ks) == first, "a saved mapping read back in another order or kind");
    for (const auto& e : ks.elements)
        check(*e);
    return true;
}

// The manager of the run, made once in the run's widget registry, as the
// engine keeps it.
kvl_keystone2* g_keystone = nullptr;

kvl_keystone2& the_keystone()
{
    if (!g_keystone) {
        kvl_fuzz::widget_scope::for_process();
        {
            // No undo history: a stored state holds a whole mapping, and one
            // freed inputs later, larger or smaller than the new one, would
            // make the fuzzer look for a leak after most inputs.
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/performance/", "undo_steps", 0);
        }
        g_keystone = new kvl_keystone2;
        g_keystone->reset_keystone();
        g_keystone->collect_unreferenced();
        kvl_fuzz::widget_scope::for_process().end_input();
        // Taken down at exit before the lists of elements and key receivers
        // that its elements leave at their end (made before it, ended after).
        std::atexit([] {
            delete g_keystone;
            g_keystone = nullptr;
        });
    }
    return *g_keystone;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    const std::string text = kvl_fuzz::text_of(data, size);
    kvl_keystone2& ks = the_keystone();
    // Back to the mapping of a new show, one keystone element, after a file
    // that was taken (a refused one left the mapping as it was). Within the
    // input: what it made is freed before it ends, so the fuzzer need not
    // look for a leak after every input that was taken.
    if (check_input(ks, text)) {
        ks.reset_keystone();
        ks.collect_unreferenced();
    }
    kvl_fuzz::widget_scope::for_process().end_input();
    return 0;
}
