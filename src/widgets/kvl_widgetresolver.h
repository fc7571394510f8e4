#pragma once
// The remote-control address space under "/kvl/": turns an address into the
// widget it names and a widget back into its address. OSC, DMX and MIDI
// mappings, scripts, CITP and timeline sequences all reach the controls this
// way. The resolver walks the engine objects, tracks, layers, clips, preload
// entries and the current set itself, and hands the sub-paths of the keystone
// manager, the renderer, the playlist and the preload places to their owners.
// Names at the end of a path select a child by its tooltip up to the first ':'
// (any case); an address that matches no rule is looked up whole among the
// registry's static names.
//
// Made by the engine at start-up (kvl_widget::resolv) and reached through
// Singleton<kvl_widgetresolver>. Main thread only; it has no lock. Lookups read
// the live objects, so "active" is always what is active at the call.
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_ptr.h"

class kvl_widget;
class kvl_layer;

class kvl_widgetresolver {
public:
    kvl_widgetresolver();
    // Deletes the "/kvl/javascript" button when it still exists.
    ~kvl_widgetresolver();
    kvl_widgetresolver(const kvl_widgetresolver&) = delete;
    kvl_widgetresolver& operator=(const kvl_widgetresolver&) = delete;

    // The widget an address names; empty when it names nothing (nothing is
    // reported). Walking through a missing layer throws "Null pointer"; callers
    // run inside their own guard.
    kvl_wptr<kvl_widget> lookup(wxString address);
    // The widget's address; empty when it has none. Throws "Null pointer" for an
    // empty handle.
    wxString lookup(kvl_wptr<kvl_widget> widget);

    // The rest of an address below a layer: nothing, the layer; a child name;
    // "clip" with "media", an effect path or a child name of the clip.
    kvl_wptr<kvl_widget> resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens);

    // A decimal token n stands for the zero-based index n - 1; any other token
    // gives the marker -33 (no index). A number whose index does not fit 32 bits
    // gives an index that names nothing rather than wrapping round to another one.
    static int extractIndexFrom(const wxString& token);

    // Made on the first lookup of "/kvl/javascript" and again after it was
    // deleted; every lookup in between returns this one.
    kvl_wptr<kvl_widget> javascript_button;

private:
    kvl_wptr<kvl_widget> resolve_fixture(wxStringTokenizer& tokens);
    kvl_wptr<kvl_widget> resolve_track(wxStringTokenizer& tokens);
};
