// The element's node: its layout, byte-stable round trips (also with a decimal
// comma in the C library's locale), what a load takes from a node and what it
// refuses, and duplicating through the node.
#include <cmath>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "keystone_fixture.h"
#include "keystone_xml_text.h"
#include "mapping/kvl_keystone2element_3D.h"
#include "mapping/kvl_keystone2element_blacklevel.h"
#include "mapping/kvl_keystone2element_softedge.h"
#include "mapping/kvl_keystone2grabber.h"
#include "mapping/kvl_keystone2grabber_artnet.h"
#include "mapping/kvl_keystone2grabber_dmx.h"
#include "support/kvl_test_locale.h"
#include "support/kvl_test_log.h"

using namespace kvl_keystone_test;

namespace {

// Each test here takes elements to XML and back. made builds an element whose fields differ from a
// fresh one's, node_of gives its node as text, and loaded parses such text into a new standard
// element, so node_of(*loaded(node_of(*e))) is one full round trip. A field that save or load
// forgets then shows up as a difference instead of hiding behind an equal default.
class KeystoneElementXml : public keystone_fixture {
protected:
    // An unlisted standard element with n pivots a side, its settings and
    // pivots all moved off their defaults.
    kvl_keystone2element* made(int n)
    {
        kvl_keystone2element* e = kvl_keystone2element::create(
            BBOX(-0.4f, -0.3f, 0.4f, 0.3f), BBOX(0, 0, 1, 1), n, 12, kvl_keystone2element::kind_element);
        // The umlauts take more than one byte each in UTF-8, so the name also tests the encoding
        // on the way out and back.
        e->keystone_element_name = wxString::FromUTF8("Left wall ÄÖ");
        e->fopacity = 0.75f;
        e->video_track_number = 2;
        e->video_layer_number = 3;
        e->helper_texture = "Grid";
        e->helper_texture_size = "1920x1080";
        e->bshow_in_uv = false;
        e->set_construction_mode(keystone2element_pivot_mode);
        e->set_translation_xy(0.25f, 0.625f);
        // Every pivot gets its own offset, so a load that swaps or skips pivots cannot pass. For n
        // = 3 the last one, i = 8, moves by 0.08 and -0.024 and gets uv (0.2, 0.4) and a blue of
        // 0.17. u repeats 0, 0.1, 0.2 while v keeps growing.
        for (size_t i = 0; i < e->pivots.size(); ++i) {
            kvl_keystone2pivot& p = *e->pivots[i];
            p.set_translation_xy(p.translation_x + 0.01f * float(i), p.translation_y - 0.003f * float(i));
            p.set_uv(wxRealPoint(0.1 * double(i % 3), 0.05 * double(i)));
            p.set_color(glcolor{1.0f, 0.5f, 0.25f - 0.01f * float(i), 1.0f});
        }
        return e;
    }

    // Accept walks the node with its children and the printer gathers the text in memory, so a
    // node can be printed without a document around it.
    static std::string printed(const TiXmlNode& node)
    {
        TiXmlPrinter printer;
        node.Accept(&printer);
        return printer.Str();
    }

    // The element's node, as a keystone root would hold it.
    static std::string node_of(kvl_keystone2element& e)
    {
        // save appends to a parent, so a throwaway one is made. The text is taken before that
        // parent goes out of scope and frees the node.
        TiXmlElement parent("parent");
        e.save(parent);
        return printed(*parent.FirstChildElement());
    }

    // A fresh standard element loaded from the text of a node.
    kvl_keystone2element* loaded(const std::string& node_text)
    {
        TiXmlDocument doc;
        doc.Parse(node_text.c_str());
        // A parse error is reported together with the text and the test goes on; without a root
        // element the new element comes back as it was created.
        EXPECT_FALSE(doc.Error()) << node_text;
        kvl_keystone2element* e = ks->create_standard_element().get();
        if (doc.RootElement())
            e->load(*doc.RootElement(), 777);
        return e;
    }

    // Only direct child elements are listed: text and comments are passed over, and so is a Pivot
    // nested in BasePivotUV.
    static std::vector<std::string> child_tags(const TiXmlElement& node)
    {
        std::vector<std::string> tags;
        for (const TiXmlElement* c = node.FirstChildElement(); c; c = c->NextSiblingElement())
            tags.push_back(c->ValueStr());
        return tags;
    }
};

} // namespace

// TinyXML keeps attributes and children in the order they were added, so the lists below pin the
// order in which save writes. A field added to save needs its name added here at the same place.
TEST_F(KeystoneElementXml, TheNodeHoldsTheAttributesInOrderThenThePivotTheGridAndTheHelpers)
{
    kvl_keystone2element* e = made(3);
    TiXmlElement parent("parent");
    // A sibling put in first tells appending from inserting at the front: the element's node must
    // come second.
    parent.InsertEndChild(TiXmlElement("before"));
    e->save(parent);
    const TiXmlElement* node = parent.FirstChildElement()->NextSiblingElement();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ValueStr(), "Keystone2Element") << "appended as the last child";
    std::vector<std::string> names;
    for (const TiXmlAttribute* a = node->FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "frotation", "fopacity", "iprecision", "inumpivots", "iscale", "video_track_number",
                         "video_layer_number", "keystone_element_name", "helper_texture",
                         "helper_texture_size", "bshow_in_uv", "construction_mode", "type"}));
    // Kind and construction mode are stored as plain numbers, 0 for kind_element and 2 for the
    // pivot mode set by made. Renumbering either enum would change the meaning of nodes already
    // saved.
    EXPECT_STREQ(node->Attribute("type"), "0");
    EXPECT_STREQ(node->Attribute("construction_mode"), "2");
    EXPECT_STREQ(node->Attribute("fopacity"), "0.75");
    // Pivot, then 3 * 3 = 9 grid pivots, then the two helpers make 12 children.
    std::vector<std::string> want{"Pivot"};
    want.insert(want.end(), 9, "Keystone2Pivot");
    want.push_back("BasePivotUV");
    want.push_back("BasePivotName");
    EXPECT_EQ(child_tags(*node), want);
    // The helpers are Pivot nodes too, but each sits in a wrapper, so a search for Pivot among the
    // direct children finds the element's own one.
    EXPECT_NE(node->FirstChildElement("BasePivotUV")->FirstChildElement("Pivot"), nullptr);
    EXPECT_NE(node->FirstChildElement("BasePivotName")->FirstChildElement("Pivot"), nullptr);
}

TEST_F(KeystoneElementXml, SaveLoadSaveIsByteStableAlsoWithADecimalComma)
{
    // The plain locale goes first, so its checks have run before a missing de_DE locale ends the
    // test.
    for (bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "decimal comma" : "C locale");
        kvl_test::comma_numeric_locale locale_if_asked;
        if (comma && !locale_if_asked.ok())
            GTEST_SKIP() << "no de_DE locale could be made";
        // The C library's locale belongs to the whole process, so this pass sets it instead of
        // relying on what ran before.
        if (!comma)
            std::setlocale(LC_NUMERIC, "C");
        // 2 and 8 are the limits a load holds the pivots per side to, so the grids tried have 4, 9
        // and 64 pivots.
        for (int n : {2, 3, 8}) {
            SCOPED_TRACE(n);
            kvl_keystone2element* e = made(n);
            e->frotation = 1234.5f;
            // Set equal by hand, the two fields say that the pivots already stand at this angle,
            // so no turn is pending. The value is 12.345 degrees, which also checks that the
            // fraction survives.
            e->applied_rotation = 1234.5f;
            const std::string first = node_of(*e);
            // None of the texts set in made holds a comma, so one found here must come from a
            // number, such as 0,75 for the opacity. A name with a comma would break this check.
            EXPECT_EQ(first.find(','), std::string::npos) << "numbers carry a decimal point";
            kvl_keystone2element* back = loaded(first);
            // Comparing the whole node covers the fields that have no check of their own below.
            EXPECT_EQ(renumbered_ids(node_of(*back)), renumbered_ids(first));
            EXPECT_EQ(back->keystone_element_name, e->keystone_element_name);
            EXPECT_EQ(back->inumpivots, n);
            EXPECT_EQ(back->construction_mode, keystone2element_pivot_mode);
            EXPECT_FLOAT_EQ(back->applied_rotation, 1234.5f);
            ASSERT_EQ(back->pivots.size(), e->pivots.size());
            for (size_t i = 0; i < e->pivots.size(); ++i) {
                // Six significant digits are kept.
                EXPECT_NEAR(back->pivots[i]->translation_x, e->pivots[i]->translation_x, 1e-6);
                EXPECT_NEAR(back->pivots[i]->translation_y, e->pivots[i]->translation_y, 1e-6);
                EXPECT_NEAR(back->pivots[i]->get_uv_v(), e->pivots[i]->get_uv_v(), 1e-6);
                EXPECT_NEAR(back->pivots[i]->get_color().b, e->pivots[i]->get_color().b, 1e-6);
            }
        }
    }
}

TEST_F(KeystoneElementXml, TheBoxesAreRebuiltFromThePivots)
{
    kvl_keystone2element* e = made(3);
    kvl_keystone2element* back = loaded(node_of(*e));
    // The start values lie outside all the pivots, so the first pivot replaces each of them.
    float x1 = 10, x2 = -10, u1 = 10, u2 = -10;
    // made creates the uv box from 0 to 1 but then sets u to 0, 0.1 and 0.2 in turn, so the loaded
    // box has to run from 0 to 0.2. A box kept from creation would give 1 here.
    for (const auto& h : e->pivots) {
        x1 = std::min(x1, h->translation_x);
        x2 = std::max(x2, h->translation_x);
        u1 = std::min(u1, float(h->get_uv_u()));
        u2 = std::max(u2, float(h->get_uv_u()));
    }
    EXPECT_NEAR(back->position_box.x1, x1, 1e-6);
    EXPECT_NEAR(back->position_box.x2, x2, 1e-6);
    EXPECT_NEAR(back->uv_box.x1, u1, 1e-6);
    EXPECT_NEAR(back->uv_box.x2, u2, 1e-6);
    // 0.25 and 0.625 are exact in binary and short in decimal, so the text loses nothing and the
    // comparison can be tight.
    EXPECT_FLOAT_EQ(back->translation_x, 0.25f);
    EXPECT_FLOAT_EQ(back->translation_y, 0.625f);
}

// Mode and helper texture do not keep what they had. The element starts in mode 2 with an empty
// texture, yet a missing or bad mode gives 0 and a missing or empty texture gives Video. The name
// and the counts come out as Element, 2, 10 and 100.
TEST_F(KeystoneElementXml, AttributesThatAreMissingOrUnreadableKeepTheirValues)
{
    struct row {
        const char* what;
        const char* attributes;
        int mode;            // construction mode afterwards (the element had 2)
        const char* name;    // afterwards
        const char* texture; // helper texture afterwards
        int numpivots, precision, scale;
    };
    // Readable counts outside their range move to the nearest limit: pivots per side to 2..8,
    // precision to 2..128, scale to 1..200. So 100000 pivots become 8 and -4 become 2. One bad
    // attribute does not stop the others: beside construction_mode='x' the 3 pivots are still
    // taken.
    const row rows[] = {
        {"nothing", "", 0, "Element", "Video", 2, 10, 100},
        {"mode missing", "construction_mode='x' inumpivots='3'", 0, "Element", "Video", 3, 10, 100},
        {"mode out of range", "construction_mode='7'", 0, "Element", "Video", 2, 10, 100},
        {"mode 1", "construction_mode='1' keystone_element_name='Floor'", 1, "Floor", "Video", 2, 10, 100},
        {"empty texts", "keystone_element_name='' helper_texture=''", 0, "Element", "Video", 2, 10, 100},
        {"counts of wrong type", "inumpivots='three' iprecision='' iscale='big'", 0, "Element", "Video", 2,
         10, 100},
        {"counts too large", "inumpivots='100000' iprecision='99999' iscale='5000'", 0, "Element", "Video", 8,
         128, 200},
        {"counts too small", "inumpivots='1' iprecision='0' iscale='0'", 0, "Element", "Video", 2, 2, 1},
        {"negative counts", "inumpivots='-4' iprecision='-1' iscale='-9'", 0, "Element", "Video", 2, 2, 1},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        kvl_keystone2element* e = ks->create_standard_element().get();
        e->set_construction_mode(keystone2element_pivot_mode);
        e->helper_texture = "";
        TiXmlDocument doc;
        doc.Parse((std::string("<Keystone2Element ") + t.attributes + "/>").c_str());
        ASSERT_NE(doc.RootElement(), nullptr);
        e->load(*doc.RootElement(), 0);
        EXPECT_EQ(int(e->construction_mode), t.mode);
        EXPECT_EQ(e->keystone_element_name, wxString::FromUTF8(t.name));
        EXPECT_EQ(e->helper_texture, t.texture);
        EXPECT_EQ(e->inumpivots, t.numpivots);
        EXPECT_EQ(e->iprecision, t.precision);
        EXPECT_EQ(e->iscale, t.scale);
        // The applied scale must follow the limited value, not the stored text: for iscale='5000'
        // both are 200. Otherwise the next scale_pivots would start from a wrong ratio.
        EXPECT_EQ(e->applied_scale, t.scale);
        // These nodes have no children, so there is no stored position to read. The coordinates
        // must still be finite numbers, not the result of limits taken over zero pivots.
        for (const auto& p : e->pivots) {
            EXPECT_TRUE(std::isfinite(p->translation_x));
            EXPECT_TRUE(std::isfinite(p->translation_y));
        }
    }
}

// rotate_pivots and scale_pivots move the pivots by the step from the applied value to the wanted
// one, so a load has to restore the applied values as well. Had they come back as 0 and 100, the
// edits below would turn by 15 degrees and scale by 0.75.
TEST_F(KeystoneElementXml, RotationAndScaleGoOnFromTheLoadedValues)
{
    // Two pivots a side give four corners and none near the centre, where an angle would mean
    // little.
    kvl_keystone2element* e = made(2);
    e->frotation = 1000; // 10 degrees
    e->iscale = 150;
    e->rotate_pivots();
    e->scale_pivots();
    kvl_keystone2element* back = loaded(node_of(*e));
    EXPECT_FLOAT_EQ(back->applied_rotation, 1000);
    EXPECT_EQ(back->applied_scale, 150);

    // Angles in the frame the rotation turns in (x divided by height/width).
    const double k = double(h) / double(w);
    // atan2 gets x before y, so the angle is measured from the y axis and grows towards x, the
    // sense in which a positive rotation turns.
    auto angle = [k](const kvl_keystone2pivot& p) {
        return std::atan2(p.translation_x / k, p.translation_y);
    };
    auto radius = [k](const kvl_keystone2pivot& p) {
        return std::hypot(p.translation_x / k, p.translation_y);
    };
    std::vector<double> before, lengths;
    for (const auto& p : back->pivots) {
        before.push_back(angle(*p));
        lengths.push_back(radius(*p));
    }
    // Turning leaves the radii alone and scaling about the centre leaves the angles alone, so one
    // set of readings serves both edits.
    back->frotation = 1500;
    back->rotate_pivots();
    back->iscale = 75;
    back->scale_pivots();
    for (size_t i = 0; i < back->pivots.size(); ++i) {
        double turned = angle(*back->pivots[i]) - before[i];
        // A pivot that crosses the seam of atan2, say from 178 to -177 degrees, differs by -355;
        // the remainder by a full turn makes that 5.
        turned = std::remainder(turned, 2 * M_PI);
        EXPECT_NEAR(turned * 180 / M_PI, 5.0, 1e-3) << "turned by the difference, not by 15 degrees";
        EXPECT_NEAR(radius(*back->pivots[i]), lengths[i] * 0.5, 1e-5) << "75 % of 150 %";
    }
}

TEST_F(KeystoneElementXml, OnlyPivotNodesFeedTheGridAndAShortListIsAnError)
{
    kvl_keystone2element* source = made(3);
    TiXmlElement parent("parent");
    source->save(parent);
    TiXmlElement* node = parent.FirstChildElement();
    struct row {
        const char* what;
        int keep; // pivot nodes kept of 9
        bool foreign;
        bool error;
    };
    const row rows[] = {
        {"all nine", 9, false, false},
        {"eight", 8, false, true},
        {"six", 6, false, true},
        {"none", 0, false, true},
        {"nine between foreign nodes", 9, true, false},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.what);
        // The copy takes the children along, so each row starts again from all nine pivots.
        TiXmlElement copy(*node);
        std::vector<TiXmlElement*> pivots;
        // The pointers are gathered first because RemoveChild deletes the node, and a walk could
        // not go on from it.
        for (TiXmlElement* p = copy.FirstChildElement("Keystone2Pivot"); p;
             p = p->NextSiblingElement("Keystone2Pivot"))
            pivots.push_back(p);
        for (size_t i = size_t(t.keep); i < pivots.size(); ++i)
            copy.RemoveChild(pivots[i]);
        // Strangers go in before pivots 0, 2, 4, 6 and 8. If load counted children instead of
        // pivot nodes, later pivots would land in the wrong places.
        if (t.foreign)
            for (size_t i = 0; i < size_t(t.keep); i += 2)
                copy.InsertBeforeChild(pivots[i], TiXmlElement("Stranger"));
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        kvl_keystone2element* e = ks->create_standard_element().get();
        e->load(copy, 0);
        bool reported = false;
        // The text searched for leaves out the number stored, so one check serves 8, 6 and 0.
        for (const wxString& text : log.take_texts())
            reported = reported || text.Contains("pivots stored, 9 expected");
        EXPECT_EQ(reported, t.error);
        // The grid has nine pivots however many were stored, and the stored ones fill it from the
        // front. With six kept, indexes 0 to 5 are compared and the other three are left open.
        ASSERT_EQ(e->pivots.size(), 9u);
        for (int i = 0; i < t.keep; ++i)
            EXPECT_NEAR(e->pivots[size_t(i)]->translation_x, source->pivots[size_t(i)]->translation_x, 1e-6)
                << i;
        // The helper nodes stay helpers: the name button keeps its stored place.
        EXPECT_FLOAT_EQ(e->base_pivot_name.translation_x, source->base_pivot_name.translation_x);
        EXPECT_FLOAT_EQ(e->base_pivot_uv.translation_y, source->base_pivot_uv.translation_y);
    }
    // A soft edge node has to wrap a Keystone2Element node. Without it load_node throws, whereas a
    // short pivot list is only logged.
    TiXmlElement bare("Keystone2ElementSoftedge");
    EXPECT_THROW(ks->create_standard_element()->load_node(bare, 0), std::runtime_error)
        << "a kind's node without its base node";
}

TEST_F(KeystoneElementXml, DuplicatesAreNewElementsWithTheSameContent)
{
    kvl_keystone2element* e = made(3);
    const kvl_wptr<kvl_keystone2element> copy = e->duplicate();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), e);
    EXPECT_EQ(copy->element_type, kvl_keystone2element::kind_element);
    EXPECT_EQ(copy->keystone_element_name, e->keystone_element_name);
    EXPECT_EQ(copy->video_track_number, 2);
    EXPECT_EQ(copy->helper_texture_size, "1920x1080");
    EXPECT_FALSE(copy->bshow_in_uv);
    EXPECT_FLOAT_EQ(copy->translation_x, 0.25f);
    ASSERT_EQ(copy->pivots.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_NE(copy->pivots[i].get(), e->pivots[i].get());
        // Each pivot points back at its element; one still pointing at the original would tie the
        // copy to it.
        EXPECT_EQ(copy->pivots[i]->element, copy.get());
        EXPECT_NEAR(copy->pivots[i]->translation_y, e->pivots[i]->translation_y, 1e-6);
        EXPECT_NEAR(copy->pivots[i]->get_uv_u(), e->pivots[i]->get_uv_u(), 1e-6);
        EXPECT_NEAR(copy->pivots[i]->get_color().b, e->pivots[i]->get_color().b, 1e-6);
    }
    EXPECT_EQ(renumbered_ids(node_of(*copy)), renumbered_ids(node_of(*e)));
    // Changing the copy leaves the original alone.
    copy->pivots[0]->set_translation_xy(0.9f, 0.9f);
    EXPECT_NE(e->pivots[0]->translation_x, 0.9f);
}

// A special kind writes a node with its own tag around a Keystone2Element node, whose type
// attribute holds the kind's number. The standard element has no such outer node.
TEST_F(KeystoneElementXml, KindsKeepTheirClassAndTheirRefusals)
{
    auto* edge = kvl_keystone2element::adopt<kvl_keystone2element_softedge>();
    auto* black = kvl_keystone2element::adopt<kvl_keystone2element_blacklevel>(BBOX(-0.2f, -0.2f, 0.2f, 0.2f),
                                                                               BBOX(0, 0, 1, 1), 3, 2);
    auto* solid = kvl_keystone2element::adopt<kvl_keystone2element_3D>();
    edge->keystone_element_name = "Edge 1";
    for (kvl_keystone2element* e : std::vector<kvl_keystone2element*>{edge, black, solid}) {
        SCOPED_TRACE(e->xml_tag());
        TiXmlElement parent("parent");
        e->save(parent);
        const TiXmlElement* outer = parent.FirstChildElement();
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->ValueStr(), e->xml_tag());
        ASSERT_NE(outer->FirstChildElement("Keystone2Element"), nullptr);
        EXPECT_EQ(outer->FirstChildElement("Keystone2Element")->Attribute("type"),
                  std::to_string(int(e->element_type)));
        if (e == solid) {
            // The 3D element refuses to be copied.
            EXPECT_FALSE(e->can_duplicate());
            // Calling duplicate in spite of can_duplicate must throw, not return an empty pointer.
            // ADD_FAILURE is reached only if nothing was thrown.
            try {
                e->duplicate();
                ADD_FAILURE() << "no refusal";
            } catch (const std::runtime_error& refusal) {
                EXPECT_STREQ(refusal.what(), "M011: Cannot duplicate this type of keystone2 element");
            }
            continue;
        }
        const kvl_wptr<kvl_keystone2element> copy = e->duplicate();
        ASSERT_TRUE(copy);
        // std::string on one side makes this a comparison of the text, not of two addresses.
        EXPECT_EQ(std::string(copy->xml_tag()), e->xml_tag());
        EXPECT_EQ(copy->element_type, e->element_type);
        EXPECT_EQ(copy->keystone_element_name, e->keystone_element_name);
        EXPECT_EQ(copy->inumpivots, e->inumpivots);
    }
    auto* dmx = kvl_keystone2element::adopt<kvl_keystone2grabber_dmx>();
    EXPECT_FALSE(dmx->can_duplicate());
    try {
        dmx->duplicate();
        ADD_FAILURE() << "a grabber was duplicated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "M011: Cannot duplicate this type of keystone2 element");
    }
    // The element that hosts the bitmask refuses as well; the fresh standard element shows that a
    // refusal is not the general answer.
    EXPECT_FALSE(ks->bitmask.host().can_duplicate());
    EXPECT_TRUE(ks->create_standard_element()->can_duplicate());
}
