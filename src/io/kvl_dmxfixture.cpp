// The fixture's frame walk and its file. Files are read and written as UTF-8
// text, whatever the C locale, and written whole or not at all.
#include "io/kvl_dmxfixture.h"

#include <tinyxml.h>

#include <new>
#include <vector>

#include "io/kvl_fixture_xml.h"
#include "utils/kvl_log.h"
#include "utils/kvl_wholefile.h"
#include "utils/kvl_xml_document.h"

// Replaces the whole content from e, which load_text relies on when it reads into its copy. The
// element names must match those save writes, letter for letter.
void kvl_dmxfixture::load(TiXmlElement& e, long offset)
{
    (void)offset;
    name = kvl_fixture_xml::text(e, "Name");
    manufacturer = kvl_fixture_xml::text(e, "Manufacturer");
    homepage = kvl_fixture_xml::text(e, "Homepage");
    shortname = kvl_fixture_xml::text(e, "Shortname");
    comment = kvl_fixture_xml::text(e, "Comment");
    kvl_fixture_xml::number(e, "IdCode", id_code);
    kvl_fixture_xml::number(e, "Weight", weight);
    kvl_fixture_xml::number(e, "Power", power);
    // The spelling of this key and the next is part of the stored format: save writes the same
    // one, and changing it on one side would lose the matrix size of existing files.
    kvl_fixture_xml::number(e, "Matrix_XSiyze", matrix_x);
    kvl_fixture_xml::number(e, "Matrix_YSiyze", matrix_y);
    kvl_fixture_xml::number(e, "Matrix_DMX_Start", matrix_dmx_start);
    // Without the clear, loading into a used fixture would append pixels to the old list.
    sub_fixtures.clear();
    for (TiXmlElement* s = e.FirstChildElement(kvl_subfixture::tag); s; s = s->NextSiblingElement(kvl_subfixture::tag)) {
        kvl_subfixture sub;
        sub.load(*s);
        sub_fixtures.push_back(std::move(sub));
    }
    // The new channel list may reach past the universe where the old one did not, so the report is
    // armed again.
    changed();
}

bool kvl_dmxfixture::load_text(const std::string& text)
{
    try {
        TiXmlDocument doc;
        if (!kvl_xml_parse_checked(doc, text, true))
            return false;
        TiXmlElement* e = doc.FirstChildElement(tag);
        if (!e)
            return false;
        // Read into a copy: the fixture changes only when the whole read went through.
        kvl_dmxfixture read = *this;
        read.load(*e, 0);
        *this = std::move(read);
        return true;
    } catch (...) {
        return false;
    }
}

// The reason left in why is dropped; callers learn only that the load failed.
bool kvl_dmxfixture::load(const wxString& path)
{
    std::string text, why;
    if (path.empty() || !kvl_read_whole_file(path.utf8_string(), text, why, max_file_bytes))
        return false;
    return load_text(text);
}

void kvl_dmxfixture::save(TiXmlNode& node) const
{
    TiXmlElement e(tag);
    kvl_fixture_xml::set_text(e, "Name", name);
    kvl_fixture_xml::set_text(e, "Manufacturer", manufacturer);
    kvl_fixture_xml::set_text(e, "Homepage", homepage);
    kvl_fixture_xml::set_text(e, "Shortname", shortname);
    kvl_fixture_xml::set_text(e, "Comment", comment);
    e.SetAttribute("IdCode", id_code);
    e.SetAttribute("Weight", weight);
    e.SetAttribute("Power", power);
    e.SetAttribute("Matrix_XSiyze", matrix_x);
    e.SetAttribute("Matrix_YSiyze", matrix_y);
    e.SetAttribute("Matrix_DMX_Start", matrix_dmx_start);
    for (const kvl_subfixture& s : sub_fixtures)
        s.save(e);
    // InsertEndChild stores a clone, so the local element may go out of scope here.
    node.InsertEndChild(e);
}

std::string kvl_dmxfixture::file_text() const
{
    TiXmlDocument doc;
    save(doc);
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

bool kvl_dmxfixture::save(const wxString& path) const
{
    if (path.empty())
        return false;
    // The try also covers building the text, so running out of memory there gives false as well.
    try {
        return kvl_write_whole_file(path.utf8_string(), file_text(), kvl_file_access::document);
    } catch (...) {
        return false;
    }
}

// Drops every fourth byte and hands the packed rest to do_rgb. A trailing partial pixel is
// ignored: a length of 10 gives n = 2 and 6 RGB bytes. When the buffer cannot be allocated the
// frame is logged and skipped.
void kvl_dmxfixture::do_rgba(const unsigned char* pixels, unsigned long length, unsigned long first)
{
    if (!pixels)
        return;
    const unsigned long n = length / 4;
    std::vector<unsigned char> rgb;
    try {
        rgb.resize(size_t(n) * 3);
    } catch (const std::bad_alloc&) {
        KVL_INFO(wxString(no_memory_line));
        return;
    }
    for (unsigned long i = 0; i < n; ++i) {
        rgb[3 * i] = pixels[4 * i];
        rgb[3 * i + 1] = pixels[4 * i + 1];
        rgb[3 * i + 2] = pixels[4 * i + 2];
    }
    do_rgb(rgb.data(), n * 3, first);
}

// Surplus pixels or surplus sub-fixtures are left out, whichever list is longer. Channels are
// packed without gaps: with first = 10 and sub-fixtures of 3 and 5 channels, pixel 0 starts at
// index 10 and pixel 1 at 13.
void kvl_dmxfixture::do_rgb(const unsigned char* pixels, unsigned long length, unsigned long first)
{
    if (!pixels || sub_fixtures.empty() || length < 3)
        return;
    const unsigned long n = std::min<unsigned long>(length / 3, sub_fixtures.size());
    unsigned long index = first;
    for (unsigned long k = 0; k < n; ++k) {
        const kvl_subfixture& s = sub_fixtures[k];
        const colorRgbw c{pixels[3 * k], pixels[3 * k + 1], pixels[3 * k + 2], 0};
        // One flag is shared by all pixels and frames, so an overflow is not reported anew for
        // each of them.
        s.set_rgb(c, index, &overflow_reported);
        index += s.channels.size();
    }
}
