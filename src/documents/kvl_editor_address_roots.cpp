#include "documents/kvl_editor_address_roots.h"

#include "documents/kvl_editor.h"
#include "documents/kvl_set.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetresolver.h"

#include <functional>

namespace {

// A service pointer as a handle; a missing service gives an empty one.
template <class T> kvl_wptr<kvl_widget> service(T* p)
{
    return kvl_wptr<kvl_widget>(static_cast<kvl_widget*>(p));
}

// A root walked by a member of a service; the pointer is read at each call.
template <class S, class Walk>
kvl_widgetresolver::root_handler walked_by(S* const& service_pointer, Walk walk)
{
    return [&service_pointer, walk](wxStringTokenizer& tokens) {
        return service_pointer ? std::invoke(walk, *service_pointer, tokens) : kvl_wptr<kvl_widget>();
    };
}

} // namespace

void kvl_register_editor_address_roots(kvl_widgetresolver& resolver)
{
    resolver.add_address(L"/kvl/editor", [] { return service(kvl_widget::ed); });

    resolver.add_root(L"set", walked_by(kvl_widget::st, &kvl_set::resolve_set), false);
    resolver.add_root(L"patch", walked_by(kvl_widget::st, &kvl_set::resolve_patch), false);
    resolver.add_root(L"preload", walked_by(kvl_widget::ed, &kvl_editor::resolve_preload), true);
    resolver.add_root(L"fixture", walked_by(kvl_widget::ed, &kvl_editor::resolve_fixture), true);

    // The editor holds the keystone manager and the playlist.
    resolver.add_root(
        L"keystone",
        walked_by(kvl_widget::ed, [](kvl_editor& e, wxStringTokenizer& t) { return e.keystone.resolve_keystone(t); }),
        true);
    resolver.add_root(
        L"playlist",
        walked_by(kvl_widget::ed, [](kvl_editor& e, wxStringTokenizer& t) { return e.playlist.resolve_playlist(t); }),
        true);
}
