/*
 * Resolves addresses and widgets against four tables, each searched in the order it was filled. An
 * address is compared whole first, then rewritten and split into tokens, and a root handler
 * consumes the tokens left after its name. The opposite direction works from the widget's own name
 * or its parent. Results are handles, so a widget deleted later reads empty.
 */
#include "widgets/kvl_widgetresolver.h"

#include "widgets/kvl_button.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

#include <climits>
#include <stdexcept>
#include <utility>

namespace {

// Built once from wide literals: comparing against narrow literals would convert
// them through the C library on every lookup.
const wxString a_javascript(L"/kvl/javascript");
const wxString t_slash(L"/"), t_kvl(L"kvl");

} // namespace

kvl_widgetresolver::kvl_widgetresolver() = default;

kvl_widgetresolver::~kvl_widgetresolver()
{
    // When the registry went first, the handle already reads empty and nothing is deleted here. An
    // exception leaving a destructor would end the program, so it stops in this block.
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
    // The whole token must be a number: "12a" gives no_index, while "010" is read as ten and gives
    // index 9.
    if (!token.ToLong(&n, 10))
        return no_index;
    // Out-of-range numbers are pinned to an index that no list reaches, so that
    // "4294967297" cannot come out as index 0.
    if (n > static_cast<long>(INT_MAX))
        return INT_MAX;
    // INT_MIN is included because INT_MIN - 1 does not fit an int.
    if (n <= static_cast<long>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(n - 1);
}

void kvl_widgetresolver::add_root(const wxString& name, root_handler handler, bool any_case)
{
    if (!handler)
        return;
    // Names are compared exactly even for any_case roots, so "Set" and "set" are separate entries.
    for (root_entry& r : m_roots)
        if (r.name == name) {
            r.handler = std::move(handler);
            r.any_case = any_case;
            return;
        }
    m_roots.push_back({name, std::move(handler), any_case});
}

void kvl_widgetresolver::add_address(const wxString& address, address_handler handler)
{
    if (!handler)
        return;
    for (address_entry& a : m_addresses)
        if (a.address == address) {
            a.handler = std::move(handler);
            return;
        }
    m_addresses.push_back({address, std::move(handler)});
}

void kvl_widgetresolver::add_rewrite(std::function<void(wxString& address)> rewrite)
{
    if (rewrite)
        m_rewrites.push_back(std::move(rewrite));
}

void kvl_widgetresolver::add_reverse(reverse_handler reverse)
{
    if (reverse)
        m_reverses.push_back(std::move(reverse));
}

void kvl_widgetresolver::clear_roots()
{
    m_addresses.clear();
    m_roots.clear();
    m_rewrites.clear();
    m_reverses.clear();
}

kvl_wptr<kvl_widget> kvl_widgetresolver::lookup(wxString s)
{
    for (const address_entry& a : m_addresses)
        if (s == a.address)
            return a.handler();
    if (s == a_javascript) {
        if (!javascript_button)
            javascript_button = kvl_wptr<kvl_widget>(new kvl_button());
        return javascript_button;
    }

    for (const auto& rewrite : m_rewrites)
        rewrite(s);

    // This mode skips empty tokens, so the leading slash yields none: "/kvl/set/3" gives "kvl",
    // then "set", and leaves "3" for the handler. "/kvl" alone has no second token and names
    // nothing.
    wxStringTokenizer tokens(s, t_slash, wxTOKEN_STRTOK);
    const wxString first = tokens.GetNextToken();
    if (!tokens.HasMoreTokens() || first.CmpNoCase(t_kvl) != 0)
        return {};

    const wxString key = tokens.GetNextToken();
    for (const root_entry& r : m_roots)
        if (r.any_case ? key.CmpNoCase(r.name) == 0 : key == r.name)
            return r.handler(tokens);

    if (!kvl_widget::mr)
        return {};
    return kvl_widget::mr->getStaticWidget(s);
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
    for (const auto& reverse : m_reverses) {
        const wxString address = reverse(parent, widget);
        if (!address.empty())
            return address;
    }
    // A static parent "/kvl/set" and the tooltip "Opacity" give "/kvl/set/Opacity".
    if (parent->isStatic())
        return parent->getStaticname() + "/" + w->get_tooltip();
    return wxString();
}
