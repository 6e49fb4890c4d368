#include "encoder/mpegtool/MPEGToolForm.h"

int RunMPEGToolApplication(int, char**) {
    if (Application->Title().empty()) Application->SetTitle("Vidrune");
    // The window is the main form: closing it ends the message loop and the program.
    std::unique_ptr<TMPEGToolForm> form(Application->CreateForm<TMPEGToolForm>());
    Application->Run();
    Application->SetMainForm(nullptr);
    return 0;
}
