/*
 * Reads and writes one pixel's channel list as XML, and spreads a colour over consecutive channel
 * indexes in list order.
 */
#include "io/kvl_subfixture.h"

#include <tinyxml.h>

#include "io/kvl_fixture_xml.h"

void kvl_subfixture::load(TiXmlElement& e)
{
    name = kvl_fixture_xml::text(e, "Name");
    // Loading again replaces the old channels and does not add to them.
    channels.clear();
    for (TiXmlElement* c = e.FirstChildElement(kvl_fixturechannel::tag); c;
         c = c->NextSiblingElement(kvl_fixturechannel::tag)) {
        kvl_fixturechannel ch;
        ch.load(*c);
        channels.push_back(ch);
    }
}

void kvl_subfixture::save(TiXmlElement& parent) const
{
    TiXmlElement e(tag);
    kvl_fixture_xml::set_text(e, "Name", name);
    for (const kvl_fixturechannel& c : channels)
        c.save(e);
    parent.InsertEndChild(e);
}

void kvl_subfixture::set_rgb(colorRgbw c, unsigned long first, bool* overflow_reported) const
{
    unsigned long index = first;
    for (const kvl_fixturechannel& ch : channels) {
        // With a flag given, at most one channel past the end is passed on: one whose value is
        // below 0 is skipped and leaves the report to a later channel.
        if (index > kvl_fixturechannel::last_channel_index && overflow_reported) {
            // The handler's refusal, once per fixture change, not every frame.
            if (!*overflow_reported && ch.value_for(c) >= 0) {
                *overflow_reported = true;
                ch.set_rgb(c, index);
            }
        } else {
            ch.set_rgb(c, index);
        }
        ++index;
    }
}
