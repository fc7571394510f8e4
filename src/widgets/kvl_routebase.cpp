/*
 * Creates routes by forwarding to one of the installed maker's two functions, chosen by how the
 * target is given.
 */
#include "widgets/kvl_routebase.h"

#include <wx/log.h>

#include "utils/kvl_log.h"

kvl_routebase::~kvl_routebase() = default;

kvl_routebase* kvl_routebase::make(kvl_wptr<kvl_widget> source, kvl_wptr<kvl_widget> target)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!maker.between) {
        KVL_DEBUG("kvl_widget", "no route maker installed, no route made");
        return nullptr;
    }
    return maker.between(source, target);
}

kvl_routebase* kvl_routebase::make(kvl_wptr<kvl_widget> source, unsigned int saved_id, long load_offset)
{
    // Tested separately from between, since either member can be set alone.
    if (!maker.to_saved_id) {
        KVL_DEBUG("kvl_widget", "no route maker installed, no route made");
        return nullptr;
    }
    return maker.to_saved_id(source, saved_id, load_offset);
}
