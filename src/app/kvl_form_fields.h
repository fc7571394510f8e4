#pragma once
// The configuration keys of one settings form, paired with its controls.
// Owned by one launcher call; main thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include <wx/string.h>

#include "utils/kvl_config.h"

class wxCheckBox;
class wxChoice;
class wxRadioBox;
class wxRadioButton;
class wxSlider;
class wxSpinCtrl;
class wxTextEntry;

// The keys of one form: each is read with its default into its control as it
// is added (so the fill order is the order of the calls) and written back from
// the control by store, in the order the launcher asks.
class kvl_form_fields {
public:
    explicit kvl_form_fields(kvl_config& conf) : m_conf(conf) {}
    kvl_form_fields(const kvl_form_fields&) = delete;
    kvl_form_fields& operator=(const kvl_form_fields&) = delete;

    // setBool from a check box.
    void check(const char* section, const char* key, bool def, wxCheckBox* box);
    // setBool from the first of a radio pair; `off` is the other button.
    void radio(const char* section, const char* key, bool def, wxRadioButton* on, wxRadioButton* off);
    // setLong from a spin control that shows the stored value + `shown_offset`.
    void number(const char* section, const char* key, int64_t def, wxSpinCtrl* spin, int shown_offset = 0);
    void number(const char* section, const char* key, int64_t def, wxSlider* slider);
    // setLong of a selection index; a stored index beyond the entries selects
    // the nearest entry.
    void selection(const char* section, const char* key, int64_t def, wxChoice* choice);
    void selection(const char* section, const char* key, int64_t def, wxRadioBox* box);
    // The same, but a stored index beyond the entries selects the first.
    void selection_or_first(const char* section, const char* key, int64_t def, wxRadioBox* box);
    // setString from a text field or the text of a combo box.
    void text(const char* section, const char* key, const wxString& def, wxTextEntry* field);
    // Any other pairing: `fill` runs now, `write` when the key is stored.
    void custom(const char* section, const char* key, const std::function<void(kvl_config&)>& fill,
                std::function<void(kvl_config&)> write);
    // A key whose write-back has no control of this table (the place, a
    // form's own store): `write` runs now, journalled like the others.
    void write(const char* section, const char* key, const std::function<void(kvl_config&)>& write);

    // Writes the key back from its control; a key never added is a launcher's
    // fault (std::logic_error).
    void store(const char* section, const char* key);
    // store for each key of `section`, in order.
    void store_all(const char* section, std::initializer_list<const char*> keys);

    kvl_config& conf() { return m_conf; }

    // Called after every write-back with its section and key. Tests journal.
    static inline std::function<void(const std::string& section, const std::string& key)> on_write;

private:
    void keep(const char* section, const char* key, std::function<void(kvl_config&)> write);

    kvl_config& m_conf;
    std::map<std::pair<std::string, std::string>, std::function<void(kvl_config&)>> m_writes;
};
