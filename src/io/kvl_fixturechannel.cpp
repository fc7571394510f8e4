// A fixture channel's value for a colour and its file element.
#include "io/kvl_fixturechannel.h"

#include <tinyxml.h>

#include "io/kvl_fixture_xml.h"
#include "io/kvl_iodmx.h"
#include "widgets/kvl_widget.h"

// Starts from a default channel, so that nothing of the earlier value survives where the element
// lacks an attribute.
void kvl_fixturechannel::load(TiXmlElement& e)
{
    *this = kvl_fixturechannel();
    name = kvl_fixture_xml::text(e, "Name");
    range_name = kvl_fixture_xml::text(e, "RangeName");
    kvl_fixture_xml::number(e, "DefaultValue", default_value);
    kvl_fixture_xml::number(e, "HiliteValue", hilite_value);
    kvl_fixture_xml::number(e, "DeflectionValue", deflection_value);
    kvl_fixture_xml::number(e, "LowByte", low_byte);
    kvl_fixture_xml::number(e, "Start", start);
    kvl_fixture_xml::number(e, "End", end);
    kvl_fixture_xml::number(e, "FixtureType", fixture_type);
    // Read through an int32_t because number() takes no enum. A type outside the list is kept as
    // it is, and value_for answers -1 for it.
    int32_t type = 0;
    kvl_fixture_xml::number(e, "ValueType", type);
    value_type = t_fixture_value_type(type);
    kvl_fixture_xml::flag(e, "Is16Bit", is_16bit);
    kvl_fixture_xml::flag(e, "UseForAutoMenus", use_for_auto_menus);
    kvl_fixture_xml::flag(e, "Centre", centre);
}

void kvl_fixturechannel::save(TiXmlElement& parent) const
{
    TiXmlElement e(tag);
    kvl_fixture_xml::set_text(e, "Name", name);
    e.SetAttribute("ValueType", int(value_type));
    e.SetAttribute("DefaultValue", default_value);
    e.SetAttribute("HiliteValue", hilite_value);
    e.SetAttribute("DeflectionValue", deflection_value);
    e.SetAttribute("Is16Bit", is_16bit ? 1 : 0);
    e.SetAttribute("LowByte", low_byte);
    e.SetAttribute("FixtureType", fixture_type);
    kvl_fixture_xml::set_text(e, "RangeName", range_name);
    e.SetAttribute("Start", start);
    e.SetAttribute("End", end);
    e.SetAttribute("UseForAutoMenus", use_for_auto_menus ? 1 : 0);
    e.SetAttribute("Centre", centre ? 1 : 0);
    // InsertEndChild stores a copy, so the local element may go out of scope.
    parent.InsertEndChild(e);
}

// White and grey exclude each other by the name: a white channel sends only when it is called
// "rgbw", a grey one only when it is not. -1 lies outside the levels 0 to 255, so that a level of
// 0 is still sent.
int kvl_fixturechannel::value_for(colorRgbw c) const
{
    const bool rgbw = name == rgbw_name;
    switch (value_type) {
    case fixture_value_red:
        return int(c.red & 0xff);
    case fixture_value_green:
        return int(c.green & 0xff);
    case fixture_value_blue:
        return int(c.blue & 0xff);
    case fixture_value_white:
        return rgbw ? int(getWhite(c) & 0xff) : -1;
    case fixture_value_grey:
        // The mean is cut to a whole number: 255, 128 and 0 give 127.
        return rgbw ? -1 : int(((c.red + c.green + c.blue) / 3) & 0xff);
    default:
        return -1;
    }
}

void kvl_fixturechannel::set_rgb(colorRgbw c, unsigned long index) const
{
    const int v = value_for(c);
    // Loaded once, so that the null check and the send use the same handler.
    kvl_iodmx* dmx = kvl_widget::io_dmx.load();
    if (v < 0 || !dmx)
        return;
    // An index past the universe goes as it is: the handler refuses it with
    // its own message. A huge one still reads as out of range.
    const int channel = index > unsigned(INT32_MAX) ? INT32_MAX : int(index);
    dmx->send_event(0, channel, uint8_t(v));
}
