#pragma once
// The run of a file or folder chooser behind the test seam the dialogs give:
// a hook, when one is installed, answers in the modal run's place (its return
// as ShowModal's, the path it sets as the chosen one). The caller owns chooser
// and hook. Main thread only.
#include <functional>

#include <wx/string.h>

template <class Chooser>
int kvl_run_chooser(Chooser& chooser, const std::function<int(Chooser&, wxString&)>& hook, wxString& chosen)
{
    if (hook)
        return hook(chooser, chosen);
    const int answer = chooser.ShowModal();
    chosen = chooser.GetPath();
    return answer;
}
