/*
 * Implements a modal viewer for a finished list of lines and a non-modal log that grows line by
 * line. The viewer replaces its whole text in SetLines, while the log appends and lets its text
 * widget discard old lines. The log window is shared through MPEGEncodeLogForm, which
 * ShowMPEGEncodeLog fills and the form's destructor clears.
 */
#include "encoder/dialogs/LogForms.h"

#include <QPlainTextEdit>

#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/DialogsLocal.h"
#include "platform/vcl/Classes.h"

using namespace dialogs_local;

TMPEGEncodeLogForm* MPEGEncodeLogForm = nullptr;

// ---- TLogViewForm
// ---------------------------------------------------------------------------------

TLogViewForm::TLogViewForm(TComponent* owner) : TForm(owner) {
    SetName("LogViewForm");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    Constraints().MinWidth = 537;
    Constraints().MinHeight = 370;
    SetBounds(0, 0, 537, 370);
    // Read after SetBounds, since the positions below derive from the final client size. The 75 by
    // 25 button at width - 83 and height - 33 keeps a margin of 8 to both edges, and the memo ends
    // 8 above it.
    const int width = ClientWidth(), height = ClientHeight();
    Memo = MakeControl<TMemo>(this, this, "Memo", 0, 0, width, height - 41);
    Memo->SetReadOnly(true);
    Memo->SetWordWrap(false);  // both scroll bars
    Memo->SetAnchors(akLeft | akTop | akRight | akBottom);
    // Handles Escape while the memo has the focus. Zeroing the key marks it as used, and the click
    // closes the viewer with mrOk.
    Memo->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        if (key != VK_ESCAPE) return;
        key = 0;
        OKButton->Click();
    };
    OKButton = MakeButton(this, this, "OKButton", "OK", width - 83, height - 33);
    OKButton->SetDefault(true);
    OKButton->SetCancel(true);
    OKButton->SetModalResult(mrOk);
    OKButton->SetAnchors(akRight | akBottom);
    SetEditsCharset({Memo});
}

void TLogViewForm::SetLines(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    Memo->SetLines(list);
}

// ---- TMPEGEncodeLogForm
// ---------------------------------------------------------------------------

TMPEGEncodeLogForm::TMPEGEncodeLogForm(TComponent* owner) : TForm(owner) {
    SetName("MPEGEncodeLogForm");
    SetCaption("Encode log");
    SetHelpContext(22);
    SetPosition(poScreenCenter);
    SetBorderStyle(bsSizeable);
    SetBounds(0, 0, 600, 360);
    Memo = new TMemo(this);
    Memo->SetName("Memo");
    Memo->SetParent(this);
    Memo->SetAlign(alClient);
    Memo->SetReadOnly(true);
    Memo->SetWordWrap(false);
    Memo->Font().SetName("Courier New");
    Memo->Font().SetHeight(-13);
    // The text keeps its newest lines: one more line drops the oldest.
    static_cast<QPlainTextEdit*>(Memo->Widget())->setMaximumBlockCount(kMaxLines);
    // caFree deletes the form when it closes, so a pointer or reference kept from before is then
    // dangling.
    OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
}

TMPEGEncodeLogForm::~TMPEGEncodeLogForm() {
    // The comparison matters because a log form can also be created outside ShowMPEGEncodeLog;
    // destroying that one must not clear the shared pointer.
    if (MPEGEncodeLogForm == this) MPEGEncodeLogForm = nullptr;
}

void TMPEGEncodeLogForm::AddLine(const std::string& line) { Memo->Append(line); }

TMPEGEncodeLogForm& ShowMPEGEncodeLog() {
    // The form has no owner; closing it is what frees it. The returned reference should therefore
    // be used at once, not stored.
    if (!MPEGEncodeLogForm) MPEGEncodeLogForm = new TMPEGEncodeLogForm(nullptr);
    MPEGEncodeLogForm->Show();
    return *MPEGEncodeLogForm;
}
