/*
 * Runs a feedback loop between two threads: the main thread stores the slider values in atomics,
 * processaudio moves each band from there towards its level in the new block, and
 * before_render_frame puts the results on the sliders and reads back what they hold. Element 0 of
 * the sliders is the damping, so band loops start at 1 in the sliders and the tables alike. The
 * static entries reach the panel through analysis_panel and count themselves in analyses_running,
 * which the destructor waits on. The rest draws the info line and the row of audio controls.
 */
#include "audio/kvl_linksunten.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>
#include <wx/translation.h>

#include "audio/kvl_fft.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr const char* generators = "/generators/";
constexpr long default_band_count = 16;
constexpr double default_damp = 0.5;
// Damping steps a band may rise by in one block; it falls by one.
constexpr double rise_steps = 5.0;
// At a damping of 0.5 one step is 0.05, so a band may rise by 0.25 and fall by 0.05 in a block.
constexpr double damp_step_scale = 0.1;
constexpr float correction_high = 0.8f;
constexpr float correction_down = 0.1f;
constexpr float correction_up = 0.01f;
constexpr size_t taps_turning_red = 6;
constexpr float z_step = 0.0001f;
constexpr float info_right_margin_px = 3;

const glcolor slider_colour{0.45f, 0.45f, 0.45f, 1.0f};
const glcolor tap_colour{0.8f, 0.8f, 0.8f, 0.8f};
const glcolor tap_red{0.8f, 0.0f, 0.0f, 0.8f};

// The analysis tables, used only on the callback thread after construction.
double analysis_in[kvl_linksunten::analysis_samples];
double analysis_re[kvl_linksunten::analysis_samples];
double analysis_im[kvl_linksunten::analysis_samples];
double analysis_magnitude[kvl_linksunten::analysis_samples];
// Entry 0 stays unused in both tables, since index 0 belongs to the damping slider.
int blocksize[kvl_linksunten::band_table_size];
float correctionfactor[kvl_linksunten::band_table_size];

} // namespace

kvl_linksunten::kvl_linksunten()
{
    // The table is static and outlives a panel, so a new panel starts from neutral gains instead
    // of those an earlier one had reached.
    for (float& f : correctionfactor)
        f = 1.0f;
    bool analyser = true;
    int64_t bands = default_band_count;
    double damp = default_damp;
    {
        kvl_singleton_ref<kvl_config> conf;
        analyser = conf->getBool(generators, "openaudioanalyzer", true);
        bands = conf->getLong(generators, "audiocontrols", default_band_count);
        damp = conf->getDouble(generators, "dampvalue", default_damp);
    }
    // With the damping slider at index 0, 511 bands fill the 512 table entries; 600 becomes 511
    // and -3 becomes 0.
    if (bands < 0 || bands > int64_t(most_bands)) {
        const int64_t kept = std::clamp<int64_t>(bands, 0, most_bands);
        KVL_INFO_ONCE(wxString::Format("/generators/ audiocontrols %lld is outside 0 to %u: %lld band sliders",
                                       static_cast<long long>(bands), most_bands, static_cast<long long>(kept)));
        bands = kept;
    }
    if (!std::isfinite(damp))
        damp = default_damp;
    // Without the analyser the slider vector stays empty, which processaudio, before_render_frame
    // and the destructor take as their sign to do nothing with it.
    if (analyser) {
        auto damping = std::make_unique<kvl_slider>();
        damping->setValue(float(damp));
        damping->setStatic("/kvl/audiochannel/dampcontroller");
        damping->set_tooltip(wxGetTranslation("audiodampcontroller"));
        analyser_sliders.push_back(std::move(damping));
        for (unsigned i = 0; i < unsigned(bands); ++i) {
            auto band = std::make_unique<kvl_slider>();
            band->setStatic(wxString::Format("/kvl/audiochannel%u", i));
            band->set_tooltip(wxString::Format("audio channel %u / shift-drag to create link", i));
            analyser_sliders.push_back(std::move(band));
        }
    }
    beat_slider.setStatic("/kvl/beatslider");
    beat_button.setStatic("/kvl/beatbutton");
    beat_button.set_tooltip(wxGetTranslation("beat tap button.(counts mouseup AND mousedown)"));
    beat_circle.setStatic("/kvl/beatcircle");
    beat_button.set_callback(kvl_wptr<kvl_widget>(this), tap_callback_id);

    const size_t n = analyser_sliders.size();
    // Sized once, with the same indices as analyser_sliders; a slider added later would have no
    // element here. The loop below gives every slider's element its first value.
    slider_values.reset(new std::atomic<float>[std::max<size_t>(n, 1)]);
    new_values.reset(new std::atomic<float>[std::max<size_t>(n, 1)]);
    for (size_t i = 0; i < n; ++i) {
        slider_values[i].store(analyser_sliders[i]->getValue());
        new_values[i].store(0.0f);
    }
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
    // Comes last, because the callback thread may enter processaudio as soon as the pointer is
    // visible and needs the sliders and both arrays complete.
    analysis_panel.store(this);
}

kvl_linksunten::~kvl_linksunten()
{
    if (lu == this)
        lu = nullptr;
    // A block already inside the analysis finishes before the sliders go.
    kvl_linksunten* self = this;
    // Takes the pointer back only if it still names this panel, so a newer panel stays connected.
    analysis_panel.compare_exchange_strong(self, nullptr);
    // The pointer must be cleared before this wait. An entry raises the counter before it loads
    // the pointer, so it either finds null or is counted here until it has finished.
    while (analyses_running.load() > 0)
        std::this_thread::yield();
    if (!analyser_sliders.empty()) {
        kvl_singleton_ref<kvl_config> conf;
        conf->setDouble(generators, "dampvalue", double(analyser_sliders[0]->getValue()));
    }
    analyser_sliders.clear();
}

void kvl_linksunten::show_hover_help(const wxString& line)
{
    if (kvl_linksunten* panel = kvl_widget::lu)
        panel->info_button.setText(line);
}

int kvl_linksunten::band_size(unsigned k)
{
    return k < band_table_size ? blocksize[k] : 0;
}

float kvl_linksunten::correction_factor(unsigned k)
{
    return k < band_table_size ? correctionfactor[k] : 0.0f;
}

void kvl_linksunten::analyse_input(const short* samples, unsigned long count)
{
    // Raised before the pointer is loaded; in the other order the panel could be destroyed between
    // the load and the count.
    analyses_running.fetch_add(1);
    if (kvl_linksunten* panel = analysis_panel.load())
        panel->processaudio(samples, count);
    analyses_running.fetch_sub(1);
}

void kvl_linksunten::add_midi_clock_tick(float ms)
{
    // Counted like an analysis, so that a panel going away waits for it.
    analyses_running.fetch_add(1);
    if (kvl_linksunten* panel = analysis_panel.load()) {
        std::lock_guard<std::recursive_mutex> lock(panel->tick_mutex);
        panel->midi_clock_ticks.push_back(ms);
        while (panel->midi_clock_ticks.size() > most_midi_clock_ticks)
            panel->midi_clock_ticks.pop_front();
    }
    analyses_running.fetch_sub(1);
}

void kvl_linksunten::processaudio(const short* samples, unsigned long count)
{
    if (kvl_frameclock::shuttingdown.load() || !samples)
        return;
    const size_t a = analyser_sliders.size();
    if (a == 0)
        return;
    // The tables hold 1024 samples, so only the first 1024 of a longer block are analysed.
    count = std::min(count, analysis_samples);
    for (unsigned long i = 0; i < count; ++i)
        analysis_in[i] = double(samples[i]);
    // The count has to be a power of two from 2 up for the transform to write new output; a null
    // imaginary input stands for all zeros.
    fft_double(unsigned(count), false, analysis_in, nullptr, analysis_re, analysis_im);
    // Starting above zero keeps the division by the peak defined for a silent block, whose bands
    // then come out as 0.
    double peak = double(FLT_MIN);
    for (unsigned long i = 0; i < count; ++i) {
        const float re = float(analysis_re[i]), im = float(analysis_im[i]);
        analysis_magnitude[i] = double(std::sqrt(re * re + im * im));
        peak = std::max(peak, analysis_magnitude[i]);
    }
    // Band k gets a share of the bins in proportion to k squared, rounded up. With 4 bands and
    // 1024 samples the squares add up to 30 and the sizes are 35, 137, 308 and 547. That makes
    // 1027, three more than there are bins, which is why the summing below limits its index.
    double squares = 0;
    for (size_t k = 1; k < a; ++k)
        squares += double(k * k);
    for (size_t k = 1; k < a; ++k) {
        const int size = int(std::ceil(double(count) * double(k * k) / squares));
        blocksize[k] = size > 0 ? size : 1;
    }
    const double c = damp_step_scale * double(slider_values[0].load());
    unsigned long bin = 0;
    // The bin index runs on from band to band, so each band begins where the one before it ended.
    for (size_t k = 1; k < a; ++k) {
        double sum = 0;
        for (int j = 0; j < blocksize[k]; ++j) {
            // Past the last bin the last one counts again.
            sum += count ? analysis_magnitude[std::min(bin, count - 1)] : 0.0;
            ++bin;
        }
        // The sum is taken relative to the block's strongest bin, so loudness alone does not raise
        // it. One gain, that of the middle index a / 2, serves the bands: index 8 with 16 bands.
        double g = sum / peak * double(correctionfactor[a / 2]);
        // Zero has no finite logarithm and is left as it is. A scaled sum of 10 gives 1, and one
        // below 1 turns negative and ends as 0 after the clamp.
        if (g > 0)
            g = std::log10(g);
        const double h = double(slider_values[k].load());
        // Limits the move from the held value h. With h at 0.4 and c at 0.05, a level of 0.9 gives
        // 0.65, a level of 0.1 gives 0.35, and 0.5 is reached at once.
        const double v = g > h + rise_steps * c ? h + rise_steps * c : std::max(h - c, g);
        // The gain drops ten times faster than it recovers: one block above 0.8 costs as much as
        // ten others bring back.
        correctionfactor[k] += v > double(correction_high) ? -correction_down : correction_up;
        // Written as a negated comparison so that NaN is reset to 0 as well as a negative gain.
        if (!(correctionfactor[k] > 0))
            correctionfactor[k] = 0;
        // As the slider will hold it; the next block starts from there.
        const float kept = std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f;
        // Stored twice: here for the main thread to show, and in slider_values because the next
        // block may arrive before a frame has been drawn.
        new_values[k].store(kept);
        slider_values[k].store(kept);
    }
    // Raised only after all bands are stored, so the main thread does not start on a half-written
    // first set.
    new_values_ready.store(true);
}

void kvl_linksunten::before_render_frame()
{
    kvl_widget::before_render_frame();
    const size_t a = analyser_sliders.size();
    if (a == 0)
        return;
    // The flag is lowered before the values are read, so a block that finishes during the loop
    // raises it again and is shown in the next frame.
    if (new_values_ready.exchange(false))
        for (size_t k = 1; k < a; ++k)
            analyser_sliders[k]->setValue(new_values[k].load());
    // What the sliders hold now (moved by hand, by inputs or by links).
    for (size_t k = 0; k < a; ++k)
        slider_values[k].store(analyser_sliders[k]->getValue());
}

void kvl_linksunten::callback(KVL_CALLBACK cb)
{
    if (cb.id_number() == tap_callback_id && cb.kind_number() == kvl_zs::press)
        tap_times.push_back(float(millis.load()));
}

void kvl_linksunten::render()
{
    render_info_text();
}

void kvl_linksunten::render_info_text()
{
    // Each small step in z lifts the next layer in front of the last; the final translation takes
    // both steps back for whatever is drawn afterwards.
    kvl_glTranslated(0, 0, z_step);
    panel_colour.set_color();
    kvl_widget::render();
    kvl_glTranslated(0, 0, z_step);
    const wxRealPoint pointer = getMousePositionInWindowsPixels_KVL_RealPoint();
    // Outside the corner the text is left alone, so a hover help or status line stays until
    // something else replaces it.
    if (pointer.x <= corner_x && pointer.y < corner_y) {
        wxString line = wxString::Format(".kvl %3.2ffps", double(getFPS()));
        const wxString master = master_address_hook ? master_address_hook() : wxString();
        if (!master.empty())
            line += " - remote synced by " + master;
        info_button.setText(line);
    }
    // The line fills the panel's strip, but for a margin on the right. Its
    // extents are set here rather than by drawing the button: in the pick
    // list it would take the pointer from the panel (a drop on the panel
    // deletes), and its own hover help would wrap the line again.
    const float w = box.x2 - box.x1;
    const float w_px = extents.x2 - extents.x1;
    // Converts the pixel margin to box units: a box 60 wide shown on 300 pixels gives 3 * 60 / 300
    // = 0.6. Without a pixel width there is no margin.
    const float margin = w_px > 0 ? info_right_margin_px * w / w_px : 0.0f;
    const float right = std::max(0.0f, w - margin);
    info_button.box = BBOX(box.x1, box.y1, box.x1 + right, box.y2);
    info_button.extents =
        BBOX(extents.x1, extents.y1, std::max(extents.x1, extents.x2 - info_right_margin_px), extents.y2);
    {
        glmodelmatrixpusher keep;
        info_button.render_label();
    }
    kvl_glTranslated(0, 0, -2 * z_step);
}

void kvl_linksunten::render_audiocontrols(float editor_width)
{
    glmodelmatrixpusher keep;
    const size_t a = analyser_sliders.size();
    // Six units of the width are held back and the rest is shared out: an editor width of 40 with
    // 17 sliders gives 2 for each.
    const float w = a ? (editor_width - 6) / float(a) : 0.0f;
    const BBOX px = getExtents().ordered();
    const float px_w = px.x2 - px.x1;
    // Two pixels expressed in the panel's box units, or 0 while the panel has no width on screen.
    const float gap = px_w > 0 ? (box.x2 - box.x1) / px_w * 2 : 0.0f;
    beat_slider.set_box(BBOX(0, 0, 1, 1));
    beat_button.box = BBOX(0, 0, 0.25f, 1);
    for (auto& s : analyser_sliders) {
        s->set_box(BBOX(0, 0, w, 1));
        slider_colour.set_color();
        s->render();
        // Moves the origin past the slider just drawn, so each control can use a box that starts
        // at 0; the pusher at the top restores the matrix on every return.
        kvl_glTranslated(w + gap, 0, 0);
    }
    bool show_timeloop = true;
    int64_t detection = 0;
    {
        kvl_singleton_ref<kvl_config> conf;
        show_timeloop = conf->getBool(generators, "showtimeloop", true);
        detection = conf->getLong(generators, "beatdetectiontype", 0);
    }
    if (!show_timeloop)
        return;
    // The tap button takes room in the row only for this detection type; otherwise the beat slider
    // follows the bands directly.
    if (detection == 1) {
        beat_button.setText(wxString::Format("%lu", static_cast<unsigned long>(tap_times.size())));
        (tap_times.size() < taps_turning_red ? tap_colour : tap_red).set_color();
        beat_button.render();
        kvl_glTranslated(beat_button.box.x2 - beat_button.box.x1 + gap, 0, 0);
    }
    beat_slider.set_tooltip(wxString::Format("bpm %.02f", getBPM()));
    slider_colour.set_color();
    beat_slider.render();
    kvl_glTranslated(beat_slider.box.x2 - beat_slider.box.x1, 0, 0);
    beat_circle.render();
}
