/*
 * Keeps an ordered list of patches and steps through it, loading patches into tracks or pressing
 * their buttons on request from its own buttons, its indexed receivers and OSC messages.
 * Inserting, moving and deleting end in updatePatchPositions, which renumbers the patches and
 * reports the show as changed; dropInPatch relies on those numbers. The transport shares
 * current_index and last_activated, and createPatch takes its defaults from last_activated or,
 * without one, from remembered values. An entry's owner may be a different set, so deletion goes
 * by owning_set.
 */
#include "documents/kvl_set.h"

#include <algorithm>
#include <cmath>

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "documents/kvl_patch.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {
// Shift as the toolkit's key code, read through its key state.
constexpr int shift_key_code = 306;
} // namespace

kvl_set::kvl_set()
    : kvl_ioreceiver_widget_indexed(own_settle_ms),
      kvl_filesaveable("set", "*.kvt", wxGetTranslation("Select a Set File"))
{
    set_box(BBOX(0, 0, 1, 1));
    setStatic("/kvl/set");
    const kvl_wptr<kvl_widget> self(this);
    set_callback(self, id_load_number);
    set_tooltip("set - drag from layermanager to create snapshots");
    scrollbar.setValue(1.0f);

    struct receiver_row {
        const char* name;
        kvl_ioreceiver_widget_indexed* receiver;
        int id;
    };
    // The names are what resolve_set looks up for an address below the set, and the ids are what
    // callback switches on. A new receiver needs both, and a case there.
    const receiver_row receivers[] = {
        {"play_patch_indexed", &play_patch_indexed, id_play_indexed},
        {"stop_patch_indexed", &stop_patch_indexed, id_stop_indexed},
        {"pause_patch_indexed", &pause_patch_indexed, id_pause_indexed},
        {"active_patch_indexed", &active_patch_indexed, id_select_indexed},
        {"active_patch_action_indexed", &active_patch_action_indexed, id_action_indexed},
    };
    for (const receiver_row& r : receivers) {
        addChild(r.name, *r.receiver);
        r.receiver->set_callback(self, r.id);
    }

    struct button_row {
        const char* name;
        kvl_button* button;
        int id;
    };
    const button_row rows[] = {
        {"first", &first_button, id_first},
        {"play", &play_button, id_play},
        {"prev", &prev_button, id_prev},
        {"next", &next_button, id_next},
    };
    for (const button_row& r : rows) {
        buttons.emplace_back(r.button);
        addChild(r.name, *r.button);
        r.button->set_callback(self, r.id);
    }
    play_button.setAlwaysArrow(1);

    kvl_singleton_ref<kvl_config> cfg;
    // These values supply the defaults of new patches until createPatch finds a last_activated
    // patch, whose settings then replace them.
    last_name = cfg->getString(config_section, "last_name", "");
    last_fademode = cfg->getString(config_section, "last_fademode", "");
    last_fade_in_time = int(cfg->getLong(config_section, "last_fade_in_time", 0));
    last_keep_running = cfg->getBool(config_section, "last_keep_running", false);
}

kvl_set::~kvl_set()
{
    {
        kvl_singleton_ref<kvl_config> cfg;
        // An empty name or fade mode is not written, so the stored value stays. Fade time and
        // keep-running go only along with a fade mode, as createPatch applies the three together.
        if (!last_name.empty())
            cfg->setString(config_section, "last_name", last_name);
        if (!last_fademode.empty()) {
            cfg->setString(config_section, "last_fademode", last_fademode);
            cfg->setLong(config_section, "last_fade_in_time", last_fade_in_time);
            cfg->setBool(config_section, "last_keep_running", last_keep_running);
        }
        cfg->setDouble(config_section, "width", double(box.x2 - box.x1));
    }
    if (st == this)
        st = nullptr;
    // Going away with the show is no change of it.
    delete_all_patches();
}

// ------------------------------------------------------------- the list

kvl_wptr<kvl_patch> kvl_set::getPatch(int index) const
{
    // Callers may pass an unchecked number, a current_index of -1 included, and test the handle
    // instead.
    if (index < 0 || index >= count())
        return {};
    return patches[size_t(index)];
}

int kvl_set::indexOf(const kvl_patch* p) const
{
    if (!p)
        return -1;
    // Entries whose patch is gone hold null and cannot match, since a null p was turned away
    // above.
    for (size_t i = 0; i < patches.size(); ++i)
        if (patches[i].get() == p)
            return int(i);
    return -1;
}

void kvl_set::mark_changed()
{
    if (show_saved_hook)
        show_saved_hook(false);
}

void kvl_set::updatePatchPositions()
{
    // Has to follow each insertion, removal or move. An empty entry gets no number but still
    // counts: with entry 1 gone, the others are 0 and 2.
    for (size_t i = 0; i < patches.size(); ++i)
        if (patches[i])
            patches[i]->setPositionInSet(unsigned(i));
    mark_changed();
}

void kvl_set::appendPatch(kvl_patch* p)
{
    // The set becomes the owner and will delete the patch. Its position stays unset and no change
    // is reported until updatePatchPositions runs.
    p->owning_set = this;
    patches.push_back(kvl_wptr<kvl_patch>(p));
}

void kvl_set::deletePatch(kvl_wptr<kvl_patch> p)
{
    // An empty handle gives -1, so p is followed only when it is in the list. A patch owned
    // elsewhere just leaves the list.
    const int i = indexOf(p.get());
    if (i >= 0) {
        if (mr && p->owning_set == this)
            mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(p.get()));
        patches.erase(patches.begin() + i);
    }
    updatePatchPositions();
}

void kvl_set::delete_all_patches()
{
    while (!patches.empty()) {
        // The entry leaves the list before its patch is deleted, so the list never holds a patch
        // under destruction. No change is reported here; clearPatches adds that.
        kvl_patch* p = patches.back().get();
        patches.pop_back();
        if (p && p->owning_set == this) // an entry whose patch is gone already is empty
            delete p;
    }
}

void kvl_set::clearPatches()
{
    delete_all_patches();
    updatePatchPositions();
}

void kvl_set::dropInPatch(kvl_wptr<kvl_patch> dragged, kvl_wptr<kvl_patch> target)
{
    if (!dragged || !target)
        return;
    // Read before the erase, so this is the target's old place. In A B C D, dragging A onto C
    // gives B C A D, behind the target; dragging D onto B gives A D B C, in front of it.
    const int to = target->getPositionInSet();
    const int from = dragged->getPositionInSet();
    if (from != kvl_patch::unset_position) {
        // The stored position, as long as it still names this patch.
        const int at = from >= 0 && from < count() && patches[size_t(from)].get() == dragged.get()
                           ? from
                           : indexOf(dragged.get());
        if (at >= 0)
            patches.erase(patches.begin() + at);
    }
    // The erase may have shortened the list. Dragging A onto D in A B C D leaves three entries and
    // a place of 3, still valid as the end; the clamp catches numbers beyond that.
    const int place = std::clamp(to, 0, count());
    patches.insert(patches.begin() + place, dragged);
    updatePatchPositions();
}

void kvl_set::setLastActivatedPatch(kvl_wptr<kvl_patch> patch)
{
    // A patch outside this list becomes last_activated but leaves current_index alone. An empty
    // handle clears last_activated.
    const int i = indexOf(patch.get());
    if (i >= 0)
        current_index = i;
    last_activated = patch;
}

wxString kvl_set::checkPatchIOLoadIndex(kvl_wptr<kvl_patch> p, int index) const
{
    wxString text;
    if (index <= 0)
        return text;
    // p itself is skipped, so keeping its own index is no clash. Each clash adds a line; an empty
    // text means there is none.
    for (const kvl_wptr<kvl_patch>& other : patches)
        if (other && other.get() != p.get() && other->getIOLoadIndex() == index)
            text += "  " + wxGetTranslation("Patch ") + "\"" + other->getName() + "\" " +
                    wxGetTranslation("has same IO load index") + "\n";
    return text;
}

// The comparison is exact: 3 finds index 3, 3.5 finds nothing. Among patches with the same index
// the first in the list wins.
kvl_wptr<kvl_patch> kvl_set::findByIOLoadIndex(float value) const
{
    // An index of 0 is none: a channel at rest must not play an unindexed patch.
    for (const kvl_wptr<kvl_patch>& p : patches)
        if (p && p->getIOLoadIndex() > 0 && float(p->getIOLoadIndex()) == value)
            return p;
    return {};
}

// ------------------------------------------------------------- making patches

int kvl_set::patch_count_for_keys(bool shift, bool ctrl)
{
    // No key gives 1, Shift 2, Ctrl 0 and both 3. The number reaches makePatch as its mode.
    if (ctrl)
        return shift ? 3 : 0;
    return shift ? 2 : 1;
}

kvl_wptr<kvl_patch> kvl_set::createPatch()
{
    return createPatch(
        patch_count_for_keys(wxGetKeyState(wxKeyCode(shift_key_code)), wxGetKeyState(WXK_CONTROL)));
}

kvl_wptr<kvl_patch> kvl_set::createPatch(int mode)
{
    // Until it is put into the list the patch belongs to this call alone, so each way out without
    // a patch has to go through drop.
    kvl_wptr<kvl_patch> patch(new kvl_patch());
    patch->owning_set = this;
    // Drops the new patch when a question is cancelled.
    auto drop = [&] {
        kvl_patch* p = patch.get();
        patch.release();
        delete p;
        return kvl_wptr<kvl_patch>();
    };

    // The copies in the last_ members outlive the patch they came from, and the destructor saves
    // them.
    if (last_activated) {
        last_name = last_activated->getName();
        last_fademode = last_activated->fade_mode_text();
        last_fade_in_time = last_activated->fade_time_ms();
        last_keep_running = last_activated->keep_running_value() > 0.5f;
    }
    if (!last_name.empty())
        patch->setName(last_name);
    if (!last_fademode.empty()) {
        patch->fade_mode_combo.setSelection(last_fademode);
        patch->fade_in_time.setIntValue(last_fade_in_time);
        patch->keep_running.setValue(last_keep_running ? 1.0f : 0.0f);
    }
    if (tr)
        tr->makePatch(patch.get(), mode);

    if (last_activated) {
        std::optional<t_replace_answer> answer;
        // Frames, input and show loads go on during the question: the set
        // may be gone or hold other patches when it is answered.
        const kvl_wptr<kvl_widget> self(this);
        const int offered_count = count();
        // An empty answer is a cancel and drops the patch. An answer without replace goes on to
        // the name question below.
        if (ask_replace)
            answer = ask_replace(offered_count, current_index);
        else
            answer = t_replace_answer{};
        // self empties when the set is destroyed during the question. No member may be touched
        // from here on, and the patch must lose its pointer to the dead set before it is deleted.
        if (!self) {
            patch->owning_set = nullptr;
            return drop();
        }
        if (!answer)
            return drop();
        // A number chosen among patches that are no longer the ones offered
        // names none of them.
        if (answer->replace && count() != offered_count)
            return drop();
        if (answer->replace) {
            const kvl_wptr<kvl_patch> old = getPatch(answer->number);
            if (!old)
                return drop();
            // old has to be alive and still listed here: its content is copied, then its position
            // tells dropInPatch where to insert. Replacing 2 in a list of 4 puts the new patch at
            // 2 and old at 3; erasing 3 brings the list back to 4.
            patch->copy_over_without_snapshot(old);
            dropInPatch(patch, old);
            if (mr && old->owning_set == this)
                mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(old.get()));
            const int at = indexOf(old.get());
            if (at >= 0)
                patches.erase(patches.begin() + at);
            last_activated = patch;
            updatePatchPositions();
            return patch;
        }
    }

    // With no remembered name the present count is offered, so a list of three offers "3".
    const wxString offered =
        last_name.empty() ? wxString::Format("%lu", (unsigned long)patches.size()) : last_name;
    wxString name = offered;
    if (ask_name) {
        const std::optional<wxString> typed =
            ask_name(wxGetTranslation("New Patch Name"), wxGetTranslation("Enter Patch Name"), offered);
        name = typed ? *typed : wxString();
    }
    // A cancelled question and an emptied text both arrive here as an empty name.
    if (name.empty())
        return drop();
    // Remembered only when typed differently: the offered number itself
    // would otherwise come back as "#0" for every later patch.
    if (name != offered)
        last_name = name;
    kvl_patch::check_suggested_patchname(name);
    patch->setName(name);
    patches.push_back(patch);
    updatePatchPositions();
    return patch;
}

// ------------------------------------------------------------- transport

void kvl_set::load_into_active_track(kvl_wptr<kvl_patch> p)
{
    if (!p)
        return;
    if (tr)
        tr->loadPatch(p.get(), tr->getActiveTrack());
    autoscroll_flag = true;
}

void kvl_set::gofirst_func()
{
    // -1 makes the next play_func step to patch 0. last_activated is set directly because
    // setLastActivatedPatch would put current_index at 0, and Play would then start with patch 1.
    current_index = -1;
    last_activated = getPatch(0);
    for (const kvl_wptr<kvl_patch>& p : patches)
        if (p)
            p->preload_media();
}

void kvl_set::play_func()
{
    // Steps first, then plays: from 1 it plays 2. On the last patch the min holds the index, so
    // that patch is played again. An empty list gives -1, and getPatch then returns nothing.
    current_index = current_index == unset_index ? 0 : current_index + 1;
    current_index = std::min(current_index, count() - 1);
    const kvl_wptr<kvl_patch> p = getPatch(current_index);
    if (!p)
        return;
    setLastActivatedPatch(p);
    // Without keep-running the patch goes to the next track, from the last one back to track 0.
    // This has to come before the load, which reads the active track. The count test also keeps
    // the modulo from dividing by zero.
    if (tr && p->keep_running_value() <= 0.5f && tr->getMaxTrackCount() > 0)
        tr->setActiveTrack((tr->getActiveTrackIndex() + 1) % tr->getMaxTrackCount());
    load_into_active_track(p);
}

void kvl_set::goprev_func()
{
    // Only the selection moves; nothing is loaded. On the first patch it stays there.
    current_index = current_index <= 0 ? 0 : current_index - 1;
    if (const kvl_wptr<kvl_patch> p = getPatch(current_index))
        setLastActivatedPatch(p);
}

void kvl_set::gonext_func()
{
    current_index = current_index == unset_index ? 0 : current_index + 1;
    current_index = std::min(current_index, count() - 1);
    if (const kvl_wptr<kvl_patch> p = getPatch(current_index))
        setLastActivatedPatch(p);
}

// ------------------------------------------------------------- input

void kvl_set::callback(KVL_CALLBACK cb)
{
    const int id = cb.id_number();
    const int kind = cb.kind_number();
    const float value = cb.value;
    if (kind == kvl_zs::release) {
        switch (id) {
        case id_first:
            gofirst_func();
            break;
        case id_play:
            play_func();
            break;
        case id_prev:
            goprev_func();
            break;
        case id_next:
            gonext_func();
            break;
        default:
            break;
        }
        return;
    }
    // NaN and infinity stop here, as converting them to int below would be undefined.
    if (kind != kvl_cb::value_changed || !std::isfinite(value))
        return;
    switch (id) {
    case id_load_number:
        // Counts from 0 and truncates: 2.7 loads patch 2, while 3 in a list of three is ignored.
        if (value >= 0 && value < float(count())) {
            if (tr)
                tr->loadPatch(getPatch(int(value)).get(), tr->getActiveTrack());
            autoscroll_flag = true;
        }
        break;
    case id_play_indexed:
        if (const kvl_wptr<kvl_patch> p = findByIOLoadIndex(value))
            p->press_playbutton();
        break;
    case id_stop_indexed:
        if (const kvl_wptr<kvl_patch> p = findByIOLoadIndex(value))
            p->press_stopbutton();
        break;
    case id_pause_indexed:
        if (const kvl_wptr<kvl_patch> p = findByIOLoadIndex(value))
            p->press_pausebutton();
        break;
    case id_select_indexed:
        // The bounds keep the conversion to int defined. The number is only stored, so the
        // selection has to arrive before the action that uses it.
        if (value > -2147483648.0f && value < 2147483648.0f)
            io_select_index = int(value);
        break;
    case id_action_indexed:
        // A selection of 0 or below finds no patch, and a value matching none of the three codes
        // does nothing.
        if (const kvl_wptr<kvl_patch> p = findByIOLoadIndex(float(io_select_index))) {
            if (value == float(action_stop))
                p->press_stopbutton();
            else if (value == float(action_play))
                p->press_playbutton();
            else if (value == float(action_pause))
                p->press_pausebutton();
        }
        break;
    default:
        break;
    }
}

bool kvl_set::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    // With an idstring the first argument is stepped over and the command is the one after it.
    auto it = m.ArgumentsBegin();
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    if (it == m.ArgumentsEnd())
        return kvl_widget::osccallback(m, idstring);
    if (it->IsString()) {
        const wxString command = wxString::FromUTF8(it->AsStringUnchecked());
        if (command.CmpNoCase("clear") == 0) {
            clearPatches();
            return true;
        }
        if (command.CmpNoCase("play") == 0) {
            auto name_arg = it;
            ++name_arg;
            if (name_arg != m.ArgumentsEnd() && name_arg->IsString()) {
                const wxString name = wxString::FromUTF8(name_arg->AsStringUnchecked());
                // The name must match in case, unlike the command words, and the first patch
                // bearing it is played. An unknown name still counts as handled; play without a
                // name goes to the base class.
                for (const kvl_wptr<kvl_patch>& p : patches)
                    if (p && p->getName() == name) {
                        p->press_playbutton();
                        break;
                    }
                return true;
            }
        }
        return kvl_widget::osccallback(m, idstring);
    }
    if (kvl_oscreply::is_arg_numeric(it)) {
        // Numbers count from 1 here: 1 plays patch 0. With three patches, 4 becomes 3, exceeds the
        // limit of 2 and plays nothing, yet the message counts as handled. An empty list has a
        // limit of -1, which nothing passes.
        const double d = kvl_oscreply::get_arg_as_double(it) - 1.0;
        const float f = float(d);
        if (std::isfinite(f) && f >= 0 && f <= float(count() - 1))
            if (const kvl_wptr<kvl_patch> p = getPatch(int(f)))
                p->press_playbutton();
        return true;
    }
    return kvl_widget::osccallback(m, idstring);
}

void kvl_set::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    const kvl_wptr<kvl_patch> current = getPatch(current_index);
    // The receiver reads by order: number, name, count, names. The number counts from 1, so index
    // 2 is sent as 3 and 0 means no current patch.
    reply << osc::int32(current ? current_index + 1 : 0);
    reply << (current ? current->getName() : wxString());
    reply << osc::int32(count());
    // Each name is followed by a comma, the last one too, as in "Intro,Main,". Entries whose patch
    // is gone are left out here but included in the count.
    wxString names;
    for (const kvl_wptr<kvl_patch>& p : patches)
        if (p)
            names += p->getName() + ",";
    reply << names;
}

// ------------------------------------------------------------- addresses

kvl_wptr<kvl_widget> kvl_set::resolve_set(wxStringTokenizer& tokens)
{
    // An address that ends at the set means the set itself. After "patch" an index is expected;
    // another word is taken as a child's name.
    if (!tokens.HasMoreTokens())
        return kvl_wptr<kvl_widget>(this);
    const wxString token = tokens.GetNextToken();
    if (token == "patch")
        return resolve_patch(tokens);
    return getChild(token);
}

kvl_wptr<kvl_widget> kvl_set::resolve_patch(wxStringTokenizer& tokens) const
{
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    // Only negative results are refused here; an index past the end is left to getPatch.
    if (index < 0)
        return {};
    return getPatch(index);
}

// ------------------------------------------------------------- the tracks' part

void kvl_set::save_tracks(TiXmlElement& parent)
{
    // Filled first and inserted last, because InsertEndChild stores a copy: tracks added to the
    // local element afterwards would not reach parent.
    TiXmlElement tracks(tracks_element);
    if (tr)
        for (size_t i = 0; i < tr->tracks.size(); ++i)
            if (tr->tracks[i])
                tr->tracks[i]->save(tracks);
    parent.InsertEndChild(tracks);
}

void kvl_set::load_tracks(TiXmlElement& parent, long offset)
{
    TiXmlElement* tracks = parent.FirstChildElement(tracks_element);
    if (!tracks || !tr)
        return;
    // Elements and tracks are paired by order alone: the second Track element loads into track 1.
    // Loading ends at the first element that has no track, and tracks without an element are not
    // touched.
    unsigned index = 0;
    for (TiXmlElement* e = tracks->FirstChildElement("Track"); e;
         e = e->NextSiblingElement("Track"), ++index) {
        const kvl_wptr<kvl_track> track = tr->getTrack(index);
        if (!track)
            return;
        track->load(*e, offset);
    }
}
