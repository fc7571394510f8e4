// The script side of the input handlers: the heap's life, the compile step
// of a line's script and the calls of its entry points.
#include <cmath>
#include <exception>
#include <vector>

#include "dialogs/kvl_IOdialog.h"
#include "io/kvl_iobase.h"
#include "io/kvl_jsengine.h"
#include "io/kvl_pjlink.h"
#include "utils/kvl_log.h"

void kvl_iobase::on_first_instance()
{
    js_global_recreate_and_set_kvl_object();
}

void kvl_iobase::on_last_instance()
{
    // The workers touch no script object; they are joined so that none
    // outlives the mapping.
    kvl_pjlink::join_workers();
    kvl_js_engine::destroy_heap(kvl_js_duk_context);
    kvl_js_duk_context = nullptr;
    ++heap_generation;
    compiling = false;
}

void kvl_iobase::js_global_recreate_and_set_kvl_object()
{
    kvl_IOdialog::js_addconsole(reinit_text);
    // Nothing may keep a context of the old heap: lines and tables forget
    // theirs before it goes, and are compiled anew below.
    for (kvl_iobase* h : iohandlers)
        h->drop_scripts();
    kvl_js_engine::destroy_heap(kvl_js_duk_context);
    kvl_js_duk_context = nullptr;
    ++heap_generation;
    kvl_js_duk_context = kvl_js_engine::create_heap();
    if (compiling)
        loadhash_all_iobase_instances();
}

void kvl_iobase::js_start_compiling()
{
    compiling = true;
    loadhash_all_iobase_instances();
}

duk_context* kvl_iobase::duk_create_scriptcontext()
{
    return kvl_js_duk_context ? kvl_js_engine::create_context(kvl_js_duk_context) : nullptr;
}

void kvl_iobase::drop_scripts()
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    for (auto& [a, row] : table)
        for (auto& [b, t] : row)
            for (t_eventmap& line : t.lines) {
                line.context = nullptr;
                line.has_on_trigger = line.has_on_repeat = line.has_on_always = false;
            }
    scripts.clear();
}

void kvl_iobase::js_clear(t_eventmap* line)
{
    if (!line->context)
        return;
    scripts.erase(line->context);
    kvl_js_engine::release_context(kvl_js_duk_context, static_cast<duk_context*>(line->context));
    line->context = nullptr;
}

void kvl_iobase::js_update(t_eventmap* line)
{
    js_clear(line);
    if (line->script.empty() || !compiling || !kvl_js_duk_context)
        return;
    duk_context* ctx = kvl_js_engine::create_context(kvl_js_duk_context);
    line->context = ctx;
    // UTF-8 whatever the locale: no script is emptied by a C locale.
    const kvl_js_result r = kvl_js_engine::eval(ctx, line->script.utf8_string());
    if (!r.ok)
        kvl_IOdialog::js_addconsole("javascript compile error: " + r.error + "\n");
    line->has_on_trigger = kvl_js_engine::has_global(ctx, "on_trigger");
    line->has_on_repeat = kvl_js_engine::has_global(ctx, "on_repeat");
    line->has_on_always = kvl_js_engine::has_global(ctx, "on_always");
    scripts[ctx] = jscallable{ctx, false, line->has_on_trigger, line->has_on_repeat, line->has_on_always};
}

void kvl_iobase::call_on_trigger(void* context, float value)
{
    const double argument = value;
    const kvl_js_result r =
        kvl_js_engine::call_global(static_cast<duk_context*>(context), "on_trigger", &argument);
    if (!r.ok)
        kvl_IOdialog::js_addconsole("on_trigger() error: " + r.error + "\n");
    if (const auto it = scripts.find(context); it != scripts.end())
        it->second.repeat_armed = true;
}

wxString kvl_iobase::script_name(void* context)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    for (const auto& [a, row] : table)
        for (const auto& [b, t] : row)
            for (const t_eventmap& line : t.lines)
                if (line.context == context) {
                    const wxString event = eventToString(a, b);
                    return get_name_of_handler() + " " + (event.empty() ? wxString::Format("%d %d", a, b) : event) + " -> " +
                           line.receiver;
                }
    return get_name_of_handler();
}

void kvl_iobase::run_scripts()
{
    if (scripts.empty())
        return;
    kvl_pjlink::report_late_answers();
    // The keys first: a call may change the table (a native failure stops
    // an entry), and an entry that went is skipped.
    std::vector<void*> keys;
    keys.reserve(scripts.size());
    for (const auto& [k, v] : scripts)
        keys.push_back(k);
    for (void* key : keys) {
        auto it = scripts.find(key);
        if (it == scripts.end())
            continue;
        auto* ctx = static_cast<duk_context*>(key);
        bool stop = false;
        try {
            if (it->second.repeat_armed && it->second.has_on_repeat) {
                const kvl_js_result r = kvl_js_engine::call_global(ctx, "on_repeat", nullptr);
                if (!r.ok)
                    kvl_IOdialog::js_addconsole("on_repeat() error: " + r.error);
                // Read as an integer: 0.5 ends it, and so does anything not a number.
                const bool again = r.ok && r.is_number && std::isfinite(r.number) && std::trunc(r.number) > 0;
                stop = r.overran || r.native_failure;
                if ((it = scripts.find(key)) == scripts.end())
                    continue;
                it->second.repeat_armed = again;
            }
            if (!stop && it->second.has_on_always) {
                const kvl_js_result r = kvl_js_engine::call_global(ctx, "on_always", nullptr);
                if (!r.ok)
                    kvl_IOdialog::js_addconsole("on_always() error: " + r.error + "\n");
                stop = r.overran || r.native_failure;
            }
        } catch (const std::exception&) {
            stop = true;
        } catch (...) {
            stop = true;
        }
        if (!stop)
            continue;
        if ((it = scripts.find(key)) != scripts.end()) {
            it->second.repeat_armed = it->second.has_on_repeat = it->second.has_on_always = false;
        }
        kvl_IOdialog::js_addconsole(stop_text);
        const wxString line = script_stopped_text + script_name(key);
        kvl_IOdialog::js_addconsole(line + "\n");
        KVL_ERROR(line.utf8_str());
    }
}
