#include "kvl_fuzz_widget_scope.h"

#include <map>
#include <vector>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_fuzz {

widget_scope::widget_scope() : reg(nullptr), saved(kvl_widget::mr)
{
    gui_environment();
    reg = new kvl_widgetregistry;
    kvl_widget::mr = reg;
    kvl_pivot::reset_moveset();
}

widget_scope::~widget_scope()
{
    kvl_pivot::reset_moveset();
    reg->reset();
    reg->clear_widgets_marked_for_deletion();
    delete reg;
    kvl_widget::mr = saved;
    // The input was one user action: its undo step goes with it, as the next
    // show load would drop it, so that no input inherits another's history.
    undomanager_close_undo_group();
    undomanager_global_clear();
}

widget_scope& widget_scope::for_process()
{
    // Never ended: the objects the targets keep for the run live in it, and
    // the process ends without taking them down.
    static widget_scope* const scope = new widget_scope;
    return *scope;
}

void widget_scope::end_input()
{
    kvl_pivot::reset_moveset();
    reg->clear_widgets_marked_for_deletion();
    // The registry keeps the load-time key of every widget ever read, also of
    // those gone since: each input that reads saved widgets would add its own
    // for the run, and the fuzzer would search the heap for a leak after it.
    std::erase_if(reg->widgets_by_loadtime_key, [](const auto& entry) { return !entry.second.get(); });
    undomanager_close_undo_group();
    undomanager_global_clear();
}

void widget_scope::frame()
{
    reg->clear_widgets_marked_for_deletion();
    std::vector<kvl_wptr<kvl_widget>> walk;
    for (const auto& [id, h] : reg->before_render_set)
        walk.push_back(h);
    for (const auto& h : walk) {
        try {
            h->before_render_frame();
        } catch (...) {
        }
    }
}

void with_widget_document(const uint8_t* data, size_t size,
                          const std::function<void(TiXmlElement& top, widget_scope& scope)>& body)
{
    gui_environment();
    TiXmlDocument doc;
    TiXmlElement* top = parse_xml(data, size, doc);
    if (!top)
        return;
    widget_scope scope;
    body(*top, scope);
}

} // namespace kvl_fuzz
