/*
 * Takes a file name from the document or the panel and hands it to the playlist's keystone loading
 * service when the row fires. The name is tested only at that moment, so an unsuitable one can be
 * stored and saved, and shows up as an error when fired.
 */
#include "playlist/kvl_playlistitem_keystone.h"

#include "playlist/kvl_playlist.h"

const kvl_playlistitem_shape kvl_playlistitem_keystone::shape_row{
    kvl_plitem_keystone, "Load Keystone", "This Item will load a Keystone File", true, load_error_text, true, true};

const kvl_playlistitem_file_row kvl_playlistitem_keystone::file_row{
    "##62", "Keystone files (*.kvlkeystone2)|*.kvlkeystone2", true};

kvl_playlistitem_keystone::kvl_playlistitem_keystone(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_keystone::~kvl_playlistitem_keystone() = default;

bool kvl_playlistitem_keystone::is_keystone_name(const wxString& name)
{
    // A plain substring test on the whole path: "a.kvlkeystone2" passes, and so does
    // "kvlkeystone/a.txt" because of its folder.
    return name.Find(name_test) != wxNOT_FOUND;
}

void kvl_playlistitem_keystone::action()
{
    if (KeystoneFilename.empty())
        return;
    if (!is_keystone_name(KeystoneFilename)) {
        KVL_ERROR((wxString(not_keystone_text) + KeystoneFilename).utf8_str());
        return;
    }
    // The service gets a copy, so the name it works with stays the same even if the member changes
    // during the load.
    const wxString path = KeystoneFilename;
    kvl_playlist::services.load_keystone(path);
}

void kvl_playlistitem_keystone::on_choose_file(imgui_panel_scope& scope)
{
    // The result is empty when there is no new name to store, and the selection is then left as it
    // is. The clear button and the panel row follow the same pattern.
    if (const auto name = file_row.choose(KeystoneFilename))
        scope.update_values(&t_playlistitem_keystone_data::KeystoneFilename, *name);
}

void kvl_playlistitem_keystone::on_clear(imgui_panel_scope& scope)
{
    if (const auto name = kvl_playlistitem_file_row::clear(KeystoneFilename))
        scope.update_values(&t_playlistitem_keystone_data::KeystoneFilename, *name);
}

void kvl_playlistitem_keystone::write_attributes(TiXmlElement& e)
{
    write_text_attribute(e, "KeystoneFilename", KeystoneFilename);
}

void kvl_playlistitem_keystone::read_attributes(const TiXmlElement& e)
{
    read_text_attribute(e, "KeystoneFilename", KeystoneFilename);
}

void kvl_playlistitem_keystone::render_fields(imgui_panel_scope& scope)
{
    if (const auto name = file_row.render(KeystoneFilename, scope.one_column_width()))
        scope.update_values(&t_playlistitem_keystone_data::KeystoneFilename, *name);
}
