#pragma once
// The preload bank: the numbered places of preloaded clips. For now the part
// that remote-control addresses reach: the places, each holding its entry or
// none.
#include <memory>
#include <vector>

#include "widgets/kvl_widget.h"

class kvl_preloadclip;

class kvl_preloadbank : public kvl_widget {
public:
    kvl_preloadbank();
    ~kvl_preloadbank() override;

    kvl_wtype getType() override { return kvl_wt::preloadbank; }

    // The entry of place `index` (taken as signed); empty below 0 or not below
    // the place count. A place without an entry throws "Null pointer".
    kvl_wptr<kvl_preloadclip> getPreload(unsigned int index) const;

    // The "version" attribute of the preload file loaded last; 0 before any.
    int getVersion() const { return version; }
    void setVersion(int v) { version = v; }

    // Each place owns its entry; a null entry is a place that holds none.
    std::vector<std::unique_ptr<kvl_preloadclip>> places;
    int version = 0;
};
