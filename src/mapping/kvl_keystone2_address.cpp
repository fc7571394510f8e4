// The keystone manager's part of the remote-control address space (what
// follows "/kvl/keystone"), its lookups of elements by kind and number, by
// selection and by name, its answer to an OSC "info" query and its selection
// receivers. Main thread only, like every lookup.
#include <climits>
#include <cstdint>
#include <set>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_oscreply.h"

namespace {

constexpr const char* pivot_token = "pivot";
constexpr const char* active_token = "active";

// The kinds "active" can name: black levels (and the mask host, which is never
// listed) stay out of reach of the selection.
bool kind_can_be_active(const wxString& key)
{
    return key == "element" || key == "softedge" || key == "grabber";
}

// The report kinds of the "info" answer, by their kind-map keys.
constexpr const char* info_kinds[] = {"element", "softedge", "grabber", "black"};

} // namespace

kvl_wptr<kvl_widget> kvl_keystone2::resolve_keystone(wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return kvl_wptr<kvl_widget>(this);
    const wxString kind = tokens.GetNextToken();
    if (!tokens.HasMoreTokens())
        return getChild(kind);
    const wxString which = tokens.GetNextToken();
    const kvl_wptr<kvl_keystone2element> element = resolve_keystone_element(kind, which);
    if (!element)
        return {};
    if (!tokens.HasMoreTokens())
        return element;
    const wxString next = tokens.GetNextToken();
    if (next != pivot_token)
        return element->getChild(next);
    const kvl_wptr<kvl_keystone2pivot> pivot = element->resolve_pivot(tokens);
    if (!pivot)
        return {};
    if (!tokens.HasMoreTokens())
        return pivot;
    return pivot->getChild(tokens.GetNextToken());
}

kvl_wptr<kvl_keystone2element> kvl_keystone2::resolve_keystone_element(const wxString& kind,
                                                                       const wxString& which) const
{
    long n = 0;
    if (which.ToLong(&n, 10)) {
        if (n < 1 || n > long(INT_MAX))
            return {};
        return get_element(kind, int(n - 1));
    }
    if (which != active_token)
        return {};
    // The kind compares as with numbers, in any case.
    const wxString key = kind.Lower();
    if (!kind_can_be_active(key))
        return {};
    const auto map = create_element_type_map();
    const auto it = map.find(key);
    if (it == map.end())
        return {};
    for (const auto& e : it->second)
        if (e && e->is_in_moveset())
            return e;
    return {};
}

kvl_wptr<kvl_keystone2element> kvl_keystone2::get_element(const wxString& kind, int index) const
{
    const auto map = create_element_type_map();
    const auto it = map.find(kind.Lower());
    if (it == map.end() || index < 0 || size_t(index) >= it->second.size())
        return {};
    return it->second[size_t(index)];
}

kvl_wptr<kvl_keystone2element> kvl_keystone2::resolve_keystone_element(const wxString& name) const
{
    for (const auto& e : elements)
        if (e && e->keystone_element_name == name)
            return e;
    return {};
}

void kvl_keystone2::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    std::set<const kvl_keystone2element*> active;
    for (const auto& e : active_elements)
        if (e)
            active.insert(e.get());
    const auto map = create_element_type_map();
    try {
        for (const char* key : info_kinds) {
            const auto it = map.find(key);
            int32_t position = -1;
            int32_t count = 0;
            wxString name, names;
            if (it != map.end()) {
                for (const auto& e : it->second) {
                    ++count;
                    if (active.count(e.get())) {
                        position = count;
                        name = e->keystone_element_name;
                    }
                    names << e->keystone_element_name << ",";
                }
            }
            reply << position << name << count << names;
        }
    } catch (const osc::OutOfBufferMemoryException&) {
        // Passed on, so that the reply is never finished: it is dropped whole
        // rather than sent cut (the dispatcher's guard takes the exception).
        KVL_ERROR("The keystone information does not fit into one OSC packet");
        throw;
    }
}

void kvl_keystone2::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    if (cb.kind_number() == kvl_cb::value_changed && id >= select_elements_id && id <= select_blacklevel_id) {
        handle_io_select_indexed(cb);
        return;
    }
    if (cb.kind_number() == kvl_cb::pivot_moved) {
        // The elements pass on their pivots' change reports.
        handle_pivot_change();
        return;
    }
    kvl_widget::callback(cb);
}

void kvl_keystone2::handle_io_select_indexed(KVL_CALLBACK cb)
{
    (void)cb;
}
