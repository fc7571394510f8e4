#include "io/kvl_iotuio.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "utils/kvl_config.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {

const char* const cursor_profile = "2Dcur";
// The parameters of a 2Dcur "set" message in message order; the first is the touch id.
const char* const cursor_parameters[] = {"s", "x", "y", "X", "Y", "m"};

wxString event_name(const wxString& profile, int32_t tap, const wxString& parameter)
{
    return wxString::Format("%s_Tap%02i_%s", profile, int(tap), parameter);
}

} // namespace

kvl_iotuio::kvl_iotuio() : kvl_iobase("tuio", t_event::source_tuio)
{
    buildEventList();
}

kvl_iotuio::~kvl_iotuio() = default;

void kvl_iotuio::buildEventList()
{
    {
        kvl_singleton_ref<kvl_config> conf;
        m_max_tap_count = conf->getLong("/io/tuio/", "max_tap_count", default_max_tap_count);
    }
    if (m_max_tap_count > max_tap_limit) {
        KVL_INFO(wxString(tap_count_held_text) << max_tap_limit);
        m_max_tap_count = max_tap_limit;
    }
    // Fewer than one tap makes no events.
    if (m_max_tap_count < 0)
        m_max_tap_count = 0;

    foreach_vector<wxString>& cursor = m_parameters[cursor_profile];
    for (const char* p : cursor_parameters)
        cursor.push_back(p);

    int32_t profile_number = 0;
    for (const auto& [profile, parameters] : m_parameters) {
        int32_t position = 0;
        for (size_t i = 1; i < parameters.size(); ++i, ++position) {
            for (int32_t t = 0; t < int32_t(m_max_tap_count); ++t) {
                const wxString name = event_name(profile, t, parameters[i]);
                const t_tuio_event_ab keys{t + profile_key_step * profile_number, position};
                m_keys_by_name[name] = keys;
                m_names_by_keys[keys.keyA][keys.keyB] = name;
                m_suggestions.Add(name);
            }
        }
        ++profile_number;
    }
}

wxString kvl_iotuio::eventToString(int keyA, int keyB)
{
    const auto a = m_names_by_keys.find(keyA);
    if (a == m_names_by_keys.end())
        return wxString();
    const auto b = a->second.find(keyB);
    return b == a->second.end() ? wxString() : b->second;
}

void kvl_iotuio::stringToEvent(const wxString& text, int* keyA, int* keyB)
{
    // An unknown name is never added: a mistyped text or a finger past the
    // limit would otherwise drive the line of another event.
    const auto it = m_keys_by_name.find(text);
    const t_tuio_event_ab keys = it == m_keys_by_name.end() ? t_tuio_event_ab{} : it->second;
    if (keyA)
        *keyA = keys.keyA;
    if (keyB)
        *keyB = keys.keyB;
}

int32_t kvl_iotuio::tap_of(int32_t touch_id) const
{
    const auto it = m_taps.find(touch_id);
    return it == m_taps.end() ? -1 : it->second;
}

void kvl_iotuio::handle_tuio(const osc::ReceivedMessage& m, const IpEndpointName& /*sender*/)
{
    try {
        auto it = m.ArgumentsBegin();
        const auto end = m.ArgumentsEnd();
        if (it == end) {
            KVL_ERROR(no_command_text);
            return;
        }
        if (!it->IsString())
            return;
        const std::string command = it->AsStringUnchecked();
        ++it;
        if (command == "alive")
            handle_alive(it, end);
        else if (command == "set")
            handle_set(m, it);
    } catch (const std::exception&) {
        // The server has checked the message's layout; nothing here reads
        // an argument unchecked, so this is only a last guard.
    }
}

void kvl_iotuio::handle_alive(osc::ReceivedMessage::const_iterator it,
                              osc::ReceivedMessage::const_iterator end)
{
    // Shared by every profile: an "alive" of any "/tuio" address replaces it.
    m_taps.clear();
    for (int32_t position = 0; it != end && it->IsInt32(); ++it, ++position)
        m_taps[it->AsInt32Unchecked()] = position;
}

void kvl_iotuio::handle_set(const osc::ReceivedMessage& m, osc::ReceivedMessage::const_iterator it)
{
    const auto end = m.ArgumentsEnd();
    if (it == end) {
        KVL_INFO(wxString(no_index_text));
        return;
    }
    if (!it->IsInt32()) {
        KVL_INFO(wxString(index_not_number_text));
        return;
    }
    const int32_t tap = tap_of(it->AsInt32Unchecked());
    if (tap < 0) {
        KVL_INFO(wxString(unknown_id_text));
        return;
    }
    // A finger past the configured taps has no events.
    if (tap >= m_max_tap_count)
        return;
    const char* address = m.AddressPattern();
    if (std::strlen(address) < profile_offset)
        return;
    const wxString profile = wxString::FromUTF8(address + profile_offset);
    const auto parameters = m_parameters.find(profile);
    if (parameters == m_parameters.end())
        return;

    for (size_t i = 1; i < parameters->second.size(); ++i) {
        int keyA = no_key, keyB = no_key;
        stringToEvent(event_name(profile, tap, parameters->second[i]), &keyA, &keyB);
        ++it;
        if (it == end) {
            KVL_ERROR(missing_values_text);
            return;
        }
        // Not a number a widget could take is no value either.
        if (!it->IsFloat() || !std::isfinite(it->AsFloatUnchecked())) {
            KVL_ERROR(value_not_float_text);
            return;
        }
        if (keyA == no_key || keyB == no_key)
            continue;
        t_event e;
        e.value = it->AsFloatUnchecked();
        e.raw = e.value;
        e.kind = t_event::kind_set;
        e.source = t_event::source_tuio;
        batchevent(keyA, keyB, e);
    }
}
