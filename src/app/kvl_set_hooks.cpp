/*
 * Gives the set four callbacks into dialogs and the application object, so the set itself depends
 * on neither.
 */
#include "app/kvl_set_hooks.h"

#include "app/kvl_app.h"
#include "dialogs/kvl_dialog_replacepatch.h"
#include "documents/kvl_set.h"
#include "widgets/kvl_editabletextbutton.h"

void kvl_install_set_hooks()
{
    kvl_set::ask_replace = [](int count, int offered) -> std::optional<kvl_set::t_replace_answer> {
        const std::optional<kvl_dialog_replacepatch::t_answer> a =
            kvl_dialog_replacepatch::ask(count, offered);
        // No answer stays empty, so the set can tell it from a choice; a given answer is copied
        // field by field because the two answer types are separate.
        if (!a)
            return std::nullopt;
        return kvl_set::t_replace_answer{a->replace, a->number};
    };
    kvl_set::ask_name = &kvl_ask_text_modal;
    // Only the application object keeps the mark; a test's wx application has none.
    kvl_set::show_saved_hook = [](bool saved) {
        if (auto* app = dynamic_cast<kvlApp*>(wxTheApp))
            app->setSaved(saved ? 1 : 0);
    };
    // Without the application object the path is dropped.
    kvl_set::last_opened_hook = [](const wxString& path) {
        if (auto* app = dynamic_cast<kvlApp*>(wxTheApp))
            app->setLastOpenedFilename(path);
    };
}

void kvl_clear_set_hooks()
{
    kvl_set::last_opened_hook = nullptr;
    kvl_set::show_saved_hook = nullptr;
    kvl_set::ask_name = nullptr;
    kvl_set::ask_replace = nullptr;
}
