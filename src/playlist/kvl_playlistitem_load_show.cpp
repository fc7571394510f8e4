#include "playlist/kvl_playlistitem_load_show.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <wx/intl.h>

#include "io/kvl_iotimer.h"
#include "playlist/kvl_playlist.h"
#include "utils/kvl_xml.h"

const kvl_playlistitem_shape kvl_playlistitem_load_show::shape_row{
    kvl_plitem_load_show, "Load Show", "This Item will load a new Show", true, load_error_text, false, true};

const kvl_playlistitem_file_row kvl_playlistitem_load_show::file_row{"##44", "Show file (*.kvl)|*.kvl", false};

kvl_playlistitem_load_show::kvl_playlistitem_load_show(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_load_show::~kvl_playlistitem_load_show() = default;

void kvl_playlistitem_load_show::action()
{
    time_action_issued = millis;
    if (ShowFile.empty())
        return;
    try {
        kvl_playlist::services.schedule_show_load(ShowFile, go_delay());
    } catch (...) {
        KVL_INFO(wxString(handover_failed_text));
    }
}

double kvl_playlistitem_load_show::bar_fraction() const
{
    if (time_action_issued <= 0)
        return 0;
    double warp = kvl_iotimer::get_warped_or_normal_factor();
    if (!std::isfinite(warp) || warp <= 0)
        warp = 1;
    return time_passed_since_action_issued_millis() / (double(go_delay()) / warp);
}

void kvl_playlistitem_load_show::render_progressbar(double const& height)
{
    if (time_action_issued <= 0)
        return;
    const float fraction = float(bar_fraction());
    if (!(fraction > 0))
        return;
    bar_colour.set_color();
    BBOX bar(0, 0, std::min(1.0f, fraction) * (extents.x2 - extents.x1), float(height));
    bar.do_gl_rect();
}

void kvl_playlistitem_load_show::on_choose_file(imgui_panel_scope& scope)
{
    if (const auto name = file_row.choose(ShowFile))
        scope.update_values(&t_playlistitem_load_show_data::ShowFile, *name);
}

void kvl_playlistitem_load_show::on_clear(imgui_panel_scope& scope)
{
    if (const auto name = kvl_playlistitem_file_row::clear(ShowFile))
        scope.update_values(&t_playlistitem_load_show_data::ShowFile, *name);
}

void kvl_playlistitem_load_show::write_attributes(TiXmlElement& e)
{
    write_text_attribute(e, "ShowFile", ShowFile);
    int32_t delay = int32_t(std::clamp<int64_t>(AutoPlayDelay, INT32_MIN, INT32_MAX));
    txml(e) << tf("AutoPlay", AutoPlay) << tf("AutoPlayDelay", delay);
}

void kvl_playlistitem_load_show::read_attributes(const TiXmlElement& e)
{
    read_text_attribute(e, "ShowFile", ShowFile);
    kvl_playlistitem_shape_read(e, "AutoPlay", AutoPlay);
    kvl_playlistitem_shape_read(e, "AutoPlayDelay", AutoPlayDelay);
}

void kvl_playlistitem_load_show::render_fields(imgui_panel_scope& scope)
{
    if (const auto name = file_row.render(ShowFile, scope.one_column_width()))
        scope.update_values(&t_playlistitem_load_show_data::ShowFile, *name);
    bool play = AutoPlay != 0;
    const std::string play_label = (wxGetTranslation("Auto play after load") + "##78").utf8_string();
    if (ImGui::Checkbox(play_label.c_str(), &play))
        scope.update_values(&t_playlistitem_load_show_data::AutoPlay, static_cast<unsigned char>(play ? 1 : 0));
    if (AutoPlay) {
        int delay = int(std::clamp<int64_t>(AutoPlayDelay, INT32_MIN, INT32_MAX));
        const std::string delay_label = (wxGetTranslation("Auto play delay") + "##86").utf8_string();
        if (ImGui::InputInt(delay_label.c_str(), &delay, 1, 100))
            scope.update_values(&t_playlistitem_load_show_data::AutoPlayDelay, int64_t(delay));
    }
}
