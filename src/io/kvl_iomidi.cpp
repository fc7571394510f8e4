#include "io/kvl_iomidi.h"

#include <portmidi.h>

wxArrayString kvl_iomidi::getDevices()
{
    wxArrayString names;
    // Nothing else opens PortMidi yet; once the handler does, it owns the
    // session and this reads its list instead.
    if (Pm_Initialize() != pmNoError)
        return names;
    const int count = Pm_CountDevices();
    for (int i = 0; i < count; ++i) {
        const PmDeviceInfo* info = Pm_GetDeviceInfo(i);
        if (!info || !info->name)
            continue;
        wxString name = wxString::FromUTF8(info->name);
        if (info->output)
            name += " (output)";
        names.Add(name);
    }
    Pm_Terminate();
    return names;
}
