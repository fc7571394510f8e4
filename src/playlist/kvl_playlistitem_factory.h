#pragma once
// Makes playlist cells by kind number. Kinds join through a table of rows, one
// maker per number, which the application fills before the first cue list is
// built (kvl_register_playlistitem_kinds); tests register kinds of their own.
// The factory constructs the cell whole and only then puts the owning pointer
// into kvl_playlistcontainer::created_playlistitems, so a kind whose
// constructor throws leaves nothing owned. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <wx/gdicmn.h>

#include "playlist/kvl_playlistitem_type.h"

class kvl_playlistcontainer;
class kvl_playlistitem;

class kvl_playlistitem_factory {
public:
    using maker = std::function<std::shared_ptr<kvl_playlistitem>(kvl_playlistcontainer*, wxPoint)>;

    kvl_playlistitem_factory() = default;
    ~kvl_playlistitem_factory() = default;

    // Sets the row of a number (replacing the one there) and returns the
    // replaced maker, empty when there was none. An empty maker removes the row.
    static maker register_kind(int type, maker m);
    // The row for class T, made with (container, place).
    template <class T> static maker register_kind(int type)
    {
        return register_kind(type, [](kvl_playlistcontainer* c, wxPoint p) { return std::make_shared<T>(c, p); });
    }
    static bool has_kind(int type);

    // A new cell of the kind at place, already owned by the cell set; the
    // caller keeps only a handle. Null, constructing nothing, for a number
    // without a row (21, 23 and any other). A throwing constructor's error
    // passes to the caller with nothing owned.
    static kvl_playlistitem* create(kvl_playlistcontainer* container, t_playlist_item_type kind, wxPoint place);
    static kvl_playlistitem* create(kvl_playlistcontainer* container, int kind, wxPoint place)
    {
        return create(container, static_cast<t_playlist_item_type>(kind), place);
    }
};

// A row set for a scope (a test's own kind): the row it replaced comes back at
// the end of the scope.
class kvl_playlistitem_kind_scope {
public:
    kvl_playlistitem_kind_scope(int type, kvl_playlistitem_factory::maker m)
        : type(type), previous(kvl_playlistitem_factory::register_kind(type, std::move(m)))
    {
    }
    ~kvl_playlistitem_kind_scope() { kvl_playlistitem_factory::register_kind(type, std::move(previous)); }
    kvl_playlistitem_kind_scope(const kvl_playlistitem_kind_scope&) = delete;
    kvl_playlistitem_kind_scope& operator=(const kvl_playlistitem_kind_scope&) = delete;

private:
    int type;
    kvl_playlistitem_factory::maker previous;
};

// The system's rows: one class per kind of the table, 0 the empty cell and 1
// the clip trigger among them. Called by the application before the first cue
// list; calling it again changes nothing.
void kvl_register_playlistitem_kinds();
