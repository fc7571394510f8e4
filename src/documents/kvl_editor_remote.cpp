// The editor's remote control: its own OSC address, the addresses below
// "/kvl/preload" and "/kvl/fixture", the commands of its three receivers, and
// the forwarding calls through which the main frame, the renderer, the element
// panel and the keystone cue reach the keystone manager. Main thread only.
#include <cmath>
#include <stdexcept>
#include <string>

#include <wx/filename.h>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "io/kvl_osc.h"
#include "show/kvl_layer.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Wide literals, built once (see kvl_widgetresolver.cpp).
const wxString t_layer(L"layer");
const wxString t_load_keystonefile(L"load_keystonefile");

constexpr const char* unknown_sender = "an unknown sender";
// What the document base takes for a part unpacked from a show file.
const wxString show_part_marker(L"kvl_saved");

// The command names of the three receivers, by callback id.
const char* command_name(int id)
{
    switch (id) {
    case kvl_editor::id_add:
        return "add";
    case kvl_editor::id_swap:
        return "swap";
    case kvl_editor::id_flipflop:
        return "flipflop";
    default:
        return nullptr;
    }
}

// The preload of a zero-based place; empty beyond the bank or for a place
// that holds none.
kvl_wptr<kvl_preloadclip> preload_at(const kvl_preloadbank& bank, int index)
{
    if (index < 0)
        return {};
    try {
        return bank.getPreload(static_cast<unsigned int>(index));
    } catch (const std::runtime_error&) {
        return {};
    }
}

} // namespace

// ------------------------------------------------------------- OSC

bool kvl_editor::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    auto it = m.ArgumentsBegin();
    if (!idstring.empty() && it != m.ArgumentsEnd())
        ++it;
    if (it == m.ArgumentsEnd() || !it->IsString() ||
        wxString::FromUTF8(it->AsStringUnchecked()).CmpNoCase(t_load_keystonefile) != 0)
        return kvl_widget::osccallback(m, idstring);

    std::string sender = kvl_osc::dispatching_sender();
    if (sender.empty())
        sender = unknown_sender;
    ++it;
    if (it == m.ArgumentsEnd() || !it->IsString()) {
        KVL_ERROR(("OSC load_keystonefile from " + sender + " without a file path").c_str());
        return true;
    }
    // Who asked for what is on record; the network may ask only as the
    // master commands may.
    const wxString path = wxString::FromUTF8(it->AsStringUnchecked());
    const wxString from = wxString::FromUTF8(sender);
    KVL_INFO("OSC load_keystonefile from " + from + ": " + path);
    const std::optional<wxString> permitted = kvl_osc::permitted_remote_file(t_load_keystonefile, path);
    if (!permitted)
        return true;
    if (!correction_openfile(*permitted))
        KVL_ERROR(
            ("OSC load_keystonefile from " + from + " failed, the mapping is kept: " + path).utf8_str());
    return true;
}

// ------------------------------------------------- preload addresses

kvl_wptr<kvl_widget> kvl_editor::resolve_preload(wxStringTokenizer& tokens)
{
    const wxString a = tokens.GetNextToken();
    const wxString b = tokens.GetNextToken();
    const int ia = kvl_widgetresolver::extractIndexFrom(a);
    const int ib = kvl_widgetresolver::extractIndexFrom(b);
    if (ia == kvl_widgetresolver::no_index && ib == kvl_widgetresolver::no_index)
        return getChild(a);

    const bool a_is_place = ia != kvl_widgetresolver::no_index;
    // A place that holds no preload throws "Null pointer" to the resolver's caller.
    const kvl_wptr<kvl_preloadclip> entry =
        preload_bank.getPreload(static_cast<unsigned int>(a_is_place ? ia : ib));
    if (!entry)
        return {};
    const wxString& name = a_is_place ? b : a;
    if (name.empty())
        return entry;
    return entry->getChild(name);
}

kvl_wptr<kvl_widget> kvl_editor::resolve_fixture(wxStringTokenizer& tokens)
{
    const int place = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_preloadclip> entry = preload_bank.getPreload(static_cast<unsigned int>(place));
    if (!entry)
        return {};
    const wxString t = tokens.GetNextToken();
    if (t.CmpNoCase(t_layer) == 0)
        return kvl_layer::resolve_layer(entry->get_fixturelayer(), tokens);
    return entry->getChild(t);
}

// ------------------------------------------------- preload commands

void kvl_editor::run_preload_command(int id, float v)
{
    const char* name = command_name(id);
    if (!name || !std::isfinite(v))
        return;
    const double index = std::trunc(double(v)) - 1;
    if (index < 0 || index >= double(preload_bank.places.size()))
        return;
    const kvl_wptr<kvl_preloadclip> entry = preload_at(preload_bank, int(index));
    if (!entry)
        return;
    if (const kvl_wptr<kvl_widget> child = entry->getChild(name))
        child->setValue(0.0f);
    else
        KVL_ERROR("Could not resolve command");
}

// ------------------------------------------------- keystone forwarding

void kvl_editor::correction_draw(unsigned int target)
{
    keystone.draw(target);
}

void kvl_editor::correction_reset()
{
    keystone.reset_keystone();
}

void kvl_editor::correction_delete_element(kvl_wptr<kvl_keystone2element> e)
{
    keystone.element_delete(e);
}

void kvl_editor::correction_raise_element(int mode)
{
    keystone.raise_element(mode);
}

void kvl_editor::correction_duplicate_active_element()
{
    keystone.duplicate_active_elements();
}

void kvl_editor::on_set_keystone_active()
{
    keystone.on_set_keystone_in_editor_active();
}

bool kvl_editor::correction_openfile()
{
    return keystone.openfile(0);
}

bool kvl_editor::correction_save2file(unsigned char overwrite_prompt)
{
    return keystone.save2file(overwrite_prompt);
}

bool kvl_editor::correction_save2file_as()
{
    return keystone.save2file_as();
}

bool kvl_editor::correction_openfile(const wxString& path)
{
    // Never through the document's dialog: nobody may be there to answer it.
    // Only regular files: a pipe or a device would hold the frame loop.
    if (!wxFileName::FileExists(path)) {
        KVL_ERROR(("Could not load keystone: " + path + ": no such file").utf8_str());
        return false;
    }
    if (!keystone.open_from_filename(path))
        return false;
    // Only a mapping that loaded names the document's file: a later save must
    // not write over the file that failed.
    keystone.current_file = wxFileName(path);
    keystone.chosen_paths = wxArrayString(1, &path);
    // A part unpacked from a show file: its temporary path is no home for it.
    if (path.Contains(show_part_marker))
        keystone.current_file.Clear();
    keystone.is_new = 0;
    return true;
}

bool kvl_editor::correction_load_cached(const wxString& path)
{
    KVL_DEBUG("kvl_editor", "performance warning: loading key2 cached not yet implemented");
    return correction_openfile(path);
}
