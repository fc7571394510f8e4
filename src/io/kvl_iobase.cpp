/*
 * Queues input events by key pair (keyA, keyB) and applies them to the widgets that a mapping
 * table names. Input threads call batchevent, which fills one queue per pair under queue_mutex;
 * process_events then has each handler drain its queues, and apply_event runs the pair's lines,
 * their scripts and the facets. loadhash builds the table from the XML in the configuration, so an
 * edit is stored with setMap and followed by loadhash. Rebuilding takes cache_mutex and raises
 * m_generation, which tells an event in progress that its lines are gone.
 */
#include "io/kvl_iobase.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>

#include <cerrno>
#include <cstring>
#include <string>

#include <lzf.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/window.h>

#include "io/kvl_mapfacet.h"
#include "io/kvl_osc.h"
#include "utils/kvl_base64.h"
#include "utils/kvl_config.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_wholefile.h"
#include "utils/kvl_xml_document.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Receivers held down by edge lines, shared by all lines and handlers. A
// list of handles, not a set ordered by target: a receiver that goes empties
// its handle, which would break a set's order.
std::vector<kvl_wptr<kvl_widget>>& pressed_set()
{
    static std::vector<kvl_wptr<kvl_widget>> pressed;
    return pressed;
}

// Emptied handles are dropped first, so that receivers that went while held down do not pile up.
// Then tells whether w is held down, and with `remove` releases it in the same step.
bool take_pressed(kvl_widget* w, bool remove)
{
    auto& p = pressed_set();
    p.erase(std::remove_if(p.begin(), p.end(), [](const kvl_wptr<kvl_widget>& h) { return !h.get(); }),
            p.end());
    const auto it = std::find_if(p.begin(), p.end(), [&](const kvl_wptr<kvl_widget>& h) { return h.get() == w; });
    const bool was = it != p.end();
    if (was && remove)
        p.erase(it);
    return was;
}

// Puts a pair into one number: (1, 5) becomes 16777221. Two pairs cannot share a number as long as
// keyB stays within 0 to 16777215.
int64_t double_precision_key(int keyA, int keyB)
{
    return int64_t(keyA) * 16777216 + int64_t(keyB);
}

// Texts already reported by failing events: each once per run.
std::set<wxString>& reported_failures()
{
    static std::set<wxString> texts;
    return texts;
}

// Reads one event of up to four words: handler, event, value and kind. Without a value it is 0,
// and a kind other than Increment or Decrement, whatever the case, means set. The event goes
// through batchevent, so it waits for the next drain and is forwarded like real input.
void simulate_one(const wxString& piece)
{
    wxArrayString words;
    wxStringTokenizer tok(piece, " \t\r\n", wxTOKEN_STRTOK);
    while (tok.HasMoreTokens())
        words.Add(tok.GetNextToken());
    if (words.size() < 2) {
        KVL_ERROR("simulate event: not enough arguments");
        return;
    }
    double value = 0;
    // The C locale whatever the user's, so that a forwarded "0.500000" reads
    // the same everywhere; "nan" and "inf" are no values.
    // Events carry single precision: a value beyond it is no value either.
    if (words.size() > 2 && (!words[2].ToCDouble(&value) || !std::isfinite(float(value)))) {
        KVL_ERROR("simulate event: cannot read value");
        return;
    }
    int32_t kind = t_event::kind_set;
    if (words.size() > 3) {
        if (words[3].IsSameAs("Increment", false))
            kind = t_event::kind_increment;
        else if (words[3].IsSameAs("Decrement", false))
            kind = t_event::kind_decrement;
    }
    const auto& all = kvl_iobase::iohandlers;
    const auto it = std::find_if(all.begin(), all.end(), [&](kvl_iobase* h) {
        return h->getName().length() == words[0].length() && h->getName().IsSameAs(words[0], false);
    });
    if (it == all.end()) {
        KVL_ERROR(("simulate event: cannot read receiver " + words[0]).utf8_str());
        return;
    }
    // Both keys start as no_key, so that a text for which stringToEvent fills in only one or none
    // is caught below.
    int keyA = kvl_iobase::no_key;
    int keyB = kvl_iobase::no_key;
    (*it)->stringToEvent(words[1], &keyA, &keyB);
    if (keyA == kvl_iobase::no_key || keyB == kvl_iobase::no_key) {
        KVL_ERROR("simulate event: cannot read event, copy/paste from I/O panel");
        return;
    }
    t_event e;
    e.value = float(value);
    e.raw = float(value);
    e.kind = kind;
    e.source = (*it)->source_type();
    (*it)->batchevent(keyA, keyB, e);
}

} // namespace

kvl_iobase::kvl_iobase(const wxString& handler_name, t_event::t_sourcetype source)
    : kvl_filesaveable("settings_" + handler_name + "mappings", "*." + handler_name + "mappings",
                       _("Select a Filename")),
      name(handler_name), m_mappings_name(handler_name + "mappings"), sourcetype(source)
{
    // Read here, on the main thread, and fixed for the handler's life: the
    // input threads that queue must not reach the configuration.
    {
        kvl_singleton_ref<kvl_config> conf;
        m_log_level = conf->getLong("/stability/", "loglevel", 1);
        // At least 1, because batchevent takes the oldest event out of a full queue, and with a
        // limit of 0 that queue could be empty.
        m_max_queue = std::clamp<int64_t>(conf->getLong("/io/base/", "maxqueue", default_max_queue), 1,
                                          max_queue_limit);
    }
    // The table is loaded before the handler joins iohandlers, so that a frame finds it complete.
    loadhash();
    iohandlers.push_back(this);
}

kvl_iobase::~kvl_iobase()
{
    // A handler that goes leaves the frame drain at once, so that no later
    // frame reaches it.
    iohandlers.erase(std::remove(iohandlers.begin(), iohandlers.end(), this), iohandlers.end());
    // Hands each line to js_clear while the table still exists.
    clear();
}

// insert tells whether the text is new, so an event that fails the same way in every frame is
// logged once.
void kvl_iobase::report_failure(const wxString& what)
{
    const wxString text = apply_failed_text + what;
    if (reported_failures().insert(text).second)
        KVL_ERROR(text.utf8_str());
}

// Looks up with find, not with [], so that asking for an unknown pair makes no entry, which
// have_entry would then report.
float kvl_iobase::get_last_value(int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    const auto a = table.find(keyA);
    if (a == table.end())
        return no_value;
    const auto b = a->second.find(keyB);
    return b == a->second.end() ? no_value : b->second.lastvalue;
}

bool kvl_iobase::send_event(int, int, float)
{
    return false;
}

void kvl_iobase::log_event(const t_event&, const t_eventmap&) {}

// New events go in at the front and drain takes them from the back, so each pair keeps its order.
// A full queue loses its oldest event: with a limit of 3 and 3 waiting, the oldest goes and the
// new one enters, so a flood still ends on the latest value.
void kvl_iobase::batchevent(int keyA, int keyB, t_event e)
{
    {
        // Held for the queue only. The forwarding below runs without it, so that a slow broadcast
        // holds up neither the drain nor other input.
        const std::lock_guard<std::recursive_mutex> lock(queue_mutex);
        std::deque<t_event>& q = queues[keyA][keyB];
        const size_t n = q.size();
        if (n != 0 && m_log_level == flood_log_level)
            KVL_INFO(wxString(flooding_text) << n);
        if (int64_t(n) >= m_max_queue)
            q.pop_back();
        q.push_front(e);
    }
    // Loaded once: the server is replaced only after the input threads are
    // stopped. The text is built only while forwarding is on.
    kvl_osc* const osc = kvl_widget::osc.load();
    if (!osc || !osc->distributes_io_events())
        return;
    const wxString text = eventToString(keyA, keyB);
    if (!text.empty())
        osc->broadcast_io_event(get_name_of_handler(), text, e.value, e.kind);
}

size_t kvl_iobase::queued(int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(queue_mutex);
    const auto a = queues.find(keyA);
    if (a == queues.end())
        return 0;
    const auto b = a->second.find(keyB);
    return b == a->second.end() ? 0 : b->second.size();
}

void kvl_iobase::process_events()
{
    // A copy: a handler's step may end another handler, which then leaves
    // the list.
    const std::vector<kvl_iobase*> now = iohandlers;
    // Only the pointers are compared, so a handler that ended during this loop is skipped without
    // being touched.
    for (kvl_iobase* h : now)
        if (std::find(iohandlers.begin(), iohandlers.end(), h) != iohandlers.end())
            h->on_frame_end();
}

void kvl_iobase::on_frame_end()
{
    // The events come first, so that the scripts of this frame run on the values they have set.
    drain();
    run_scripts();
}

// Applies at most one event per pair in a call: three events waiting on one pair need three
// drains, so that a quick press and release are both seen by the widget instead of falling
// together.
void kvl_iobase::drain()
{
    // The oldest event of each pair is taken under the lock and applied
    // without it, so that input threads never wait on a widget or a script.
    // One pass under the lock takes the oldest event of up to a batch of
    // pairs: a lock per event would have the drain and a flooding input
    // thread hand the lock back and forth for every event. The walk goes on
    // from the pair last taken, so that an event queued during the drain for
    // a later pair is applied in this drain.
    struct taken {
        int32_t keyA, keyB;
        t_event e;
    };
    std::vector<taken> batch;
    batch.reserve(drain_batch);
    std::optional<std::pair<int32_t, int32_t>> last;
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    for (;;) {
        batch.clear();
        {
            const std::lock_guard<std::recursive_mutex> lock(queue_mutex);
            // Resumes behind the pair last taken: after (2, 5) the walk starts in row 2 at the
            // first keyB above 5, and a used-up row leads on to the beginning of the next. The
            // position only moves forward, so the loop ends even while input threads keep
            // queueing.
            auto a = last ? queues.lower_bound(last->first) : queues.begin();
            for (; a != queues.end() && batch.size() < drain_batch; ++a) {
                auto& inner = a->second;
                auto b = (last && a->first == last->first) ? inner.upper_bound(last->second) : inner.begin();
                for (; b != inner.end() && batch.size() < drain_batch; ++b) {
                    if (b->second.empty())
                        continue;
                    batch.push_back({a->first, b->first, b->second.back()});
                    b->second.pop_back();
                }
            }
        }
        if (batch.empty())
            return;
        last = std::make_pair(batch.back().keyA, batch.back().keyB);
        for (const taken& t : batch) {
            // The whole batch has already left the queues, so a failure here must not keep the
            // remaining events from being applied.
            try {
                apply_event(*resolver, t.keyA, t.keyB, t.e);
            } catch (const std::exception& ex) {
                report_failure(wxString::FromUTF8(ex.what()));
            } catch (...) {
                report_failure("unknown failure");
            }
        }
    }
}

// Applies the event at once on the calling thread, past the queue and its limit.
void kvl_iobase::onevent(int keyA, int keyB, const t_event& e)
{
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    apply_event(*resolver, keyA, keyB, e);
}

// The order matters: waiting learn windows first, then the stored last value, then the lines, then
// the facets. As the value is stored before the lines run, a script that asks for the pair's last
// value gets this event's.
void kvl_iobase::apply_event(kvl_widgetresolver& resolver, int keyA, int keyB, const t_event& e)
{
    if (!learn_windows.empty()) {
        // Taken out of the member before the windows are touched, so that one event ends the
        // learning, and a window that asks to learn meanwhile waits for the next event.
        const std::vector<int32_t> waiting = std::move(learn_windows);
        learn_windows.clear();
        for (const int32_t id : waiting) {
            // The windows are remembered by id, since one may have been closed by now; the search
            // then gives null, both casts fail and it is skipped.
            wxWindow* w = wxWindow::FindWindowById(id);
            if (auto* text = dynamic_cast<wxTextCtrl*>(w)) {
                text->Enable(true);
                text->SetValue(eventToString(keyA, keyB));
            } else if (auto* button = dynamic_cast<wxButton*>(w)) {
                button->SetLabel(_("Learn"));
            }
        }
    }

    event_trait* t = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
        // Entries are never removed, so the entry outlives the call; its
        // lines do not when a receiver reloads the table: the walk stops then.
        t = &table[keyA][keyB];
        t->keyA = keyA;
        t->keyB = keyB;
        t->lastevent = e;
        t->lastvalue = e.value;
    }

    // clear() raises the generation. Setting a value or running a script below may reload the
    // table, which empties t->lines and leaves `line` dangling, so the number is compared again
    // before the line or the next index is used.
    const uint64_t generation = m_generation;
    for (size_t i = 0; i < t->lines.size() && m_generation == generation; ++i) {
        const t_eventmap& line = t->lines[i];
        try {
            log_event(e, line);
            float trigger_value = no_value;
            apply_line(resolver, line, e, trigger_value);
            // Runs after the value was applied. trigger_value is still no_value when the receiver
            // was not found or went away while taking the value.
            if (m_generation == generation && line.has_on_trigger && line.context)
                call_on_trigger(line.context, trigger_value);
        } catch (const std::exception& ex) {
            // The receiver's name may only be read while the line exists; after a reload the
            // report carries the failure text alone.
            report_failure((m_generation == generation ? line.receiver : wxString()) + ": " +
                           wxString::FromUTF8(ex.what()));
        } catch (...) {
            report_failure((m_generation == generation ? line.receiver : wxString()) + ": unknown failure");
        }
    }

    // A copy, because eventhappened may register or unregister facets, which would disturb a walk
    // over the set itself.
    const std::vector<kvl_mapfacet*> facets(t->facets.begin(), t->facets.end());
    for (kvl_mapfacet* f : facets)
        f->eventhappened(e.value);
}

// Looks the receiver up by name for each event, so widgets may come and go between events; without
// one the line does nothing. `line` must not be read after a value has been set, since that can
// reload the table; the handle in `receiver` is a copy and stays usable.
void kvl_iobase::apply_line(kvl_widgetresolver& resolver, const t_eventmap& line, const t_event& e,
                            float& trigger_value)
{
    const kvl_wptr<kvl_widget> receiver = resolver.lookup(line.receiver);
    kvl_widget* w = receiver.get();
    if (!w)
        return;
    // The event's kind gives the direction: a delta of 0.1 becomes -0.1 for a decrement and stays
    // 0.1 for the other kinds.
    const double step = e.kind == t_event::kind_decrement ? -line.delta : line.delta;
    switch (line.type) {
    case line_set:
    case line_set_coarse:
        // Stopped before the value is set, so that a movement started by another line does not run
        // on over it.
        w->getValueGenerator()->stop_and_stay_at_currentvalue();
        w->setValue(e);
        break;
    // Acts once per press, on the way up: of the values 0.2, 0.7, 0.9 and 0.1 only 0.7 triggers,
    // as 0.9 finds the receiver already held and 0.1 releases it. Exactly 0.5 neither presses nor
    // releases.
    case line_rising_edge: {
        const bool pressed = take_pressed(w, e.value < 0.5f);
        if (!pressed && e.value > 0.5f) {
            // Noted as held before the value is set, so that the mark is there even if setValue
            // throws or leads to another event.
            pressed_set().push_back(receiver);
            w->setValue(0.0f);
        }
        break;
    }
    // Acts on the way down: of 0.2, 0.7, 0.9 and 0.1, the value 0.7 only marks the receiver as
    // held and 0.1 triggers. A low value without a press before it does nothing.
    case line_falling_edge: {
        const bool pressed = take_pressed(w, false);
        if (!pressed && e.value > 0.5f) {
            pressed_set().push_back(receiver);
        } else if (pressed && e.value < 0.5f) {
            take_pressed(w, true);
            w->setValue(0.0f);
        }
        break;
    }
    default:
        // The generator starts from the widget's present value, so the value read for the trigger
        // below is the one at this moment, not necessarily the one the line is heading for.
        w->getValueGenerator()->charge(double(kvl_widget::millis.load()), w->getValue(), e.value, line.time, step,
                                       ::behaviour(line.type));
        break;
    }
    // The receiver may have gone while it took the value.
    if (kvl_widget* after = receiver.get())
        trigger_value = after->getValue();
}

// True for a pair that has no lines too: a past event or a registered facet is enough to make an
// entry.
bool kvl_iobase::have_entry(int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    const auto a = table.find(keyA);
    return a != table.end() && a->second.count(keyB) != 0;
}

// True when one of the pair's lines is of type line_set_coarse. A negative answer is kept as well,
// so the cache must be dropped whenever the lines change, which clear() does.
bool kvl_iobase::is_double_precision(int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    const int64_t key = double_precision_key(keyA, keyB);
    if (const auto c = double_precision_cache.find(key); c != double_precision_cache.end())
        return c->second;
    bool coarse = false;
    if (const auto a = table.find(keyA); a != table.end())
        if (const auto b = a->second.find(keyB); b != a->second.end())
            coarse = std::any_of(b->second.lines.begin(), b->second.lines.end(),
                                 [](const t_eventmap& l) { return l.type == line_set_coarse; });
    double_precision_cache[key] = coarse;
    return coarse;
}

// Makes the entry when the pair has none, so a facet can watch a pair without lines. The set holds
// plain pointers that apply_event calls, so a facet must be unregistered before it is destroyed.
void kvl_iobase::registerfacet(kvl_mapfacet* facet, int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    event_trait& t = table[keyA][keyB];
    t.keyA = keyA;
    t.keyB = keyB;
    t.facets.insert(facet);
}

void kvl_iobase::unregisterfacet(kvl_mapfacet* facet, int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    const auto a = table.find(keyA);
    if (a == table.end())
        return;
    const auto b = a->second.find(keyB);
    // The entry stays even when nothing is left in it, because apply_event may be holding a
    // pointer to it.
    if (b != a->second.end())
        b->second.facets.erase(facet);
}

// Returns a copy, so that the caller can walk the lines without the lock and across a reload.
std::vector<t_eventmap> kvl_iobase::lines_of(int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    const auto a = table.find(keyA);
    if (a == table.end())
        return {};
    const auto b = a->second.find(keyB);
    return b == a->second.end() ? std::vector<t_eventmap>() : b->second.lines;
}

// On false `keys` is left as it was.
bool kvl_iobase::getReceiverKeys(const wxString& receiver, wxPoint& keys)
{
    const auto it = receiver_index.find(receiver);
    if (it == receiver_index.end())
        return false;
    keys = wxPoint(it->second.keyA, it->second.keyB);
    return true;
}

void kvl_iobase::send_value_to_io_through_receiver_string(const wxString& receiver, float value)
{
    wxPoint keys;
    if (getReceiverKeys(receiver, keys))
        send_event(keys.x, keys.y, value);
}

// Empties the entries instead of erasing them: registered facets and last values survive a reload,
// and a pointer held by apply_event stays valid. js_clear gets each line before the line is
// destroyed.
void kvl_iobase::clear()
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    ++m_generation;
    for (auto& [a, row] : table)
        for (auto& [b, t] : row) {
            for (t_eventmap& line : t.lines)
                js_clear(&line);
            t.lines.clear();
            t.texcarriers.clear();
        }
    // These three are worked out from the lines and would go on giving the old table's answers.
    receiver_index.clear();
    double_precision_cache.clear();
    mark_cache.clear();
}

namespace {

int int_attribute(const TiXmlElement& e, const char* name, int def)
{
    int v = def;
    e.QueryIntAttribute(name, &v);
    return v;
}

// A missing attribute, one that is no number and one that is infinite or nan all give 0, so that a
// line's delta and time are finite.
double number_attribute(const TiXmlElement& e, const char* name)
{
    double v = 0;
    if (e.QueryDoubleAttribute(name, &v) != TIXML_SUCCESS || !std::isfinite(v))
        return 0;
    return v;
}

wxString receiver_attribute(const TiXmlElement& e)
{
    const char* r = e.Attribute("receiver");
    return r ? wxString::FromUTF8(r) : wxString();
}

} // namespace

// Holds the lock from the emptying to the last line, so that another thread that takes it does not
// see half a table. clear() locks the same mutex again, which works because it is recursive.
void kvl_iobase::loadhash()
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    clear();
    // getMap returns a value; bound to a const reference it lives to the end of the function,
    // which the element pointers of the loop need.
    const TiXmlElement& map = getMap();
    for (const TiXmlElement* l = map.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline")) {
        t_eventmap line;
        // A line without keys is not dropped: it goes under the pair (no_key, no_key).
        line.keyA = int_attribute(*l, "keyA", no_key);
        line.keyB = int_attribute(*l, "keyB", no_key);
        line.type = int_attribute(*l, "type", line_set);
        if (line.type != line_set && line.type != 2 && line.type != line_set_coarse) {
            line.delta = number_attribute(*l, "delta");
            line.time = number_attribute(*l, "time");
        }
        line.receiver = receiver_attribute(*l);
        if (const char* script = l->Attribute("script"))
            line.script = xmlentry2script(script);
        event_trait& t = table[line.keyA][line.keyB];
        t.keyA = line.keyA;
        t.keyB = line.keyB;
        // Taken before the move below, which may leave the line's receiver empty.
        const wxString index_key = line.receiver.Lower();
        t.lines.push_back(std::move(line));
        if (!t.lines.back().script.empty())
            js_update(&t.lines.back());
        // A receiver named by several lines is indexed by the last of them, so a value sent back
        // through its name goes to that line's keys only.
        receiver_index[index_key] = t;
    }
}

// Replaces the table by the lines of new_table, which must stay alive until they are copied.
// Windows waiting to learn are forgotten, since the lines they were opened for may be gone.
void kvl_iobase::reload(TiXmlElement& new_table)
{
    learn_windows.clear();
    std::vector<const TiXmlElement*> lines;
    for (const TiXmlElement* l = new_table.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline"))
        lines.push_back(l);
    // Only the lines change: the table element keeps its name and attributes.
    // Of equal lines (same keys, same receiver text, case counting) the last
    // stays at its own place. Walked from the end, so that an imported table
    // of many lines costs no more than sorting them.
    std::vector<bool> keep(lines.size(), false);
    std::set<std::tuple<int, int, wxString>> seen;
    for (size_t i = lines.size(); i-- > 0;) {
        const TiXmlElement& l = *lines[i];
        // emplace fails for keys and receiver already seen. As the walk runs backwards, the later
        // line wins: of A, B, A the first is dropped and B, A are stored in that order.
        // Differences in type, delta or script do not make two lines distinct.
        keep[i] = seen.emplace(int_attribute(l, "keyA", no_key), int_attribute(l, "keyB", no_key),
                               receiver_attribute(l))
                      .second;
    }
    TiXmlElement copy("copycontainer");
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i])
            copy.InsertEndChild(*lines[i]);
    setMap(copy);
    loadhash();
}

// For a handler named "x" with currentconfig 2 this is "/xmappings/config2/"; the number chooses
// between several stored tables and is 0 when none is set.
wxString kvl_iobase::getPath()
{
    const wxString section = "/" + m_mappings_name + "/";
    int64_t n = 0;
    {
        kvl_singleton_ref<kvl_config> conf;
        n = conf->getLong(section.utf8_string(), "currentconfig", 0);
    }
    return section + "config" + wxString::Format("%lld", static_cast<long long>(n)) + "/";
}

TiXmlElement kvl_iobase::getMap()
{
    const wxString path = getPath();
    kvl_singleton_ref<kvl_config> conf;
    return conf->getXMLElement(path);
}

// Changes only the stored XML. The table in use stays as it is until loadhash is called.
void kvl_iobase::setMap(const TiXmlElement& element)
{
    const wxString path = getPath();
    kvl_singleton_ref<kvl_config> conf;
    conf->setChildrenToChildrenFrom(path, element);
}

// Writes the table as the configuration holds it, not the entries in memory.
bool kvl_iobase::saveToFile(wxFileName file)
{
    TiXmlDocument doc;
    // The texts are UTF-8 whatever the locale, and the file says so.
    doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    doc.InsertEndChild(getMap());
    return write_whole_xml_file(file, doc);
}

namespace {

// FromUTF8 gives an empty string for bytes it cannot read, so an empty text has to be accepted
// before that test.
bool is_utf8(const char* text)
{
    return !text || !*text || !wxString::FromUTF8(text).empty();
}

std::string latin1_to_utf8(const char* text)
{
    return wxString::From8BitData(text).utf8_string();
}

// Makes every name, attribute and text below the node UTF-8, reading what is
// not as Latin-1 (which any bytes are); whether anything had to be read so.
bool make_utf8(TiXmlNode& node)
{
    bool changed = false;
    if (!is_utf8(node.Value())) {
        node.SetValue(latin1_to_utf8(node.Value()));
        changed = true;
    }
    if (TiXmlElement* e = node.ToElement())
        for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            if (!is_utf8(a->Name())) {
                a->SetName(latin1_to_utf8(a->Name()));
                changed = true;
            }
            if (!is_utf8(a->Value())) {
                a->SetValue(latin1_to_utf8(a->Value()));
                changed = true;
            }
        }
    // The call stands before the ||, so that the remaining children are converted even when
    // something has already changed.
    for (TiXmlNode* c = node.FirstChild(); c; c = c->NextSibling())
        changed = make_utf8(*c) || changed;
    return changed;
}

} // namespace

// A file that cannot be read or parsed returns before the first setMap, so the present table stays
// in use.
bool kvl_iobase::openFromFile(wxFileName file)
{
    try {
        TiXmlDocument doc;
        wxString why;
        std::string text, reason;
        const TiXmlElement* first = nullptr;
        bool latin1 = false;
        if (kvl_read_whole_file(file.GetFullPath().utf8_string(), text, reason, kvl_xml_document_max_bytes)) {
            // Bytes that are not UTF-8 would break the parse of a file that
            // says it is; read as Latin-1 they are the characters they were.
            if (!text.empty() && wxString::FromUTF8(text.data(), text.size()).empty()) {
                text = wxString::From8BitData(text.data(), text.size()).utf8_string();
                latin1 = true;
            }
            if (kvl_parse_xml_document(text, doc, nullptr, why))
                first = doc.RootElement();
        }
        if (!first) {
            KVL_ERROR(open_failed_text);
            return false;
        }
        // A copy, because make_utf8 rewrites it in place and `first` is const.
        TiXmlElement table(*first);
        // A character reference in a file without declaration may still
        // leave a byte that is no UTF-8.
        if (make_utf8(table) || latin1)
            KVL_ERROR(file_not_utf8_text);
        setMap(table);
        // Read back from the configuration, so that reload works on the lines as stored there,
        // removes equal ones and rebuilds the table.
        TiXmlElement imported = getMap();
        reload(imported);
        return true;
    } catch (const std::exception&) {
        KVL_ERROR(open_failed_text);
        return false;
    }
}

void kvl_iobase::simulate_event(const wxString& commands)
{
    // Only an empty text is nothing: blanks alone are an event without words.
    if (commands.IsEmpty())
        return;
    // Empty pieces are kept, so a doubled comma between two events gives a third, empty one, for
    // which simulate_one reports missing arguments.
    wxStringTokenizer pieces(commands, ",", wxTOKEN_RET_EMPTY_ALL);
    while (pieces.HasMoreTokens())
        simulate_one(pieces.GetNextToken().Strip(wxString::both));
}

// Packs a script for an XML attribute: UTF-8 bytes, compressed with LZF, then base64, as the
// compressed bytes are not text. xmlentry2script goes the same way back.
wxString kvl_iobase::script2xmlentry(const wxString& script)
{
    // UTF-8 whatever the locale, so that no script is emptied by a C locale.
    const wxScopedCharBuffer bytes = script.utf8_str();
    const size_t n = bytes.length();
    if (n == 0)
        return wxString();
    // Room for data that does not shrink: a script of 100 bytes gets 216. lzf_compress returns 0
    // if the result does not fit.
    std::string packed(n * 2 + 16, '\0');
    const unsigned int m = lzf_compress(bytes.data(), unsigned(n), packed.data(), unsigned(packed.size()));
    if (m == 0)
        return wxString();
    return kvl_base64::Encode(packed.data(), m);
}

wxString kvl_iobase::xmlentry2script(const char* entry)
{
    if (!entry || !*entry)
        return wxString();
    std::string packed;
    if (!kvl_base64::DecodeBytes(entry, std::strlen(entry), packed) || packed.empty())
        return wxString();
    // The entry does not tell the unpacked size, so the buffer is guessed and doubled: 10 packed
    // bytes start with 64, then 128, then 256, up to max_script_bytes.
    size_t size = std::min(max_script_bytes, std::max<size_t>(packed.size() * 4, 64));
    for (;;) {
        std::string out(size, '\0');
        // lzf_decompress returns 0 on failure and gives the reason in errno. E2BIG asks for a
        // larger buffer; another reason means damaged data, and the script is then empty.
        errno = 0;
        const unsigned int got = lzf_decompress(packed.data(), unsigned(packed.size()), out.data(), unsigned(size));
        if (got != 0) {
            // The returned length: an output that fills the buffer has no end mark.
            out.resize(got);
            const wxString text = wxString::FromUTF8(out.data(), out.size());
            if (text.empty()) {
                // Not UTF-8 (an older table): kept byte by byte, never emptied.
                KVL_ERROR(script_not_utf8_text);
                return wxString::From8BitData(out.data(), out.size());
            }
            return text;
        }
        if (errno != E2BIG)
            return wxString();
        if (size >= max_script_bytes) {
            KVL_ERROR(script_too_large_text);
            return wxString();
        }
        size = std::min(max_script_bytes, size * 2);
    }
}

// Stores the table without the pair's lines and rebuilds all lines from it. The pair's entry
// remains, with its facets and last value, so have_entry still answers true.
void kvl_iobase::erase_events(int keyA, int keyB)
{
    TiXmlElement copy("copycontainer");
    const TiXmlElement map = getMap();
    for (const TiXmlElement* l = map.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline"))
        if (int_attribute(*l, "keyA", no_key) != keyA || int_attribute(*l, "keyB", no_key) != keyB)
            copy.InsertEndChild(*l);
    setMap(copy);
    loadhash();
}

wxArrayString kvl_iobase::get_maps()
{
    wxArrayString names;
    // Keeps wxWidgets from showing messages of its own while the folder is searched.
    const wxLogNull quiet;
    const wxString folder = getResourceFilePath("./skin/") + "io/" + name + "/";
    if (!wxDirExists(folder))
        return names;
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files, "*.xml", wxDIR_FILES);
    for (const wxString& f : files) {
        const wxString n = wxFileName(f).GetName();
        if (names.Index(n) == wxNOT_FOUND)
            names.Add(n);
    }
    return names;
}

void kvl_iobase::loadhash_all_iobase_instances()
{
    for (kvl_iobase* h : iohandlers)
        h->loadhash();
}

// Queues the last event of the pairs with set lines again. Edge lines and generator lines are left
// out, since repeating their event would trigger or step them once more.
void kvl_iobase::resync_to_lastval()
{
    std::vector<std::pair<std::pair<int32_t, int32_t>, t_event>> again;
    {
        const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
        for (const auto& [a, row] : table)
            for (const auto& [b, t] : row)
                for (const t_eventmap& l : t.lines)
                    if (l.type == line_set || l.type == line_set_coarse)
                        again.push_back({{a, b}, t.lastevent});
    }
    // Queued only after cache_mutex is released, because batchevent takes queue_mutex and may
    // broadcast.
    for (const auto& [keys, e] : again)
        batchevent(keys.first, keys.second, e);
}

bool kvl_iobase::should_mark_event(kvl_mapfacet*, int keyA, int keyB)
{
    const std::lock_guard<std::recursive_mutex> lock(cache_mutex);
    if (const auto a = mark_cache.find(keyA); a != mark_cache.end())
        if (const auto b = a->second.find(keyB); b != a->second.end())
            return b->second;
    bool mark = false;
    if (const auto a = table.find(keyA); a != table.end())
        if (const auto b = a->second.find(keyB); b != a->second.end())
            mark = !b->second.lines.empty();
    // A pair without lines is marked too when the pair just below it has a coarse line: with such
    // a line on keyB 32, keyB 33 is marked as well. is_double_precision takes cache_mutex again,
    // which the recursive mutex allows.
    if (!mark)
        mark = is_double_precision(keyA, keyB - 1);
    mark_cache[keyA][keyB] = mark;
    return mark;
}

// Collects the list anew on each call from the receivers that exist now. A receiver's name decides
// which preview service is asked, and lines without a texture add nothing.
std::vector<t_texturehandle> kvl_iobase::getTexCarriers(kvl_mapfacet*, int keyA, int keyB)
{
    const auto a = table.find(keyA);
    if (a == table.end())
        return {};
    const auto b = a->second.find(keyB);
    if (b == a->second.end())
        return {};
    event_trait& t = b->second;
    t.texcarriers.clear();
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    for (const t_eventmap& line : t.lines) {
        const kvl_wptr<kvl_widget> w = resolver->lookup(line.receiver);
        if (!w.get())
            continue;
        uint32_t texture = 0;
        if (line.receiver.Contains("preload") && services.clip_preview_texture)
            texture = services.clip_preview_texture(*w);
        // The limits on delta keep its conversion to int defined. A patch preview replaces a clip
        // preview found above, so a line adds one texture at most.
        if (line.receiver.Contains("set") && services.set_patch_preview_texture && std::isfinite(line.delta) &&
            std::fabs(line.delta) < 1e9)
            if (const uint32_t patch = services.set_patch_preview_texture(*w, int(line.delta)))
                texture = patch;
        if (texture != 0)
            t.texcarriers.push_back(t_texturehandle{texture, 0, 0});
    }
    return t.texcarriers;
}

namespace {

// A double that is a key: finite and within the integer range, truncated.
std::optional<int> key_of(double v)
{
    // Checked before the conversion, because converting a double outside the int range is
    // undefined. 3.9 becomes 3 and -0.5 becomes 0, while nan and 2147483648 give no key.
    if (!std::isfinite(v) || v <= -2147483648.0 || v >= 2147483648.0)
        return std::nullopt;
    return int(std::trunc(v));
}

} // namespace

// Answers 0 whenever there is no value: no handler, a number that is no key, an unknown pair or a
// stored no_value. A caller cannot tell these from a real 0.
double kvl_iobase::baselookup(kvl_iobase* handler, double a, double b)
{
    const std::optional<int> ka = key_of(a);
    const std::optional<int> kb = key_of(b);
    if (!handler || !ka || !kb || !handler->have_entry(*ka, *kb))
        return 0;
    const float v = handler->get_last_value(*ka, *kb);
    if (std::fabs(double(v) - double(no_value)) < 1.1920929e-07)
        return 0;
    return v;
}

double kvl_iobase::Midi(double a, double b)
{
    return baselookup(kvl_widget::io_mid, a, b);
}

double kvl_iobase::Keyboard(double a, double b)
{
    return baselookup(kvl_widget::io_key, a, b);
}

// Channels are kept under keyA 0 with the channel as keyB, the same pair that send2DMX sends to.
double kvl_iobase::DMX(double channel)
{
    return baselookup(kvl_widget::io_dmx, 0, channel);
}

double kvl_iobase::Wii(double, double)
{
    return 0;
}

// A missing handler or a number that is no key sends nothing and is not reported.
void kvl_iobase::base_send(kvl_iobase* handler, double a, double b, float value)
{
    const std::optional<int> ka = key_of(a);
    const std::optional<int> kb = key_of(b);
    if (handler && ka && kb)
        handler->send_event(*ka, *kb, value);
}

bool kvl_iobase::send2DMX(double channel, double value)
{
    // Read once, so that the check and the send use the same handler. The true below says that
    // there is a handler, not that the value went out.
    kvl_iodmx* const dmx = kvl_widget::io_dmx;
    if (!dmx)
        return false;
    base_send(dmx, 0, channel, float(value));
    return true;
}

// The third number is ignored; as in send2DMX, the result only tells whether there is a handler.
bool kvl_iobase::send2Midi(double a, double b, double, double value)
{
    if (!kvl_widget::io_mid)
        return false;
    base_send(kvl_widget::io_mid, a, b, float(value));
    return true;
}
