#pragma once
// The element property panel of the keystone manager. For now only its
// process-wide lists, which elements use for their defaults: the helper
// picture names and size folders found below "skin/keystone", and the entries
// of the track and layer choosers. Main thread only.
#include <wx/arrstr.h>

class kvl_keystone2elementcontrol {
public:
    kvl_keystone2elementcontrol();
    ~kvl_keystone2elementcontrol();
    kvl_keystone2elementcontrol(const kvl_keystone2elementcontrol&) = delete;
    kvl_keystone2elementcontrol& operator=(const kvl_keystone2elementcontrol&) = delete;

    // Fills the lists once per process (the first call does the work).
    static void build_static_lists();
    // The panel forgets its elements (before the list is rebuilt).
    void on_load_new_file() {}
    // The panel shows the selection again.
    void model_to_controls() {}

    // "Video" and every helper picture name, sorted.
    static inline wxArrayString tex_types;
    // The size folders of the helper pictures, sorted; may be empty.
    static inline wxArrayString tex_sizes;
    static inline wxArrayString video_tracks;
    static inline wxArrayString video_layers;
    static inline bool lists_built = false;
};
