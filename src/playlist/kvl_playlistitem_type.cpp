/*
 * Holds the fixed table that describes the playlist cell kinds and answers two questions from it:
 * which row belongs to a number, and which colour is configured for it. The colour lookup goes
 * through the row lookup first, then asks the configuration under the row's own key, with the
 * row's default as the fallback text. The table is constant; the configuration is read anew on
 * each colour request, so a changed setting shows at the next call.
 */
#include "playlist/kvl_playlistitem_type.h"

#include <array>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {
// Default colours are 8-bit values stored as floats.
glcolor rgb(int r, int g, int b)
{
    // Scales 0..255 to 0..1 with full opacity: rgb(34, 145, 66) gives about 0.133, 0.569, 0.259.
    return glcolor(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f);
}
} // namespace

// The element name does not identify a row: the time and date conditions share PlaylistItemAdvance
// with Auto Step. The array length is written out, so it has to grow with each added row.
static const std::array<kvl_playlistitem_kind_info, 22> kind_table = {{
    {kvl_plitem_none, "PlaylistItemNone", "Clear", "PlaylistItemNone", glcolor(0.45f, 0.45f, 0.45f, 1), ""},
    {kvl_plitem_trigger, "PlaylistItemTrigger", "Clip Trigger", "PlaylistItemTrigger", rgb(34, 145, 66),
     "Trigger Clip"},
    {kvl_plitem_fade, "PlaylistItemFade", "Clip Fade", "PlaylistItemFade", rgb(39, 174, 96), "Clip Fade"},
    {kvl_plitem_advance, "PlaylistItemAdvance", "Auto Step", "PlaylistItemAdvance", rgb(26, 188, 156), "Auto Step"},
    {kvl_plitem_clear, "PlaylistItemClear", "Clip Stop", "PlaylistItemClear", rgb(22, 160, 133), "Clear Clips"},
    {kvl_plitem_io, "PlaylistItemIo", "IO Command", "PlaylistItemIo", rgb(52, 152, 219), "IO Command"},
    {kvl_plitem_keystone, "PlaylistItemKeystone", "Load Keystone", "PlaylistItemKeystone", rgb(41, 128, 185),
     "Load Keystone"},
    {kvl_plitem_cond_time, "PlaylistItemAdvance", "Time Condition", "PlaylistItemCondTime", rgb(155, 89, 182),
     "Time Condition"},
    {kvl_plitem_cond_date, "PlaylistItemAdvance", "Date Condition", "PlaylistItemCondData", rgb(142, 68, 173),
     "Date Condition"},
    {kvl_plitem_send_dmx, "PlaylistItemSendDmx", "DMX Command", "PlaylistItemSendDmx", rgb(52, 73, 94),
     "DMX Command"},
    {kvl_plitem_send_midi, "PlaylistItemSendMIDI", "MIDI Command", "PlaylistItemSendMIDI", rgb(44, 62, 80),
     "MIDI Command"},
    {kvl_plitem_timeline, "PlaylistItemTimeline", "Timeline", "PlaylistItemTimeline", rgb(0, 64, 128), "Timeline"},
    {kvl_plitem_timeline_stop, "PlaylistItemTimelineStop", "Timeline Stop", "PlaylistItemTimelineStop",
     rgb(0, 64, 168), "Timeline Stop"},
    {kvl_plitem_frame_step, "PlaylistItemFrameStep", "Frame Step", "PlaylistItemFrameStep", rgb(26, 188, 156),
     "Frame Step"},
    {kvl_plitem_sys_command, "PlaylistItemSysCommand", "System Command", "PlaylistItemSysCommand",
     rgb(44, 93, 187), "System Command"},
    {kvl_plitem_send_osc, "PlaylistItemSendOSC", "OSC Command", "PlaylistItemSendOSC", rgb(51, 68, 94),
     "OSC Command"},
    {kvl_plitem_reset_counter, "PlaylistItemResetCounter", "Reset Counter", "PlaylistItemResetCounter",
     rgb(116, 27, 0), "Reset Counter"},
    {kvl_plitem_pjlink, "PlaylistItemPJLINKCommand", "PJLINK Command", "PlaylistItemPJLINKCommand",
     rgb(6, 64, 155), "PJLINK Command"},
    {kvl_plitem_shutdown, "PlaylistItemShutdown", "Shutdown Command", "PlaylistItemShutdown", rgb(124, 0, 0),
     "Shutdown Command"},
    {kvl_plitem_load_show, "PlaylistItemLoadShow", "Load Show", "PlaylistItemLoadShow", rgb(255, 146, 0),
     "Load Show"},
    {kvl_plitem_goto_start, "PlaylistItemGotoStart", "Go to Start", "PlaylistItemGotoStart", rgb(45, 166, 97),
     "Go to Start"},
    {kvl_plitem_javascript, "PlaylistItemJavaScript", "Javascript", "PlaylistItemJavaScript", rgb(255, 180, 0),
     "Javascript"},
}};

const kvl_playlistitem_kind_info* kvl_playlistitem_kind(int type)
{
    // Searched by number, not indexed: the numbers have a gap at 21, so Javascript with number 22
    // sits at index 21.
    for (const auto& row : kind_table)
        if (row.type == type)
            return &row;
    return nullptr;
}

glcolor kvl_playlistitem_configured_colour(int type)
{
    const kvl_playlistitem_kind_info* row = kvl_playlistitem_kind(type);
    // The whole row is replaced, so an unknown number also uses the empty cell's colour key and
    // follows its configured colour.
    if (!row)
        row = kvl_playlistitem_kind(kvl_plitem_none);
    glcolor c = row->default_colour;
    wxString text;
    {
        kvl_singleton_ref<kvl_config> conf;
        // The default goes in as text because the configuration stores colours as strings; the
        // result is copied out so that it outlives the configuration reference.
        text = conf->getString(kvl_plitem_color_section, row->colour_key, row->default_colour.to_string().utf8_string());
    }
    c.from_string(text);
    return c;
}
