/*
 * Gives the screenshot program a named builder for each sample message box and for the two input
 * dialogs. The message samples sit in a static table and share one builder body, while each input
 * dialog has its own. The builders return the forms without showing them.
 */
#include "Library/ui/DialogUtl.h"
#include "platform/forms/Screenshots.h"

void RegisterDialogScreenshots() {
    struct Sample {
        const char* name;
        TMsgDlgType type;
        const char* text;
        TMsgDlgButtons buttons;
    };
    static const Sample kSamples[] = {
        {"message-warning", mtWarning,
         "The output file already exists.\r\nDo you want to overwrite it?",
         MsgDlgButtons({mbYes, mbNo})},
        {"message-error", mtError, "Could not open the file \"/tmp/source.avi\".",
         MsgDlgButtons({mbOK})},
        {"message-information", mtInformation, "Encoding finished.", MsgDlgButtons({mbOK})},
        {"message-confirmation", mtConfirmation, "Stop encoding?",
         MsgDlgButtons({mbYes, mbNo, mbCancel})},
        {"message-custom", mtCustom, "Continue with the next job?",
         MsgDlgButtons({mbYes, mbNo, mbYesToAll, mbNoToAll})},
    };
    for (const Sample& s : kSamples) {
        RegisterScreenshotWindow(s.name, [s]() -> std::unique_ptr<TForm> {
            std::vector<TCustomMessageDialogButton> buttons;
            // Bits are tested in kind order, which fixes the button order however the table lists
            // them: Yes, No and Cancel are bits 0, 1 and 3, a set of 11. mbCustom comes after
            // mbHelp and has no bit.
            for (uint8_t kind = mbYes; kind <= mbHelp; ++kind)
                if (s.buttons & (1u << kind)) buttons.push_back(StdMessageButton(kind, 0, false));
            return CreateMessageForm(s.text, s.type, "", 0, 0, buttons);
        });
    }
    RegisterScreenshotWindow("input-query", [] {
        return CreateInputQueryForm("Comment", "Comment text:", "encoded by Vidrune");
    });
    RegisterScreenshotWindow("input-combo-query", [] {
        return CreateInputComboForm("Size setting", "Size e.g.: 320 x 240", "352 x 240",
                                    {"320 x 240", "352 x 240", "720 x 480"});
    });
}
