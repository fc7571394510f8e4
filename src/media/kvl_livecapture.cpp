#include "media/kvl_livecapture.h"

#include "utils/kvl_rendersize.h"
#include "utils/kvl_texturepool.h"

namespace {
// The own output is drawn once per engine frame.
constexpr float own_output_frame_ms = 40.0f;
} // namespace

wxString kvl_livecapture::device_key(const wxString& name)
{
    wxString key;
    key.reserve(name.length());
    for (wxUniChar c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        key += keep ? c : wxUniChar('_');
    }
    return key;
}

bool kvl_livecapture::openVerifyInit(void* name)
{
    const wxString source = name ? *static_cast<const wxString*>(name) : wxString();
    setFileName(wxFileName(device_key(source)));
    if (source != own_output_name) {
        errortext = "ME015: Live device opening error";
        return false;
    }
    int w = 1, h = 1;
    kvl_get_render_size(&w, &h);
    return setDimensions(unsigned(w), unsigned(h), 1, own_output_frame_ms, 0);
}

void kvl_livecapture::loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long)
{
    if (io)
        *io = int(kvl_texturepool::black_transparent());
}

wxArrayString kvl_livecapture::getLiveDevices()
{
    return wxArrayString();
}

wxArrayString kvl_livecapture::ndi_find_streams()
{
    return wxArrayString();
}

void kvl_livecapture::ndi_shutdown_ndi() {}
