/*
 * Gets a colour from a queue of prepared answers or, when that is empty, from Qt's colour dialog.
 * The queue is asked before the unattended check, so prepared answers also work in unattended
 * runs.
 */
#include "platform/forms/ColorDialog.h"

#include <QColorDialog>
#include <deque>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsLocal.h"

using namespace forms_local;

namespace {

std::deque<std::function<bool(TColorDialog&)>>& ColorAnswers() {
    static std::deque<std::function<bool(TColorDialog&)>> answers;
    return answers;
}

}  // namespace

void AnswerNextColorDialog(std::function<bool(TColorDialog&)> answer) {
    ColorAnswers().push_back(std::move(answer));
}

bool TColorDialog::Execute() {
    auto& answers = ColorAnswers();
    if (!answers.empty()) {
        auto answer = std::move(answers.front());
        // Removed before the call, so an answer that opens another colour dialog gets the next
        // entry.
        answers.pop_front();
        return answer(*this);
    }
    if (Application->Unattended()) return false;
    TForm* active = Screen->ActiveForm();
    // TColor keeps red in its lowest byte.
    const QColor start(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
    const QColor chosen =
        QColorDialog::getColor(start, active ? active->Widget() : nullptr, Q(Title));
    if (!chosen.isValid()) return false;
    // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    Color = static_cast<TColor>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
    return true;
}
