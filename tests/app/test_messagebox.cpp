// The message box answers by itself at loglevel 0 and asks otherwise.
#include <gtest/gtest.h>

#include <wx/defs.h>
#include <wx/msgdlg.h>

#include <optional>

#include "app/kvl_messagebox.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { m_conf.emplace(); }
    void TearDown() override { m_conf.reset(); }
    kvl_config* conf() { return m_conf->get(); }

    kvl_test::temp_home m_home;
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
};

TEST_F(MessageBoxTest, AnswersByItselfAtLoglevelZero)
{
    conf()->setLong("/stability/", "loglevel", 0);
    struct row {
        long style;
        int answer;
    };
    const row rows[] = {
        {wxOK, wxID_OK},
        {wxOK | wxICON_ERROR, wxID_OK},
        {wxYES_NO, wxID_YES},
        {wxYES_NO | wxICON_QUESTION, wxID_YES},
        {wxYES_NO | wxNO_DEFAULT, wxID_NO},
        {wxYES_NO | wxCANCEL | wxNO_DEFAULT, wxID_NO},
    };
    for (const row& r : rows) {
        kvl_messagebox box(nullptr, "Clear filename?", "Question", r.style);
        EXPECT_EQ(box.ShowModal(), r.answer) << "style " << r.style;
    }
}

TEST_F(MessageBoxTest, AsksAtOtherLoglevels)
{
    conf()->setLong("/stability/", "loglevel", 1);
    kvl_messagebox box(nullptr, "Clear filename?", "Question", wxYES_NO | wxNO_DEFAULT);
    EXPECT_EQ(box.automatic_answer(), 0);
}
