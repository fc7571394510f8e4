/*
 * Loads a dropped patch into the active track when both the patch and tr exist, and calls the
 * timeline's createSequence in either case.
 */
#include "audio/kvl_patchreceiving_textbutton.h"

#include "audio/kvl_timeline.h"
#include "show/kvl_trackmanager.h"

kvl_patchreceiving_textbutton::~kvl_patchreceiving_textbutton() = default;

void kvl_patchreceiving_textbutton::patchWasDropped(kvl_track_patchinterface* patch,
                                                    const wxString& patch_name)
{
    if (patch && tr)
        tr->loadPatch(patch, tr->getActiveTrack());
    owner.createSequence(patch, patch_name);
}
