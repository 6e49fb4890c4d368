/*
 * Runs the two window installers one after the other at start-up.
 */
#include "encoder/dialogs/DialogHooks.h"

#include "encoder/dialogs/ACMFormatChooseForm.h"
#include "encoder/dialogs/CodecWindows.h"

void InstallDialogHooks() {
    InstallCodecWindows();
    InstallACMFormatChooser();
}
