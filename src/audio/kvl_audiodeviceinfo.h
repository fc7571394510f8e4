#pragma once
// One sound device as the audio manager lists it: PortAudio's record copied,
// its PortAudio index, its indexed name and its position in the list of one
// direction. A plain value; the manager fills its lists once, on the main thread.
#include <string>

#include <wx/string.h>

struct kvl_audiodeviceinfo {
    std::string name; // PortAudio's name, in the C library's encoding
    int hostApi = 0;
    int maxInputChannels = 0;
    int maxOutputChannels = 0;
    double defaultLowInputLatency = 0;
    double defaultLowOutputLatency = 0;
    double defaultHighInputLatency = 0;
    double defaultHighOutputLatency = 0;
    double defaultSampleRate = 0;
    int index = -1;          // PortAudio's device index
    wxString name_indexed;   // name + "___KVLINDEX___" + count of earlier devices so named
    int position = -1;       // place in the list that holds the record
};
