#include "widgets/kvl_widgetresolver.h"

#include "mapping/kvl_keystone2.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_editor.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_patch.h"
#include "show/kvl_preloadbank.h"
#include "show/kvl_preloadclip.h"
#include "show/kvl_set.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "ui/playlist/kvl_playlist.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

// Built once from wide literals: comparing against narrow literals would convert
// them through the C library on every lookup.
const wxString track_active_prefix(L"/kvl/track/active/layer/active/");
const wxString fixture_active_prefix(L"/kvl/fixture/active/");
const wxString a_editor(L"/kvl/editor"), a_trackmanager(L"/kvl/trackmanager"),
    a_layermanager(L"/kvl/layermanager"), a_render(L"/kvl/render"), a_javascript(L"/kvl/javascript");
const wxString t_slash(L"/"), t_kvl(L"kvl"), t_set(L"set"), t_patch(L"patch"), t_keystone(L"keystone"),
    t_render(L"render"), t_playlist(L"playlist"), t_preload(L"preload"), t_fixture(L"fixture"),
    t_track(L"track"), t_layer(L"layer"), t_clip(L"clip"), t_media(L"media"), t_effect(L"effect"),
    t_param(L"param"), t_color(L"color");

// A raw service pointer as a handle; a missing service gives an empty one.
template <class T> kvl_wptr<kvl_widget> service(T* p)
{
    return kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(p));
}

bool fixture_mode_on()
{
    kvl_singleton_ref<kvl_config> cfg;
    return cfg->getBool("/io/", "translate_active_to_fixture_mode", false);
}

} // namespace

kvl_widgetresolver::kvl_widgetresolver() = default;

kvl_widgetresolver::~kvl_widgetresolver()
{
    try {
        if (kvl_widget* button = javascript_button.get())
            delete button; // unregistering it empties the handle
    } catch (...) {
    }
    javascript_button.release();
}

int kvl_widgetresolver::extractIndexFrom(const wxString& token)
{
    long n = 0;
    if (!token.ToLong(&n, 10))
        return -33;
    // Out-of-range numbers are pinned to an index that no list reaches, so that
    // "4294967297" cannot come out as index 0.
    if (n > static_cast<long>(INT_MAX))
        return INT_MAX;
    if (n <= static_cast<long>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(n - 1);
}

kvl_wptr<kvl_widget> kvl_widgetresolver::lookup(wxString s)
{
    if (s == a_editor)
        return service(kvl_widget::ed);
    if (s == a_trackmanager)
        return service(kvl_widget::tr);
    if (s == a_layermanager)
        return service(kvl_widget::lm);
    if (s == a_render)
        return service(kvl_widget::rm);
    if (s == a_javascript) {
        if (!javascript_button)
            javascript_button = kvl_wptr<kvl_widget>(new kvl_button());
        return javascript_button;
    }

    // Fixture mode: the active layer of the active track stands for the fixture
    // layer of the preload entry with that layer's running number.
    const bool track_form = s.StartsWith(track_active_prefix);
    if ((track_form || s.StartsWith(fixture_active_prefix)) && kvl_widget::tr && fixture_mode_on()) {
        const int64_t layers = kvl_layermanager::getCurrentSessionLayerCount();
        const int64_t n = int64_t(kvl_widget::tr->getActiveLayerIndex()) +
                          int64_t(kvl_widget::tr->getActiveTrackIndex()) * layers + 1;
        s.Replace(track_form ? track_active_prefix : fixture_active_prefix,
                  wxString::Format("/kvl/fixture/%u/layer/", static_cast<unsigned>(n)), true);
    }

    wxStringTokenizer tokens(s, t_slash, wxTOKEN_STRTOK);
    const wxString first = tokens.GetNextToken();
    if (!tokens.HasMoreTokens() || first.CmpNoCase(t_kvl) != 0)
        return {};

    const wxString key = tokens.GetNextToken();
    if (key == t_set) {
        kvl_set* set = kvl_widget::st;
        if (!set)
            return {};
        if (tokens.HasMoreTokens())
            return set->getChild(tokens.GetNextToken());
        return service(set);
    }
    if (key == t_patch) {
        const int index = extractIndexFrom(tokens.GetNextToken());
        if (!kvl_widget::st || index < 0)
            return {};
        return kvl_widget::st->getPatch(index);
    }
    if (key.CmpNoCase(t_keystone) == 0)
        return kvl_widget::ed ? kvl_widget::ed->keystone.resolve_keystone(tokens) : kvl_wptr<kvl_widget>();
    if (key.CmpNoCase(t_render) == 0)
        return kvl_widget::rm ? kvl_widget::rm->resolve_render(tokens, 2 + tokens.CountTokens())
                              : kvl_wptr<kvl_widget>();
    if (key.CmpNoCase(t_playlist) == 0)
        return kvl_widget::ed ? kvl_widget::ed->playlist.resolve_playlist(tokens) : kvl_wptr<kvl_widget>();
    if (key.CmpNoCase(t_preload) == 0)
        return kvl_widget::ed ? kvl_widget::ed->resolve_preload(tokens) : kvl_wptr<kvl_widget>();
    if (key.CmpNoCase(t_fixture) == 0)
        return resolve_fixture(tokens);
    if (key.CmpNoCase(t_track) == 0)
        return resolve_track(tokens);

    if (!kvl_widget::mr)
        return {};
    return kvl_widget::mr->getStaticWidget(s);
}

kvl_wptr<kvl_widget> kvl_widgetresolver::resolve_fixture(wxStringTokenizer& tokens)
{
    kvl_editor* editor = kvl_widget::ed;
    if (!editor)
        return {};
    const int place = extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_preloadclip> entry = editor->preload_bank.getPreload(static_cast<unsigned int>(place));
    if (!entry)
        return {};
    const wxString t = tokens.GetNextToken();
    if (t.CmpNoCase(t_layer) == 0)
        return resolve_layer(entry->get_fixturelayer(), tokens);
    return entry->getChild(t);
}

kvl_wptr<kvl_widget> kvl_widgetresolver::resolve_track(wxStringTokenizer& tokens)
{
    kvl_trackmanager* manager = kvl_widget::tr;
    if (!manager)
        return {};
    if (!tokens.HasMoreTokens())
        return manager->getActiveTrack();

    const int ti = extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_track> track =
        ti == -33 ? manager->getActiveTrack() : manager->getTrack(static_cast<unsigned int>(ti));
    if (!track || !tokens.HasMoreTokens())
        return track;

    const wxString t = tokens.GetNextToken();
    if (t.CmpNoCase(t_layer) != 0)
        return track->getChild(t);
    const int li = extractIndexFrom(tokens.GetNextToken());
    const kvl_wptr<kvl_layer> layer =
        li == -33 ? track->getActiveLayer() : track->getLayer(static_cast<unsigned int>(li));
    if (!tokens.HasMoreTokens())
        return layer;
    if (!layer)
        return {};
    return resolve_layer(layer, tokens);
}

kvl_wptr<kvl_widget> kvl_widgetresolver::resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens)
{
    if (!tokens.HasMoreTokens())
        return layer;
    const wxString t = tokens.GetNextToken();
    // An empty layer throws "Null pointer" here, for the caller's guard.
    if (t.CmpNoCase(t_clip) != 0)
        return layer->getChild(t);
    const kvl_wptr<kvl_clip> clip = layer->clip;
    if (!clip)
        return {};
    if (!tokens.HasMoreTokens())
        return clip;

    const wxString u = tokens.GetNextToken();
    if (u.CmpNoCase(t_media) == 0)
        return clip;
    if (u.CmpNoCase(t_effect) != 0)
        return clip->getChild(u);

    const wxString slot = tokens.GetNextToken();
    const wxString kind = tokens.GetNextToken();
    const int index = extractIndexFrom(tokens.GetNextToken());
    if (kind.CmpNoCase(t_param) == 0)
        return clip->getFXParam(slot, index);
    if (kind.CmpNoCase(t_color) == 0) {
        const kvl_wptr<kvl_widget> color = clip->getFXColor(slot, index);
        if (!color)
            return {};
        return color->getChild(tokens.GetNextToken());
    }
    if (slot.empty())
        return clip->getCurrentActiveFX();
    return clip->getFX(slot);
}

wxString kvl_widgetresolver::lookup(kvl_wptr<kvl_widget> widget)
{
    kvl_widget* w = widget.get();
    if (!w)
        throw std::runtime_error("Null pointer");
    if (w->isStatic())
        return w->getStaticname();
    const kvl_wptr<kvl_widget> parent = w->getParent();
    if (!parent)
        return wxString();
    if (kvl_widget::tr) {
        const wxString address = kvl_widget::tr->resolve(parent, widget);
        if (!address.empty())
            return address;
    }
    if (parent->isStatic())
        return parent->getStaticname() + "/" + w->get_tooltip();
    return wxString();
}
