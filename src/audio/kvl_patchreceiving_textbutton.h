#pragma once
// The field of a beat timeline onto which a patch is dropped: the patch is
// loaded into the active track and the timeline gets a sequence container
// named after it. The patch (a show document, above this layer) reaches it as
// what the tracks load, with its name-button text; the patch's own pointer
// handling makes the call. Owned by its timeline. Main thread only.
#include <wx/string.h>

#include "widgets/kvl_textbutton.h"

class kvl_timeline;
class kvl_track_patchinterface;

class kvl_patchreceiving_textbutton : public kvl_textbutton {
public:
    explicit kvl_patchreceiving_textbutton(kvl_timeline& owner) : owner(owner) {}
    ~kvl_patchreceiving_textbutton() override;

    kvl_wtype getType() override { return kvl_wt::patchreceiving_textbutton; }

    // Loads the patch into the active track, then makes the container.
    void patchWasDropped(kvl_track_patchinterface* patch, const wxString& patch_name);

    kvl_timeline& owner;
};
