#include "app/kvl_form_fields.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textentry.h>

namespace {

// A stored number as a control takes it: cut to the int range, which a
// control clamps further to its own.
int to_int(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int nearest_entry(int64_t index, unsigned count)
{
    if (count == 0)
        return wxNOT_FOUND;
    return int(std::clamp<int64_t>(index, 0, int64_t(count) - 1));
}

} // namespace

void kvl_form_fields::keep(const char* section, const char* key, std::function<void(kvl_config&)> write)
{
    m_writes[{section, key}] = std::move(write);
}

void kvl_form_fields::check(const char* section, const char* key, bool def, wxCheckBox* box)
{
    box->SetValue(m_conf.getBool(section, key, def));
    keep(section, key, [=](kvl_config& c) { c.setBool(section, key, box->GetValue()); });
}

void kvl_form_fields::radio(const char* section, const char* key, bool def, wxRadioButton* on,
                            wxRadioButton* off)
{
    const bool value = m_conf.getBool(section, key, def);
    (value ? on : off)->SetValue(true);
    keep(section, key, [=](kvl_config& c) { c.setBool(section, key, on->GetValue()); });
}

void kvl_form_fields::number(const char* section, const char* key, int64_t def, wxSpinCtrl* spin,
                             int shown_offset)
{
    spin->SetValue(to_int(m_conf.getLong(section, key, def) + shown_offset));
    keep(section, key,
         [=](kvl_config& c) { c.setLong(section, key, int64_t(spin->GetValue()) - shown_offset); });
}

void kvl_form_fields::number(const char* section, const char* key, int64_t def, wxSlider* slider)
{
    slider->SetValue(to_int(m_conf.getLong(section, key, def)));
    keep(section, key, [=](kvl_config& c) { c.setLong(section, key, slider->GetValue()); });
}

void kvl_form_fields::selection(const char* section, const char* key, int64_t def, wxChoice* choice)
{
    choice->SetSelection(nearest_entry(m_conf.getLong(section, key, def), choice->GetCount()));
    keep(section, key, [=](kvl_config& c) { c.setLong(section, key, choice->GetSelection()); });
}

void kvl_form_fields::selection(const char* section, const char* key, int64_t def, wxRadioBox* box)
{
    box->SetSelection(nearest_entry(m_conf.getLong(section, key, def), box->GetCount()));
    keep(section, key, [=](kvl_config& c) { c.setLong(section, key, box->GetSelection()); });
}

void kvl_form_fields::selection_or_first(const char* section, const char* key, int64_t def, wxRadioBox* box)
{
    const int64_t index = m_conf.getLong(section, key, def);
    box->SetSelection(index >= 0 && index < int64_t(box->GetCount()) ? int(index) : 0);
    keep(section, key, [=](kvl_config& c) { c.setLong(section, key, box->GetSelection()); });
}

void kvl_form_fields::text(const char* section, const char* key, const wxString& def, wxTextEntry* field)
{
    field->ChangeValue(m_conf.getString(section, key, def.utf8_string()));
    keep(section, key, [=](kvl_config& c) { c.setString(section, key, field->GetValue()); });
}

void kvl_form_fields::custom(const char* section, const char* key,
                             const std::function<void(kvl_config&)>& fill,
                             std::function<void(kvl_config&)> write)
{
    fill(m_conf);
    keep(section, key, std::move(write));
}

void kvl_form_fields::write(const char* section, const char* key,
                            const std::function<void(kvl_config&)>& write)
{
    write(m_conf);
    if (on_write)
        on_write(section, key);
}

void kvl_form_fields::store(const char* section, const char* key)
{
    const auto found = m_writes.find({section, key});
    if (found == m_writes.end())
        throw std::logic_error(std::string("settings: no control for ") + section + " " + key);
    found->second(m_conf);
    if (on_write)
        on_write(section, key);
}

void kvl_form_fields::store_all(const char* section, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        store(section, key);
}
