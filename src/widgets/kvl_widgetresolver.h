#pragma once
// The remote-control address space under "/kvl/": turns an address into the
// widget it names and a widget back into its address. OSC, DMX and MIDI
// mappings, scripts, CITP and timeline sequences all reach the controls this
// way. The resolver owns the grammar (tokens, index numbers, the order of the
// rules) and a table that the subsystems fill with their parts of the address
// space when the application starts: whole addresses, address roots
// ("/kvl/<root>/..."), rewrites and reverse lookups. It walks no engine object
// itself. An address that matches no entry is looked up whole among the
// registry's static names.
//
// Made by the engine at start-up (kvl_widget::resolv) and reached through
// Singleton<kvl_widgetresolver>. Main thread only; it has no lock. Handlers
// read the live objects at each call, so "active" is always what is active at
// the call. Handlers may look up other addresses but must not change the table
// while they run.
#include <functional>
#include <vector>

#include <wx/string.h>
#include <wx/tokenzr.h>

#include "widgets/kvl_ptr.h"

class kvl_widget;

class kvl_widgetresolver {
public:
    // Handler of one root: gets the tokenizer positioned after "/kvl/<root>";
    // returns the widget or empty.
    using root_handler = std::function<kvl_wptr<kvl_widget>(wxStringTokenizer& tokens)>;
    // Answer of one whole address.
    using address_handler = std::function<kvl_wptr<kvl_widget>()>;
    // Address of a widget under its parent, or empty when this lookup does not
    // know it.
    using reverse_handler = std::function<wxString(kvl_wptr<kvl_widget> parent, kvl_wptr<kvl_widget> widget)>;

    kvl_widgetresolver();
    // Deletes the "/kvl/javascript" button when it still exists.
    ~kvl_widgetresolver();
    kvl_widgetresolver(const kvl_widgetresolver&) = delete;
    kvl_widgetresolver& operator=(const kvl_widgetresolver&) = delete;

    // The widget an address names; empty when it names nothing (nothing is
    // reported). In order: the whole addresses, "/kvl/javascript", the
    // rewrites, then the root named by the second token (a root that matches
    // answers alone, empty or not), else the static names. What a handler
    // throws ("Null pointer" below a missing layer) reaches the caller, who
    // runs inside its own guard.
    kvl_wptr<kvl_widget> lookup(wxString address);
    // The widget's address: its static name; else, when it has a parent, the
    // first non-empty answer of the reverse lookups, else the parent's static
    // name, "/" and the widget's whole tooltip; empty when it has none. Throws
    // "Null pointer" for an empty handle.
    wxString lookup(kvl_wptr<kvl_widget> widget);

    // A decimal token n stands for the zero-based index n - 1; any other token
    // gives the marker no_index. A number whose index does not fit 32 bits gives
    // an index that names nothing rather than wrapping round to another one.
    static int extractIndexFrom(const wxString& token);
    // "Not a number": the roots take the active object for it. "-32" reads as
    // it too, which the compositing model relies on.
    static constexpr int no_index = -33;

    // The table. An empty handler is not added (and replaces nothing).
    // "/kvl/<name>/..." goes to handler. any_case: the name matches in any case
    // ("keystone", "render", ...); otherwise exactly ("set", "patch"). Roots are
    // tried in the order added, so where two could match the same token the
    // earlier one wins. A second add of the same name replaces the first in its
    // place.
    void add_root(const wxString& name, root_handler handler, bool any_case);
    // An exact whole address ("/kvl/editor") answered before any root. A second
    // add of the same address replaces the first.
    void add_address(const wxString& address, address_handler handler);
    // Rewrites applied to an address before it is tokenised (fixture mode), in
    // the order added. The static names are looked up under the rewritten
    // address.
    void add_rewrite(std::function<void(wxString& address)> rewrite);
    // Reverse lookup for widgets that are not static: tried in the order added
    // before the "<static parent>/<tooltip>" rule; the first non-empty answer
    // wins. Called only for a widget with a parent.
    void add_reverse(reverse_handler reverse);
    // Forgets every registered root, address, rewrite and reverse lookup. The
    // "/kvl/javascript" button stays.
    void clear_roots();

    // Made on the first lookup of "/kvl/javascript" and again after it was
    // deleted; every lookup in between returns this one.
    kvl_wptr<kvl_widget> javascript_button;

private:
    struct root_entry {
        wxString name;
        root_handler handler;
        bool any_case = false;
    };
    struct address_entry {
        wxString address;
        address_handler handler;
    };

    std::vector<address_entry> m_addresses;
    std::vector<root_entry> m_roots;
    std::vector<std::function<void(wxString&)>> m_rewrites;
    std::vector<reverse_handler> m_reverses;
};
