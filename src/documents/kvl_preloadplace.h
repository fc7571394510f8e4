#pragma once
// One place of the preload bank's grid: a preload clip and the button that
// stands for it while it holds no media (it takes dropped files and preloads
// dragged onto it). A place is closed (a small cell with preview, number and
// trigger buttons, or the bare button) or open (the clip's full settings
// view). The bank makes the places with consecutive indexes, lays them out by
// the size queries, opens, closes and deletes them. Main thread only.
#include "documents/kvl_preloadclip.h"
#include "widgets/kvl_button.h"

class kvl_preloadbank;

// The drop target of an empty place.
class kvl_preloadbutton : public kvl_button {
public:
    kvl_wtype getType() override { return kvl_wt::preloadbutton; }
};

class kvl_preloadspacebase : public kvl_widget {
public:
    // Callback ids of what the place listens to.
    static constexpr int id_button = 0;
    static constexpr int id_clip = 1;
    static constexpr int id_close_preview = 2;

    explicit kvl_preloadspacebase(unsigned int index);
    ~kvl_preloadspacebase() override;

    kvl_wtype getType() override { return kvl_wt::preloadspacebase; }
    // The place takes no focus, resizing or drops; its button and clip do.
    void pointer_callback(ZEIGERSTATUS&) override {}
    void render() override;
    // Releases (kind 1) only: the button or the clip open the place, the close
    // preview button closes it.
    void callback(KVL_CALLBACK cb) override;

    virtual bool isAnimated() const { return false; }
    // The button's box: the cell the bank lays out.
    virtual float getCurrentXSize() const;
    virtual float getCurrentYSize() const;
    // 0.1 of the button's width, both ways.
    virtual float getDesiredXDist() const;
    virtual float getDesiredYDist() const;
    virtual bool is_active() const { return active != 0; }
    virtual void set_active(unsigned char a);

    void on_activate();
    void on_deactivate();

    kvl_preloadclip& clip() { return preload_clip; }
    const kvl_preloadclip& clip() const { return preload_clip; }

    // The bank whose extents decide whether an empty place's outline shows;
    // taken from the editor at the first drawing of any place.
    static inline kvl_preloadbank* bank = nullptr;

    kvl_preloadbutton preload_button;
    kvl_preloadclip preload_clip;
    unsigned char active = 0;
};
