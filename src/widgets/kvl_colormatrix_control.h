#pragma once
// The colour correction between the output image and the LED fixtures, and its
// editor. Each pixel grabber owns one: once per frame it hands its grabbed RGBA
// region to put_rgba and takes the corrected bytes back with get_rgba before
// they go out as DMX. The correction scales the colour bytes by a brightness
// curve and a curve per channel (curve value 0.5 is gain 1), then lets every
// byte rise and fall toward its target at a limited speed so that the fixtures
// fade instead of jumping. The curves are looked up once per input byte value
// into 256-entry tables, never per pixel. Main thread only.
#include <wx/arrstr.h>
#include <wx/gdicmn.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_splinecontrol.h"
#include "widgets/kvl_widget.h"

class kvl_colormatrix_control : public kvl_widget {
public:
    // Gain table and curve order.
    enum t_gain : int { gain_brightness = 0, gain_red = 1, gain_green = 2, gain_blue = 3 };

    kvl_colormatrix_control();
    ~kvl_colormatrix_control() override;

    kvl_wtype getType() override { return kvl_wt::colormatrix_control; }
    // The control's right edge; the chooser and the shown editor each get half
    // of the width left after a 0.1 gap.
    void set_w(float w) override;
    // The top edge of the control and of the curve editors.
    void set_h(float h) override;
    // The children take the pointer themselves.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The chooser, and beside it the editor it selects.
    void render() override;
    // Curve changes (kinds 50 and 51 from callback id 0) empty the gain tables.
    void callback(KVL_CALLBACK cb) override;
    // A "ColorMatrixControl" child with the damping times and the four curves.
    void save(TiXmlElement& parent) override;
    // e is the "ColorMatrixControl" element; what it lacks stays as it is.
    void load(TiXmlElement& e, long load_offset) override;

    // A new image size: every level starts at 0, so the output fades in.
    void init(wxSize size);
    // One grabbed image of the size given to init, RGBA row after row.
    // `length` is the byte count of the buffer; unless it is exactly
    // width x height x 4 nothing is read, the frame is skipped and the mismatch
    // reported once (until the next init). True when the levels advanced.
    bool put_rgba(const unsigned char* rgba, unsigned long length);
    // Writes the corrected image, width x height x 4 bytes, into `out`, whose
    // capacity in bytes is `capacity`. A buffer too small for the image gets
    // nothing (reported once until the next init). True when written.
    bool get_rgba(unsigned char* out, unsigned long capacity) const;
    // Empties the four gain tables; they refill from the curves on next use.
    void clear_caches();

    // Bytes of one image at the current size (0 before init).
    size_t image_bytes() const;
    // Table k's entry for input byte d as the correction uses it (filled from
    // the curves when not filled since the last clear_caches).
    double gain(int k, unsigned char d);
    // The damped level of byte i, 0..1; 0 beyond the image.
    double level(size_t i) const;

    wxSize grabsize{0, 0};
    std::unique_ptr<double[]> levels;
    int64_t last_put_millis = 0;
    double gaintables[4][256] = {};

    kvl_combo chooser;
    kvl_splinecontrol rgb_spline;
    kvl_splinecontrol r_spline;
    kvl_splinecontrol g_spline;
    kvl_splinecontrol b_spline;
    kvl_intcontrol damp_up;
    kvl_intcontrol damp_down;

    // The chooser's entries: "Damp Up", "Damp Down", "Brightness", "Red Curve",
    // "Green Curve", "Blue Curve"; the index selects the editor shown.
    static inline wxArrayString choices;
    static inline const glcolor panelcolour{0.45f, 0.45f, 0.45f, 1.0f};

    // Damping times in ms, the range of both number fields.
    static constexpr int damp_min_ms = 10;
    static constexpr int damp_max_ms = 50000;

private:
    kvl_splinecontrol& curve(int k);
    void fill_gains(unsigned char d);
    void report_size_mismatch(const char* what, unsigned long given) const;

    // Input bytes whose entries in all four tables are filled from the curves.
    std::bitset<256> filled;

    // Set once a size mismatch was reported; init re-arms it.
    mutable uint8_t mismatch_reported = 0;
};
