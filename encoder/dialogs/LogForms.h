// The main window's two log windows.
//
// TLogViewForm: a modal viewer of a finished run's lines (the batch result); the caller sets the
// caption and the lines and shows it; OK, Enter or Escape in the text close it with OK.
//
// TMPEGEncodeLogForm: the non-modal "Encode log" window that collects the encoders' log lines.
// At most one exists: ShowMPEGEncodeLog creates it on demand and shows it; closing frees it and
// clears MPEGEncodeLogForm, so the next display opens a fresh, empty window.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TLogViewForm : public TForm {
  public:
    explicit TLogViewForm(TComponent* owner);
    void SetLines(const std::vector<std::string>& lines);

    TMemo* Memo = nullptr;
    TButton* OKButton = nullptr;
};

class TMPEGEncodeLogForm : public TForm {
  public:
    // The memo keeps the newest lines only.
    static constexpr int kMaxLines = 301;

    explicit TMPEGEncodeLogForm(TComponent* owner);
    ~TMPEGEncodeLogForm() override;
    // Adds a line, dropping the oldest once kMaxLines are held.
    void AddLine(const std::string& line);

    TMemo* Memo = nullptr;
};

// The encode log window while it exists, else nil.
extern TMPEGEncodeLogForm* MPEGEncodeLogForm;
// Creates the window when there is none and shows it.
TMPEGEncodeLogForm& ShowMPEGEncodeLog();
