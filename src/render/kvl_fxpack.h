#pragma once
// An effect pack: a zip archive whose "effects/" folder holds the stage texts
// (first "*.kvv", "*.kvf", "*.kvtc", "*.kvte", "*.kvg" found) and whose
// "textures/" folder holds the images its samplers name. Loading copies the
// textures into the private temporary folder, parses every stage and compiles
// the program through the shader proxy. A load that failed is tried again only
// when the pack file changed (its time to the nanosecond, its size or its
// inode) or the effects are reloaded (a new pack object), so a broken pack in
// a running chain is not read again in every frame.
// Owned by the effect manager. Main thread, GL context current for loading.
#include <wx/string.h>

#include "render/kvl_effectbase.h"
#include "utils/kvl_filestamp.h"

class kvl_fxpack final : public kvl_effectbase {
public:
    explicit kvl_fxpack(const wxString& effect_name);
    ~kvl_fxpack() override;

    // Stores the path and loads the pack at once (the result is not looked at).
    void setFullpath(const wxString& path);
    // Loads and compiles unless compiled; answers `compiled`. After a failed
    // load the pack is not read again until its file's stamp differs from the
    // failed one's.
    bool init() override;

    wxString fullpath;
    uint8_t compiled = 0;

    // The number of loads tried (for tests of the retry rule).
    unsigned load_attempts = 0;

private:
    bool load();
    // Every entry of "textures/" into the temporary folder.
    void copy_textures();

    bool failed = false;
    kvl_filestamp failed_stamp;
};
