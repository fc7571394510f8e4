#pragma once
// Message catalogues built in memory, for tests of translated texts: the GNU
// .mo bytes of a list of pairs, and a loader that hands them to the toolkit.
// Header-only; main thread, like the toolkit's translations.
#include <wx/arrstr.h>
#include <wx/translation.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl_test {

// The .mo bytes (magic, revision, count, the tables of lengths and offsets of
// the originals and of the translations, then the texts) that translate each
// original into its pair, with the UTF-8 header entry first.
inline std::string mo_catalogue(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<std::pair<std::string, std::string>> all = {{"", "Content-Type: text/plain; charset=UTF-8\n"}};
    all.insert(all.end(), pairs.begin(), pairs.end());
    constexpr uint32_t magic = 0x950412de;
    constexpr uint32_t head_bytes = 28;
    const uint32_t n = uint32_t(all.size());
    const uint32_t texts_at = head_bytes + 16 * n;
    std::vector<uint32_t> head = {magic, 0, n, head_bytes, head_bytes + 8 * n, 0, texts_at};
    std::vector<uint32_t> originals, translations;
    std::string texts;
    for (const auto& [from, to] : all) {
        originals.insert(originals.end(), {uint32_t(from.size()), texts_at + uint32_t(texts.size())});
        texts += from + '\0';
    }
    for (const auto& [from, to] : all) {
        translations.insert(translations.end(), {uint32_t(to.size()), texts_at + uint32_t(texts.size())});
        texts += to + '\0';
    }
    std::string out;
    for (const auto* table : {&head, &originals, &translations})
        out.append(reinterpret_cast<const char*>(table->data()), table->size() * 4);
    return out + texts;
}

// Hands one catalogue over as German, for any domain; no other language.
class memory_catalogue_loader : public wxTranslationsLoader {
public:
    explicit memory_catalogue_loader(std::string mo) : m_mo(std::move(mo)) {}
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override
    {
        if (lang != "de")
            return nullptr;
        return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateNonOwned(m_mo.data(), m_mo.size()),
                                            domain);
    }
    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString a;
        a.Add("de");
        return a;
    }

private:
    std::string m_mo;
};

} // namespace kvl_test
