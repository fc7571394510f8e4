// Widget persistence ("InnerWidget" with id and box), loading with offsets.
// Routes saved with widgets are tested with the real routes in tests/io.
#include "persist_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

using kvl_frametest::probe;
using kvl_persisttest::attributes_of;
using kvl_persisttest::attrs;
using kvl_persisttest::Persist;

// ------------------------------------------------------------------- saving

TEST_F(Persist, DefaultWidgetSavesOnlyItsSixDigitId)
{
    probe* w = nullptr;
    for (int i = 0; i < 8; ++i)
        w = make();
    ASSERT_EQ(w->runtime_id, 7u);
    TiXmlElement own("Probe");
    own.InsertEndChild(TiXmlElement("OwnData"));
    w->save(own);
    // Appended as the last child of the widget's own element.
    ASSERT_NE(own.LastChild(), nullptr);
    EXPECT_EQ(std::string(own.LastChild()->Value()), "InnerWidget");
    EXPECT_EQ(attributes_of(inner(own)), (attrs{{"id", "000007"}}));
    EXPECT_EQ(inner(own).FirstChild(), nullptr);
}

TEST_F(Persist, BoxAttributesOnlyWhereTheBoxDiffersFromTheDefault)
{
    const struct {
        BBOX box;
        attrs expected;
    } rows[] = {
        {BBOX(0, 0, 1, 1), {}},
        {BBOX(0, 0.25f, 1, 1), {{"bboxy1", "0.25"}}},
        {BBOX(0.5f, 0, 1, 1), {{"bboxx1", "0.5"}}},
        {BBOX(0, 0, 2.5f, 1), {{"bboxx2", "2.5"}}},
        {BBOX(0, 0, 1, 0.1f), {{"bboxy2", "0.1"}}},
        {BBOX(-1, -2, 3, 4), {{"bboxx1", "-1"}, {"bboxx2", "3"}, {"bboxy1", "-2"}, {"bboxy2", "4"}}},
        {BBOX(1e-9f, 0, 1, 1 + 1e-9f), {}}, // within float epsilon of the default
    };
    probe* w = make();
    for (const auto& r : rows) {
        w->box = r.box;
        TiXmlElement own = saved(*w);
        attrs got = attributes_of(inner(own));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().first, "id");
        got.erase(got.begin());
        EXPECT_EQ(got, r.expected) << r.box.x1 << " " << r.box.y1 << " " << r.box.x2 << " " << r.box.y2;
    }
}

TEST_F(Persist, LoadReadsTheBoxAttributesThatArePresent)
{
    probe* w = make();
    w->box = BBOX(0.1f, 0.2f, 0.3f, 0.4f);
    TiXmlElement e = parse(R"(<InnerWidget id="000012" bboxx2="0.75" bboxy1="-0.5"/>)");
    w->load(e, 0);
    EXPECT_EQ(w->box, BBOX(0.1f, -0.5f, 0.75f, 0.4f));

    // Unreadable or absurd numbers leave the coordinate as it was.
    e = parse(R"(<InnerWidget bboxx1="wide" bboxy2="1e300"/>)");
    w->load(e, 0);
    EXPECT_EQ(w->box, BBOX(0.1f, -0.5f, 0.75f, 0.4f));
}

TEST_F(Persist, LoadRegistersTheSavedIdUnderTheOffset)
{
    probe* a = make();
    probe* b = make();
    TiXmlElement e = parse(R"(<InnerWidget id="000042"/>)");
    a->load(e, 3000);
    EXPECT_EQ(a->load_offset, 3000);
    EXPECT_EQ(reg->getWidget(42u, 3000).get(), a);
    EXPECT_FALSE(reg->getWidget(42u, 0));

    // No id (or one that is no 32-bit whole number) is saved id 0.
    for (const char* xml :
         {R"(<InnerWidget/>)", R"(<InnerWidget id="-5"/>)", R"(<InnerWidget id="1e12"/>)"}) {
        TiXmlElement n = parse(xml);
        b->load(n, 7);
        EXPECT_EQ(reg->getWidget(0u, 7).get(), b) << xml;
    }
    TiXmlElement f = parse(R"(<InnerWidget id="12.9"/>)");
    b->load(f, 7);
    EXPECT_EQ(reg->getWidget(12u, 7).get(), b);
}
