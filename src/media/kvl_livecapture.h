#pragma once
// A live source (media type 5): a capture device, an NDI source or the
// system's own output "Korvalith_01". Only the system's own output opens for
// now (its frames arrive with the frame streaming); capture devices and NDI
// fail with the live-device error. Owned by the media cache; main thread.
#include <wx/arrstr.h>

#include "media/kvl_cached_media.h"

class kvl_livecapture : public kvl_cached_media {
public:
    kvl_livecapture() = default;

    mediatype getType() override { return mediatype_live; }
    bool openVerifyInit(void* name) override;
    // The transparent black texture until frames are streamed.
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;

    // The name with every character other than A-Z, a-z and 0-9 made "_".
    static wxString device_key(const wxString& name);
    // The system's capture devices and NDI sources: none are looked for yet.
    static wxArrayString getLiveDevices();
    static wxArrayString ndi_find_streams();
    static void ndi_shutdown_ndi();

    static inline const char* const own_output_name = "Korvalith_01";
};
