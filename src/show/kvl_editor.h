#pragma once
// The editor: holder of the open show's documents. For now the part that
// remote-control addresses reach: the keystone manager, the playlist and the
// preload bank it holds, its own named children, and the grammars below
// "/kvl/preload" and "/kvl/fixture".
#include <wx/tokenzr.h>

#include "mapping/kvl_keystone2.h"
#include "show/kvl_preloadbank.h"
#include "ui/playlist/kvl_playlist.h"
#include "widgets/kvl_widget.h"

class kvl_editor : public kvl_widget {
public:
    kvl_editor();
    ~kvl_editor() override;

    kvl_wtype getType() override { return kvl_wt::editor; }

    // The rest of an address behind "preload": two tokens, each a one-based
    // place number or a name. Neither a number: the editor's child named by the
    // first. Otherwise the first number picks the entry and the other token names
    // its child ("1/add", "trigger/1"); no name gives the entry itself.
    kvl_wptr<kvl_widget> resolve_preload(wxStringTokenizer& tokens);
    // The rest of an address behind "fixture": a one-based place number, then
    // "layer" (any case) and the rest below the entry's fixture layer
    // (kvl_layer::resolve_layer), or a child name of the entry. No entry at that
    // place gives an empty handle; a place that holds none throws "Null pointer".
    kvl_wptr<kvl_widget> resolve_fixture(wxStringTokenizer& tokens);

    kvl_playlist playlist;
    kvl_preloadbank preload_bank;
    kvl_keystone2 keystone;
};
