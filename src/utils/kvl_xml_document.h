#pragma once
// The one reader of whole XML documents (configuration, keystone, preload,
// set and show files): the file is read whole under a size cap, its nesting
// is checked before TinyXML parses it (TinyXML recurses once per level, so a
// hostile file could exhaust the stack), and the root element's name is
// checked. The caller's document changes only when all of that passed, so a
// bad file never half-replaces what was loaded.
//
// Any thread; no shared state.
#include <cstddef>
#include <memory>
#include <string>

#include <wx/string.h>

class TiXmlDocument;

// Larger than any document of a real show.
constexpr size_t kvl_xml_document_max_bytes = size_t(64) << 20;
// Deeper than any document of ours nests.
constexpr int kvl_xml_document_max_depth = 256;

// Whether no element of the text nests deeper than `limit`. Start tags count
// up, end tags and empty-element tags down; comments, CDATA, declarations and
// quoted attribute values are skipped.
bool kvl_xml_nesting_within(const std::string& text, int limit);

// TinyXML's own parse of the text into `doc`, its encoding detected as
// TinyXML does, no checks. Every parse of outside text goes through here:
// TinyXML steps over a whole UTF-8 sequence by its first byte, so a text cut
// inside one would have it read on past the end. The text is parsed from a copy
// that ends at its first zero byte (where TinyXML's text ends), with zero bytes
// after it. `utf8` reads the bytes as UTF-8 whatever the text declares
// (otherwise TinyXML goes by a declaration or a byte-order mark).
void kvl_xml_parse_text(TiXmlDocument& doc, const std::string& text, bool utf8 = false);

// The parse above after the nesting check against kvl_xml_document_max_depth,
// for readers that keep TinyXML's document: false when the text nests too
// deep (doc untouched) or TinyXML reports an error (doc holds what it parsed).
bool kvl_xml_parse_checked(TiXmlDocument& doc, const std::string& text, bool utf8 = false);

// Parses the text into `doc`. `root` (nullptr: any) is the name the root
// element must have. False with the reason in `why` (doc untouched) when the
// text nests too deep, does not parse or has another root.
bool kvl_parse_xml_document(const std::string& text, TiXmlDocument& doc, const char* root, wxString& why);
// The same into a document of its own, which is handed over instead of
// copied; null with the reason in `why`.
std::unique_ptr<TiXmlDocument> kvl_parse_xml_document(const std::string& text, const char* root,
                                                      wxString& why);

// Reads the file at `path` whole and parses it as above. Also false when the
// file can't be opened, is not a regular file or is larger than `max_bytes`.
bool kvl_read_xml_document(const wxString& path, TiXmlDocument& doc, const char* root, wxString& why,
                           size_t max_bytes = kvl_xml_document_max_bytes);
