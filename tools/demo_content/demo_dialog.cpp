/*
 * Builds a dialog file in memory with one label, "welcome", whose two phrases run in order and
 * carry one and two commands.
 */
#include "demo_content/demo_content.h"
#include "dialog_package/dialog_package.h"

// The room's dialog.
namespace demo_content {

DialogFile demo_dialog() {
    return dialog_file({dialog_label(
        "welcome",
        {dialog_phrase("demo\\welcome01", 0.2f, {dialog_command(2, 0.0f, "")}),
         dialog_phrase("demo\\welcome02", 0.2f,
                       {dialog_command(2, 0.1f, ""), dialog_command(8, 0.0f, "", "note welcome")})})});
}

}  // namespace demo_content
