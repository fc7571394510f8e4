#pragma once
// A draggable point: a button that carries a position and a scale in its
// owner's coordinates, follows the pointer while dragged, moves together with
// the other pivots of the one process-wide move set, keeps an undo history of
// its position, takes remote positions through its "xposition" and
// "yposition" children and saves itself as a "Pivot" element. Clips, the
// keystone pivots and elements, the curve editor's key points and the panel
// grip are pivots. Main thread only; the move set is unguarded.
#include <cstdint>
#include <memory>
#include <set>

#include <wx/gdicmn.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_ioreceiver_widget.h"
#include "widgets/kvl_undo.h"

class alignas(64) kvl_pivot : public kvl_button, public kvl_undoable<std::shared_ptr<void>> {
public:
    enum movement_type : int {
        movement_temporary = 0, // a move in progress: kind 47 to the owner
        movement_final = 1,     // a finished move: checkpoint, then kind 48
    };

    // Callback ids of the two position receivers.
    static constexpr int xposition_id = 10000;
    static constexpr int yposition_id = 10001;

    // independent 1: moves alone and never touches the move set.
    explicit kvl_pivot(unsigned char independent = 0);
    ~kvl_pivot() override;

    // ---- kvl_widget ----
    void pointer_callback(ZEIGERSTATUS& zs) override;
    kvl_wtype getType() override { return kvl_wt::pivot; }
    // A "Pivot" element holding the button's "Button" element, appended to parent.
    void save(TiXmlElement& parent) override;
    // e is the "Pivot" element itself.
    void load(TiXmlElement& e, long load_offset) override;
    // Kind 4 from the receivers: 10000 sets x, 10001 sets y, unclamped; then
    // kind 48. A NaN or infinite position is refused (logged once).
    void callback(KVL_CALLBACK cb) override;
    void widget_undo() override;
    void widget_redo() override;

    // ---- undo history: a wxRealPoint (x, y) per state ----
    void put_state(std::shared_ptr<void> state) override;
    std::shared_ptr<void> get_state() override;

    // Tell the callback target the position is changing (47) or has changed
    // (48); derived classes replace them to react to moves.
    virtual void notify_changed();
    virtual void notify_changing();

    // ---- position: no notice, no checkpoint ----
    void set_translation_xy(wxRealPoint p);
    void set_translation_xy(float x, float y);
    void set_translation_x(float x);
    void set_translation_y(float y);
    wxRealPoint get_translation_xy() const;
    // Sets the position and stores it as a checkpoint (also while locked).
    void set_initial_translation_xy(float x, float y);
    void set_initial_translation_xy(wxRealPoint p);

    // ---- drawing ----
    // Translation (x, y, 0) and scale (scale, scale, 1) on the current matrix.
    void apply_pivot_transformation();
    // The widget at its position; push keeps the modelview matrix.
    void render_base_translated(unsigned char push = 1);
    // A w by h pixel box at the position, in the move-set or plain colour
    // unless independent, with an optional outline.
    void render_fixed_size_with_outline(float w, float h, unsigned char outline);
    void render_fixed_size_with_outline(wxRealPoint wh, unsigned char outline);

    // The rest of the drag puts the pivot's centre under the pointer.
    void center_to_cursor();

    // ---- the move set ----
    void insert_in_moveset(unsigned char insert);
    bool is_in_moveset() const;
    static void reset_moveset();
    static void set_moveset(std::set<kvl_pivot*>& s);
    // Every member records its position as the start of a group move.
    static void goTempMove();
    // Moves every member by (dx, dy) from its recorded start.
    static void doTempMove(float dx, float dy, movement_type type);

    // Whether Ctrl is held now.
    static bool ctrl_held();

    // ---- fields ----
    float scale = 1;
    float translation_x = 0;
    float translation_y = 0;
    float translation_z = 0;         // moves the drawing in depth only
    double drag_origin[2] = {0, 0};  // pointer at the last press (pixels, y up)
    double press_offset[2] = {0, 0}; // pointer at the press minus the centre of the extents
    double drag_start[2] = {0, 0};   // position when the current drag or group move began
    uint8_t independent = 0;
    kvl_ioreceiver_widget xposition_receiver;
    kvl_ioreceiver_widget yposition_receiver;
    double pixel_scale_x = 1; // how much the last drawing scaled beyond translation and scale
    double pixel_scale_y = 1;
    uint8_t clamp_to_unit = 0; // group moves keep x and y in 0..1

    static inline std::set<kvl_pivot*> moveset;
    static inline glcolor moveset_color{1, 1, 0, 1};
    static inline glcolor plain_color{0.75f, 0.75f, 0.75f, 1};
    static inline glcolor outline_color{0.75f, 0.75f, 0.75f, 1};

private:
    void log_refused_position(int id, float v);
    uint8_t refused_position_logged = 0;
};
