/*
 * Draws a folding strip and the sequences it owns, and passes them the timeline's position. Both
 * constructors end in init, which makes the first sequence and activates it. Activation concerns
 * the last sequence in the list and, if configured, sends its key points to the motor faders. A
 * double click only sets the fold direction; render then moves the fold by one step per frame.
 */
#include "audio/kvl_sequence_container.h"

#include <stdexcept>

#include <wx/translation.h>

#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr float name_width = 12;
constexpr float z_step = 0.0001f;

const glcolor dark{0.2f, 0.2f, 0.2f, 1};
const glcolor bright{0.9f, 0.9f, 0.9f, 1};
const glcolor amber{200 / 255.0f, 165 / 255.0f, 0, 1};
const glcolor orange{250 / 255.0f, 120 / 255.0f, 0, 1};

} // namespace

kvl_sequence_container::kvl_sequence_container()
{
    name_button.setText(wxGetTranslation("Timeline sequence"));
    init();
}

kvl_sequence_container::kvl_sequence_container(kvl_track_patchinterface* patch, const wxString& patch_name)
{
    // Before anything is made that the throw would leave behind.
    if (!patch)
        throw std::runtime_error("Null pointer");
    name_button.setText(patch_name);
    init();
}

kvl_sequence_container::~kvl_sequence_container()
{
    if (active_member == this)
        active_member = nullptr;
    // The pointers are weak, so a sequence deleted elsewhere tests as null and is skipped. The
    // others go through the registry while it exists and are deleted directly otherwise.
    for (const kvl_wptr<kvl_sequence>& s : sequences) {
        if (!s)
            continue;
        if (mr)
            mr->delete_orphaned_widget(kvl_wptr<kvl_widget>(s));
        else
            delete s.get();
    }
}

void kvl_sequence_container::init()
{
    folded_box = BBOX(0, 0, 32, 1);
    unfolded_box = BBOX(0, 0, 32, 10);
    current_box = unfolded_box;
    box = unfolded_box;
    fold_direction = 1;
    // A full move from 0 to 1 takes nine frames: eight steps reach 0.96 and the ninth is cut to 1.
    fold_step = 0.12f;
    name_button.set_w(name_width);
    sequences.push_back(kvl_wptr<kvl_sequence>(new kvl_sequence()));
    // Comes after the sequence is added, because on_activate works on the last element and returns
    // early from an empty list.
    active_member = this;
    on_activate();
}

void kvl_sequence_container::on_activate()
{
    if (sequences.empty() || !sequences.back())
        return;
    kvl_sequence& s = *sequences.back();
    s.set_active();
    bool send = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        send = conf->getBool("/io/midi/", "send_to_motorfader", false);
    }
    if (send)
        send_key_points_to_motorfaders(s);
}

void kvl_sequence_container::send_key_points_to_motorfaders(kvl_sequence& s)
{
    if (!motorfader_hook)
        return;
    unsigned i = 0;
    for (const kvl_wptr<kvl_pivot>& p : s.curve.key_points) {
        // Counts before the null test, so a missing key point leaves a gap and the later ones keep
        // their numbers; the first is 1.
        ++i;
        // A key point already handed to the registry's deletion sends nothing.
        if (!p)
            continue;
        const wxRealPoint xy = p->get_translation_xy();
        const wxString root = wxString(motorfader_root) << i << "/";
        motorfader_hook(root + "xposition", float(xy.x));
        motorfader_hook(root + "yposition", float(xy.y));
    }
}

void kvl_sequence_container::do_animation(double x)
{
    // Does not look at the fold, so a folded container goes on animating its receivers.
    for (const kvl_wptr<kvl_sequence>& s : sequences)
        if (s)
            s->do_animation(x);
}

void kvl_sequence_container::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    if (zs.state == kvl_zs::release) {
        set_active();
    } else if (zs.state == kvl_zs::double_click) {
        // Acts only at the two end positions; a double click during the movement changes nothing.
        if (fp_eq(fold, 0.0f))
            fold_direction = 1;
        else if (fp_eq(fold, 1.0f))
            fold_direction = -1;
    }
}

void kvl_sequence_container::render(wxRealPoint pos_scale)
{
    const float old = fold;
    fold += fold_step * fold_direction;
    if (fold < 0 || fold > 1) {
        fold = fold < 0 ? 0.0f : 1.0f;
        // Stops the movement at either end until the next double click gives a direction.
        fold_direction = 0;
    }
    // Blends the two boxes by the fold from before this step: at 0.5 the height is halfway between
    // 1 and 10, which is 5.5.
    current_box = BBOX(
        (1 - old) * folded_box.x1 + old * unfolded_box.x1, (1 - old) * folded_box.y1 + old * unfolded_box.y1,
        (1 - old) * folded_box.x2 + old * unfolded_box.x2, (1 - old) * folded_box.y2 + old * unfolded_box.y2);
    box = current_box;

    glmodelmatrixpusher keep;
    const float w = get_w();
    {
        glmodelmatrixpusher name;
        kvl_glTranslated(float(1.02 * w * pos_scale.x / pos_scale.y),
                         (fp_eq(fold, 0.0f) ? box.y1 : box.y2) - name_button.get_h(), z_step);
        dark.set_color();
        name_button.render();
    }
    kvl_glTranslated(0, -name_button.get_h(), z_step);
    // Comes after the name button is drawn, so the button is not squeezed; the sequences below
    // inherit the scale.
    kvl_glScaled(float(1.0 / pos_scale.y), 1, 1);
    (active_member == this ? orange : amber).set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, z_step);
    bright.set_color();
    render_outline();
    // Sequences are drawn only once the strip is fully open.
    if (!fp_eq(fold, 1.0f))
        return;
    kvl_glTranslated(0, box.y2, z_step);
    for (const kvl_wptr<kvl_sequence>& s : sequences) {
        if (!s)
            continue;
        // The moves add up, so the sequences stack downwards from the top edge, each by its own
        // height.
        kvl_glTranslated(0, -s->get_h(), 0);
        s->render(pos_scale);
    }
}
