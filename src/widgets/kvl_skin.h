#pragma once
// The interface's skin: one picture, the atlas, whose rectangular cells the
// widgets draw into their boxes, and single pictures of the skin folder handed
// out as textures. One skin lives from the engine's start to its shut-down
// (service pointer `sk`). Main thread only, with the GL context current.
#include <cstdint>

#include <wx/string.h>

#include "utils/kvl_geometry.h"

// The media core's shared media object that holds a single skin picture.
class kvl_cached_media;
class kvl_pictureopener;

// One single skin picture as `get_skin_media` returns it.
struct t_skinmedia {
    uint32_t texture = 0; // GL texture of the picture, 0 when there is none
    double width = 0, height = 0;
    double factor_x = 0, factor_y = 0;
    kvl_cached_media* media = nullptr; // owned by the media cache
};

class kvl_skin {
public:
    // Loads the atlas "skin/default_skin.png" of the resource folder.
    kvl_skin();
    // The same with another skin folder (a full path).
    explicit kvl_skin(const wxString& skin_folder);
    ~kvl_skin();
    kvl_skin(const kvl_skin&) = delete;
    kvl_skin& operator=(const kvl_skin&) = delete;

    // Loads the atlas anew; a failure is reported once per call and leaves the
    // texture 0. Single pictures that failed are tried again at their next request.
    void initialize();

    // Each draws its atlas cell into the unit box (0, 0)-(1, 1) of the current
    // model-view frame.
    void draw_scrollbar_horizontal_left();
    void draw_scrollbar_horizontal_right();
    void draw_scrollbar_vertical_top();
    void draw_scrollbar_vertical_bottom();
    void draw_zoompan_horizontal();
    void draw_zoompan();
    void draw_panel_resizer_grip();
    void draw_folder_icon();
    void draw_audio_icon();
    void draw_curvetype_catmull();
    void draw_curvetype_linear();
    void draw_curvetype_point();
    void draw_clip_sliders();
    void draw_clip_sliders2();
    void draw_clip_sliders3();
    void draw_clip_sliders_stop();
    void draw_clip_sliders_play();
    void draw_layer_sliders();
    void draw_render_sliders();
    void do_trackbuttonup();
    void do_trackbuttondown();

    // The atlas cell (x1, y1)-(x2, y2) into `box` in the colour `fill`. Note the
    // order: x1, x2, y1, y2.
    void do_quad(unsigned x1, unsigned x2, unsigned y1, unsigned y2, glcolor fill, BBOX box);

    // The picture skin/<p1>/<p2>/.../<pn>.png; null parts are skipped. Never
    // waits: while the picture is still loading the record holds the media
    // cache's black texture and no size, and later requests pick the picture up.
    // A part that could leave the skin folder ("..", separators, absolute
    // parts) or a picture that cannot be loaded gives a record of zeros and is
    // reported once.
    t_skinmedia get_skin_media(const char* p1, const char* p2 = nullptr, const char* p3 = nullptr,
                               const char* p4 = nullptr, const char* p5 = nullptr, const char* p6 = nullptr,
                               const char* p7 = nullptr, const char* p8 = nullptr);

    uint32_t texture = 0; // GL name of the atlas, 0 while none is loaded
    // Atlas width in pixels; x and y cell coordinates alike are divided by it,
    // so the atlas is square.
    float atlas_size = 0;
    uint8_t loaded = 0;
    uint32_t width = 0, height = 0;

private:
    // Draws the cell (x1, y1)-(x2, y2) in atlas pixels, rows counted upwards
    // from the bottom edge of the picture, into the unit box.
    void draw_cell(unsigned x1, unsigned y1, unsigned x2, unsigned y2);

    // Loads the atlas through the installed picture opener (the media cache);
    // false when there is none.
    bool load_atlas_through_opener(const wxString& file);
    // Gives the atlas back: to the opener that gave it, else to the pool.
    void release_atlas();

    wxString folder;                   // full path of the skin folder, no trailing separator
    kvl_cached_media* atlas = nullptr; // the atlas picture, owned by the media cache
    uint64_t atlas_generation = 0;     // the opener generation that gave it
};
