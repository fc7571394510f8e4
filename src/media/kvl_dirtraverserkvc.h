#pragma once
// The folder walker that fills the cache dialog's tree: one item per folder
// under the tree's root (labelled with its full path) and each matching file
// under the item of its own folder, the root's own files under the root. Made
// and used by the dialog for one walk, on the main thread.
#include <map>

#include <wx/dir.h>
#include <wx/treectrl.h>

class wxDirTraverserKVC : public wxDirTraverser {
public:
    // root: the walked folder, whose files go under the tree's root item.
    wxDirTraverserKVC(wxTreeCtrl& tree, const wxString& root);
    wxDirTraverserKVC(const wxDirTraverserKVC&) = delete;
    wxDirTraverserKVC& operator=(const wxDirTraverserKVC&) = delete;

    wxDirTraverseResult OnDir(const wxString& dirname) override;
    wxDirTraverseResult OnFile(const wxString& filename) override;

private:
    static wxString folder_key(const wxString& path);
    wxTreeCtrl& tree;
    wxTreeItemId current;
    std::map<wxString, wxTreeItemId> folders; // by normalised folder path
};
