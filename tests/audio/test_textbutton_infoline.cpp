// A text button under the pointer puts its own text, bracketed, into the
// bottom-left panel's info line in place of the tooltip.
#include "hoverhelp_fixture.h"

#include "audio/kvl_linksunten.h"
#include "widgets/kvl_textbutton.h"

using TextButtonInfoLine = kvl_hoverhelptest::panel_scene;

TEST_F(TextButtonInfoLine, HoverWritesTheTextAlsoWhenEmpty)
{
    kvl_linksunten panel;
    kvl_test::services s;
    s.set(kvl_widget::lu, &panel);
    kvl_textbutton b;
    b.box = BBOX(50, 50, 150, 100);
    b.tooltip = "tip";
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&b));
    glcolor(0, 0, 0, 0).set_color();
    frame();
    for (const char* text : {"Clip Ü", ""}) {
        b.setText(wxString::FromUTF8(text));
        point(100, 75);
        kvl_widget::mouse(-1, kvl_zs::hover);
        EXPECT_EQ(panel.info_button.getText().utf8_string(), std::string("[ ") + text + " ]");
        frame();
    }
}
