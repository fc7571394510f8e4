#include "media/kvl_dirtraverserkvc.h"

#include <wx/filename.h>

wxDirTraverserKVC::wxDirTraverserKVC(wxTreeCtrl& t, const wxString& root) : tree(t)
{
    current = tree.GetRootItem();
    folders[folder_key(root)] = current;
}

wxString wxDirTraverserKVC::folder_key(const wxString& path)
{
    wxFileName f = wxFileName::DirName(path);
    f.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return f.GetPath();
}

wxDirTraverseResult wxDirTraverserKVC::OnDir(const wxString& dirname)
{
    const wxTreeItemId item = tree.AppendItem(tree.GetRootItem(), dirname);
    folders[folder_key(dirname)] = item;
    current = item;
    tree.EnsureVisible(item);
    return wxDIR_CONTINUE;
}

wxDirTraverseResult wxDirTraverserKVC::OnFile(const wxString& filename)
{
    // The walk may give a folder's files after its subfolders: look the
    // folder's own item up instead of trusting the last one visited.
    auto it = folders.find(folder_key(wxFileName(filename).GetPath()));
    const wxTreeItemId parent = it != folders.end() ? it->second : current;
    if (parent.IsOk())
        tree.AppendItem(parent, filename);
    return wxDIR_CONTINUE;
}
