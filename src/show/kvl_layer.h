#pragma once
// A layer of a track. For now the part that remote-control addresses reach:
// the handle to the clip it shows (empty when it has none); its controls are
// its children; and the walk of an address below a layer, shared by the track
// and fixture roots. Transform, blend and wipe modes come with the compositing
// model.
#include <wx/tokenzr.h>

#include "widgets/kvl_widget.h"

class kvl_clip;

class kvl_layer : public kvl_widget {
public:
    kvl_layer();
    ~kvl_layer() override;

    kvl_wtype getType() override { return kvl_wt::layer; }

    // The rest of an address below `layer`: nothing, the layer; a child name;
    // "clip" with nothing or "media" (the clip), an effect path or a child name
    // of the clip. Static so that it can be handed an empty layer: that gives an
    // empty handle when no token is left and throws "Null pointer" otherwise.
    static kvl_wptr<kvl_widget> resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens);

    kvl_wptr<kvl_clip> clip;
};
