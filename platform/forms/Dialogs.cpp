/*
 * Runs the open, save and folder dialogs, either through Qt or through queued answers. Each call
 * first takes the oldest queued answer of its kind, then gives up as if cancelled when the
 * application is unattended, and only then shows a real dialog. The two queues are shared by the
 * whole process, so answers must be queued in the order the dialogs will open.
 */
#include "platform/forms/Dialogs.h"

#include <QFileDialog>
#include <QStringList>
#include <deque>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsLocal.h"

using namespace forms_local;

namespace {

// A local static is built on first use, so answers can be queued even from another file's static
// initialisation.
std::deque<std::function<bool(TOpenDialog&)>>& FileAnswers() {
    static std::deque<std::function<bool(TOpenDialog&)>> answers;
    return answers;
}

std::deque<std::function<bool(const std::string&, std::string&)>>& FolderAnswers() {
    static std::deque<std::function<bool(const std::string&, std::string&)>> answers;
    return answers;
}

// The parent for the Qt dialogs; with no active form they open without one.
QWidget* ActiveWindow() {
    TForm* form = Screen->ActiveForm();
    return form ? form->Widget() : nullptr;
}

}  // namespace

void AnswerNextFileDialog(std::function<bool(TOpenDialog&)> answer) {
    FileAnswers().push_back(std::move(answer));
}

bool TakeFileDialogAnswer(std::function<bool(TOpenDialog&)>& answer) {
    auto& answers = FileAnswers();
    if (answers.empty()) return false;
    answer = std::move(answers.front());
    answers.pop_front();
    return true;
}

void AnswerNextFolderDialog(std::function<bool(const std::string&, std::string&)> answer) {
    FolderAnswers().push_back(std::move(answer));
}

// Splits at every bar, then pairs the parts: "A|*.a|B" gives (A, *.a) and (B, empty).
std::vector<std::pair<std::string, std::string>> TOpenDialog::FilterItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = Filter.find('|', start);
        parts.push_back(Filter.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // An empty filter still yields one empty part from the loop above, which must not become an
    // item.
    if (Filter.empty()) return items;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) items.emplace_back(parts[i], parts[i + 1]);
    // A description without masks, as the class library tolerates at the end.
    if (parts.size() % 2 == 1 && !parts.back().empty()) items.emplace_back(parts.back(), "");
    return items;
}

bool TOpenDialog::Execute() {
    auto& answers = FileAnswers();
    if (!answers.empty()) {
        // The answer leaves the queue before it runs, so a dialog opened from inside it gets the
        // next answer and not the same one again.
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer(*this);
    }
    if (Application->Unattended()) return false;

    QFileDialog dialog(ActiveWindow(), Q(Title), Q(InitialDir));
    dialog.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save_                            ? QFileDialog::AnyFile
                       : (Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                        : QFileDialog::ExistingFile);
    // Qt asks before overwriting unless told not to, so the option is inverted here.
    if (save_ && !(Options & ofOverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
    QStringList filters;
    for (const auto& [description, masks] : FilterItems()) {
        QString patterns = Q(masks);
        // Qt separates masks by spaces: "Text|*.txt;*.log" becomes "Text (*.txt *.log)".
        patterns.replace(QChar(';'), QChar(' '));
        filters << Q(description) + QStringLiteral(" (") +
                       (patterns.isEmpty() ? QStringLiteral("*") : patterns) + QChar(')');
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and the list from 0. Out-of-range values are pulled in: with
        // three filters, 0 selects the first and 9 the last.
        const int index = std::clamp(FilterIndex, 1, static_cast<int>(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    if (!FileName.empty()) dialog.selectFile(Q(FileName));
    // Cancelling returns before any field is written, so the earlier FileName, Files and
    // FilterIndex survive.
    if (dialog.exec() != QDialog::Accepted) return false;
    Files.clear();
    for (const QString& file : dialog.selectedFiles()) Files.push_back(S(file));
    FileName = Files.empty() ? std::string() : Files.front();
    // indexOf gives -1 for a filter not in the list, which becomes 0 here and is then raised to 1.
    // The same happens when there are no filters.
    FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex <= 0) FilterIndex = 1;
    return !FileName.empty();
}

bool SelectFolderDialog(const std::string& title, std::string& path) {
    auto& answers = FolderAnswers();
    if (!answers.empty()) {
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer(title, path);
    }
    if (Application->Unattended()) return false;
    const QString chosen = QFileDialog::getExistingDirectory(ActiveWindow(), Q(title), Q(path),
                                                             QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled folder dialog as an empty string; path then keeps the start folder.
    if (chosen.isEmpty()) return false;
    path = S(chosen);
    return true;
}
