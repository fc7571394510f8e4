#pragma once
// A set: the ordered patches of a show. So far the part that remote-control
// addresses reach (the patches as handles, the set's own named children and
// the grammars below "/kvl/set" and "/kvl/patch"), making patches from the
// tracks, remembering the one played last, and the tracks' part of the set
// file. Main thread only.
#include <memory>
#include <vector>

#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_patch;
class TiXmlElement;

class kvl_set : public kvl_widget {
public:
    kvl_set();
    ~kvl_set() override;

    kvl_wtype getType() override { return kvl_wt::set; }

    // A copy of patch `index`; empty below 0 or not below the patch count.
    kvl_wptr<kvl_patch> getPatch(int index) const;

    // The rest of an address behind "set": nothing, the set; else its child
    // named by the next token.
    kvl_wptr<kvl_widget> resolve_set(wxStringTokenizer& tokens);
    // The rest of an address behind "patch": a number n of at least 1 gives
    // patch n - 1; a missing token, anything else or a patch that does not
    // exist gives an empty handle.
    kvl_wptr<kvl_widget> resolve_patch(wxStringTokenizer& tokens) const;

    // A new patch of this set holding `count` tracks (the track manager's
    // makePatch); without a count, Ctrl and Shift held choose it: none 1,
    // Shift 2, Ctrl 0, both 3.
    kvl_wptr<kvl_patch> createPatch(int count);
    kvl_wptr<kvl_patch> createPatch();
    static int patch_count_for_keys(bool shift, bool ctrl);
    // Remembered only when the patch belongs to this set.
    void setLastActivatedPatch(kvl_wptr<kvl_patch> patch);
    kvl_wptr<kvl_patch> getLastActivatedPatch() const { return last_activated; }

    // The tracks' part of the set file: a "Tracks" element appended to the
    // parent, holding each track's "Track" element in track order.
    static void save_tracks(TiXmlElement& parent);
    // The "Track" elements under the parent's "Tracks" child go to the tracks
    // in order (track value, wipe mode, crossfade). Elements beyond the tracks
    // are skipped; tracks beyond the elements, and every track when there is
    // no "Tracks" child, stay as they are.
    static void load_tracks(TiXmlElement& parent, long offset);
    static constexpr const char* tracks_element = "Tracks";

    foreach_vector<kvl_wptr<kvl_patch>> patches;
    // The patches this set made; patches listed by others stay theirs.
    std::vector<std::unique_ptr<kvl_patch>> own_patches;
    kvl_wptr<kvl_patch> last_activated;
};
