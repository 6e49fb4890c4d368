/*
 * Shows a notice as a title, wrapped text and clickable web addresses above a check box and two
 * buttons. The constructor builds the fixed controls, SetNoticeText stacks the body labels and
 * moves the footer below them, and ApplyFlags adapts the footer. ApplyFlags belongs after
 * SetNoticeText, because PlaceFooter puts the OK button back to the left of Cancel. ArmAutoOK can
 * then press OK after a delay.
 */
#include "encoder/notice/FAQHelpForm.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <cctype>

#include "Library/base/TextLines.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/notice/InformationNotice.h"
#include "encoder/notice/ShellOpen.h"

namespace {

constexpr int kMargin = 16;
// Body labels end this far from the window's right edge.
constexpr int kRightGap = 20;
constexpr int kClientWidth = 440;
// A short notice does not shrink the window below this height.
constexpr int kMinClientHeight = 200;

bool IsWebAddress(const std::string& line) {
    static constexpr char kScheme[] = "http://";
    if (line.size() < 7) return false;
    return std::equal(kScheme, kScheme + 7, line.begin(), [](char a, char b) {
        // The cast is needed because tolower is undefined for negative char values, which
        // non-ASCII bytes can have.
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

TFAQHelpForm::TFAQHelpForm(TComponent* owner) : TForm(owner) {
    SetName("FAQHelpForm");
    SetCaption("Information");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(kClientWidth);
    SetClientHeight(kMinClientHeight);

    TopicNameLabel = new TLabel(this);
    TopicNameLabel->SetName("TopicNameLabel");
    TopicNameLabel->SetParent(this);
    // Font and wrapping first: an auto-sized label measures itself when they change.
    TopicNameLabel->Font().SetStyle(fsBold | fsUnderline);
    TopicNameLabel->Font().SetColor(clRed);
    TopicNameLabel->Font().SetCharset(GetDefaultCharset());
    TopicNameLabel->SetWordWrap(true);
    TopicNameLabel->SetBounds(kMargin, 12, kClientWidth - kMargin - kRightGap, 13);
    TopicNameLabel->SetCaption("");

    HideCheckBox = new TCheckBox(this);
    HideCheckBox->SetName("HideCheckBox");
    HideCheckBox->SetParent(this);
    HideCheckBox->SetCaption("Do not show this message again.");

    OKButton = new TButton(this);
    OKButton->SetName("OKButton");
    OKButton->SetParent(this);
    OKButton->SetCaption("Continue");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);

    CancelButton = new TButton(this);
    CancelButton->SetName("CancelButton");
    CancelButton->SetParent(this);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);

    AutoOKTimer = new TTimer(this);
    AutoOKTimer->SetName("AutoOKTimer");
    AutoOKTimer->SetEnabled(false);
    AutoOKTimer->OnTimer = [this](TObject*) {
        // The timer would fire again after each interval, so it is stopped before the click.
        AutoOKTimer->SetEnabled(false);
        OKButton->Click();
    };
    // With top 130 the buttons start at 158 and would need a height of 195, so the minimum of 200
    // applies.
    PlaceFooter(kMinClientHeight - 70);
}

// The height of 13 is only a start: the label grows when the caption wraps, so callers read Height
// after this returns. The form owns the label.
TLabel* TFAQHelpForm::AddBodyLabel(int top, const std::string& caption) {
    auto* label = new TLabel(this);
    label->SetParent(this);
    label->Font().SetCharset(GetDefaultCharset());
    label->SetWordWrap(true);
    label->SetBounds(TopicNameLabel->Left(), top,
                     ClientWidth() - TopicNameLabel->Left() - kRightGap, 13);
    label->SetCaption(caption);
    bodyLabels_.push_back(label);
    return label;
}

// The first line becomes the title and the rest the body. Meant for one call per form, since
// labels from an earlier call are not removed.
void TFAQHelpForm::SetNoticeText(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    TopicNameLabel->SetCaption(lines.empty() ? std::string() : lines.front());
    // The gap below the title is half its height: a title 13 high at 12 puts the body at 31.
    int top = TopicNameLabel->Top() + TopicNameLabel->Height() + TopicNameLabel->Height() / 2;
    TLabel* open = nullptr;  // the plain label consecutive lines are appended to
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (IsWebAddress(line)) {
            TLabel* link = AddBodyLabel(top, line);
            link->Font().SetColor(clNavy);
            link->Font().SetStyle(fsUnderline);
            link->Widget()->setCursor(Qt::PointingHandCursor);
            links_.emplace_back(link, line);
            // The address is captured by value because the list of lines ends with this method.
            link->OnClick = [line](TObject*) { ShellOpen(line); };
            top = link->Top() + link->Height();
            // Text after a link has to start a new label below it instead of joining the one
            // above.
            open = nullptr;
            continue;
        }
        // An empty line keeps its height as a blank.
        const std::string shown = line.empty() ? " " : line;
        if (open) {
            open->SetCaption(open->Caption() + "\n" + shown);
        } else {
            open = AddBodyLabel(top, shown);
        }
        // Taken anew after every line, since appending makes the open label taller.
        top = open->Top() + open->Height();
    }
    PlaceFooter(top + 12);
}

// Places everything from top downwards: top 300 puts the buttons at 328 and makes the client area
// 365 high.
void TFAQHelpForm::PlaceFooter(int top) {
    HideCheckBox->SetBounds(kMargin, top, ClientWidth() - 2 * kMargin, 17);
    const int buttonsTop = top + 28;
    CancelButton->SetBounds(ClientWidth() - kMargin - 75, buttonsTop, 75, 25);
    OKButton->SetBounds(CancelButton->Left() - 8 - 75, buttonsTop, 75, 25);
    SetClientHeight(std::max(kMinClientHeight, buttonsTop + 25 + 12));
}

void TFAQHelpForm::ApplyFlags(uint32_t flags) {
    if (flags & kNoticeInformationOnly) {
        // With Cancel hidden, OK moves into its place at the right edge.
        OKButton->SetLeft(CancelButton->Left());
        OKButton->SetCaption("OK");
        CancelButton->Hide();
    }
    if (flags & kNoticeAlwaysShow) HideCheckBox->Hide();
    if (flags & kNoticeTitleWindowText) TopicNameLabel->Font().SetColor(clWindowText);
    HideCheckBox->SetCaption((flags & kNoticeOncePerRun) ? "Do not display this message next time."
                                                  : "Do not show this message again.");
}

void TFAQHelpForm::ArmAutoOK(int32_t seconds) {
    // Zero or a negative delay leaves the timer off, so the notice waits for the user.
    if (seconds <= 0) return;
    AutoOKTimer->SetInterval(static_cast<uint32_t>(seconds) * 1000);
    AutoOKTimer->SetEnabled(true);
}

// Finds the label by identity and returns an empty string for one that is not a link.
std::string TFAQHelpForm::LinkOf(const TLabel* label) const {
    for (const auto& [link, address] : links_)
        if (link == label) return address;
    return {};
}
