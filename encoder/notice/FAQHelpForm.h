// The information notice window: a title line, body labels that may hold links, the check box
// that suppresses the notice, "Continue" and "Cancel", and a timer that can press Continue.
// InformationNotice.h decides when it is shown and what the check box stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TFAQHelpForm : public TForm {
  public:
    explicit TFAQHelpForm(TComponent* owner);

    // Lays the text out: the first line is the title, the following lines go into body labels
    // below it; a line starting with "http://" gets a link label of its own.
    void SetNoticeText(const std::string& text);
    // The flag bits of InformationNotice.h: buttons, check box, title colour and its caption.
    void ApplyFlags(uint32_t flags);
    // Presses Continue after that many seconds (nothing for 0 or less).
    void ArmAutoOK(int32_t seconds);

    // Body labels in order, links included.
    const std::vector<TLabel*>& BodyLabels() const { return bodyLabels_; }
    // The address a body label opens, or empty for plain text.
    std::string LinkOf(const TLabel* label) const;

    TLabel* TopicNameLabel = nullptr;
    TCheckBox* HideCheckBox = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;
    TTimer* AutoOKTimer = nullptr;

  private:
    TLabel* AddBodyLabel(int top, const std::string& caption);
    void PlaceFooter(int top);
    std::vector<TLabel*> bodyLabels_;
    std::vector<std::pair<const TLabel*, std::string>> links_;
};
