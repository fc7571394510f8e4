/*
 * Loads XML text into TinyXML documents behind a nesting check. A path goes through
 * kvl_read_xml_document, which reads the file and passes its text to the parse functions; these
 * scan the nesting, parse a zero-padded copy, then test the error state and the root name. The
 * scan has to come before the parse, because it is what bounds TinyXML's recursion. Failures come
 * back as a reason in why, except from kvl_xml_parse_checked, which leaves the error in the
 * document.
 */
#include "kvl_xml_document.h"

#include "utils/kvl_wholefile.h"

#include <algorithm>
#include <cstring>

#include <tinyxml.h>

bool kvl_xml_nesting_within(const std::string& text, int limit)
{
    int depth = 0;
    size_t i = 0;
    const size_t n = text.size();
    // A '<' as the very last character opens nothing, so the scan ends there.
    while ((i = text.find('<', i)) != std::string::npos && i + 1 < n) {
        char next = text[i + 1];
        if (next == '/') {
            --depth;
            i += 2;
            continue;
        }
        if (next == '!' || next == '?') {
            // The longer openings are tried first, as a comment or CDATA section may itself
            // contain '>'.
            const char* close = text.compare(i, 4, "<!--") == 0        ? "-->"
                                : text.compare(i, 9, "<![CDATA[") == 0 ? "]]>"
                                                                       : ">";
            size_t e = text.find(close, i + 2);
            // Nothing after an unclosed section can be counted. True speaks only of the nesting;
            // whether the text is well formed is left to the parser.
            if (e == std::string::npos)
                return true;
            i = e + 1;
            continue;
        }
        // The limit is inclusive: with 2, "<a><b>" passes and a third level fails, even as "<c/>",
        // because the tag is counted before its end is looked at.
        if (++depth > limit)
            return false;
        // End of this tag, past quoted attribute values.
        char quote = 0;
        // Quotes are tracked so that the '>' in <a b="x>y"> does not end the tag.
        size_t j = i + 1;
        for (; j < n; ++j) {
            char c = text[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // Only a slash directly before '>' closes the element: <a b="/"> ends in a quote and stays
        // open.
        if (j < n && text[j - 1] == '/')
            --depth;
        i = j;
    }
    return true;
}

namespace {

// More than the three bytes a cut UTF-8 sequence can have TinyXML step past
// the end, so that it lands on a zero either way.
constexpr size_t tinyxml_overrun_pad = 8;

} // namespace

void kvl_xml_parse_text(TiXmlDocument& doc, const std::string& text, bool utf8)
{
    // TinyXML's text ends at the first zero byte; one inside the text would
    // be stepped over the same way, so the copy ends there.
    const size_t end = std::min(text.find('\0'), text.size());
    // For the five bytes "ab", zero, "cd" the end is 2 and the copy holds 2 + 8 bytes. With no
    // zero byte find returns npos, and the minimum picks the full size.
    std::string padded;
    padded.reserve(end + tinyxml_overrun_pad);
    padded.assign(text, 0, end);
    padded.append(tinyxml_overrun_pad, '\0');
    doc.Parse(padded.c_str(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_DEFAULT_ENCODING);
}

bool kvl_xml_parse_checked(TiXmlDocument& doc, const std::string& text, bool utf8)
{
    if (!kvl_xml_nesting_within(text, kvl_xml_document_max_depth))
        return false;
    kvl_xml_parse_text(doc, text, utf8);
    return !doc.Error();
}

std::unique_ptr<TiXmlDocument> kvl_parse_xml_document(const std::string& text, const char* root,
                                                      wxString& why)
{
    if (!kvl_xml_nesting_within(text, kvl_xml_document_max_depth)) {
        why = wxString::Format("elements nested deeper than %d levels", kvl_xml_document_max_depth);
        return nullptr;
    }
    auto parsed = std::make_unique<TiXmlDocument>();
    kvl_xml_parse_text(*parsed, text);
    if (parsed->Error()) {
        why = wxString::FromUTF8(parsed->ErrorDesc());
        // The position is added only when the parser supplies a row.
        if (parsed->ErrorRow() > 0)
            why += wxString::Format(" at line %d, column %d", parsed->ErrorRow(), parsed->ErrorCol());
        return nullptr;
    }
    const TiXmlElement* top = parsed->RootElement();
    // Text holding just a declaration or comments has no element, so this comes before Value() is
    // used.
    if (!top) {
        why = "no root element";
        return nullptr;
    }
    // The whole name must match, case included.
    if (root && std::strcmp(top->Value(), root) != 0) {
        why = wxString::Format("root element is \"%s\", not \"%s\"", wxString::FromUTF8(top->Value()),
                               wxString::FromUTF8(root));
        return nullptr;
    }
    return parsed;
}

bool kvl_parse_xml_document(const std::string& text, TiXmlDocument& doc, const char* root, wxString& why)
{
    const std::unique_ptr<TiXmlDocument> parsed = kvl_parse_xml_document(text, root, why);
    if (!parsed)
        return false;
    // The assignment replaces all nodes of doc, so element pointers taken from it earlier are no
    // longer valid.
    doc = *parsed;
    return true;
}

bool kvl_read_xml_document(const wxString& path, TiXmlDocument& doc, const char* root, wxString& why,
                           size_t max_bytes)
{
    std::string text, reason;
    // A failed read returns before doc is touched.
    if (!kvl_read_whole_file(path.utf8_string(), text, reason, max_bytes)) {
        why = wxString::FromUTF8(reason);
        return false;
    }
    return kvl_parse_xml_document(text, doc, root, why);
}
