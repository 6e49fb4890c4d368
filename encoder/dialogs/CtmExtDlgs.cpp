/*
 * Embeds Qt's file dialog in a form, so that a program's own panels can share the window with the
 * file controls. Execute creates the window, shows it and copies the chosen files and type back
 * before freeing it. The window passes its show, hide, resize and type-change events to the dialog
 * object, which attaches the panels in DoShow and detaches them in DoClose. shownWindow_ names the
 * window that currently holds the panels and pairs each DoClose with its show.
 */
#include "encoder/dialogs/CtmExtDlgs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolTip>
#include <algorithm>

namespace {

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// The standard controls never get smaller than this: the non-native dialog's own hint leaves
// the name box too narrow for the long names the encoder proposes.
constexpr int kMinStandardWidth = 560;
constexpr int kMinStandardHeight = 340;

// Runs a handler for Qt: an exception goes to the error box and never into Qt's loop.
template <typename F>
void Guard(TObject* sender, F&& handler) {
    try {
        handler();
    } catch (...) {
        Application->HandleException(sender);
    }
}

}  // namespace

// ---- TCustomExtDialogWindow ---------------------------------------------------------------------

TCustomExtDialogWindow::TCustomExtDialogWindow(TComponent* owner, TOpenCustomExtDialog& dialog)
    : TForm(owner), dialog_(dialog) {
    SetName("CustomExtDialogWindow");
    // The user cannot size the dialog: the panels are laid out once, when it shows.
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    // The form sees keys before the focused control does, which lets KeyDown catch an Escape typed
    // in a panel.
    SetKeyPreview(true);
    SetCaption(!dialog.Title.empty() ? dialog.Title : dialog.IsSaveDialog() ? "Save As" : "Open");

    files_ = new QFileDialog(Widget());
    // A QDialog is a window of its own by default; this flag makes it an ordinary child of the
    // form.
    files_->setWindowFlags(Qt::Widget);
    // A native dialog cannot be embedded, and the searches for child controls by name need Qt's
    // own widgets.
    files_->setOption(QFileDialog::DontUseNativeDialog, true);
    files_->setSizeGripEnabled(false);
    // The descriptions carry their masks already.
    files_->setOption(QFileDialog::HideNameFilterDetails, true);
    files_->setAcceptMode(dialog.IsSaveDialog() ? QFileDialog::AcceptSave
                                                : QFileDialog::AcceptOpen);
    files_->setFileMode(dialog.IsSaveDialog()                   ? QFileDialog::AnyFile
                        : (dialog.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
    // Qt asks before overwriting unless told otherwise, so the option is set when the prompt is
    // not wanted.
    if (dialog.IsSaveDialog() && !(dialog.Options & ofOverwritePrompt))
        files_->setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!dialog.DefaultExt.empty()) files_->setDefaultSuffix(Q(dialog.DefaultExt));
    if (!dialog.InitialDir.empty()) files_->setDirectory(Q(dialog.InitialDir));
    QStringList filters;
    for (const auto& [description, masks] : dialog.FilterItems()) {
        // Qt separates masks with blanks: the description "Video" with "*.avi;*.mkv" becomes
        // "Video (*.avi *.mkv)", and empty masks become "(*)". filters_ keeps the same texts in
        // the same order, so a position there is a filter index less one.
        QString patterns = Q(masks);
        patterns.replace(QChar(';'), QChar(' '));
        filters << Q(description) + QStringLiteral(" (") +
                       (patterns.isEmpty() ? QStringLiteral("*") : patterns) + QChar(')');
        filters_.push_back(S(filters.back()));
    }
    if (!filters.isEmpty()) {
        files_->setNameFilters(filters);
        // FilterIndex counts from 1 and is forced into range: with three filters, 0 selects the
        // first and 9 the third. The clamp needs at least one filter, hence the test above.
        const int index = std::clamp(dialog.FilterIndex, 1, int(filters.size())) - 1;
        files_->selectNameFilter(filters[index]);
    }
    if (!dialog.FileName.empty()) files_->selectFile(Q(dialog.FileName));

    const QSize size = files_->sizeHint().expandedTo(QSize(kMinStandardWidth, kMinStandardHeight));
    files_->setGeometry(0, 0, size.width(), size.height());
    files_->setVisible(true);
    // Remembers the area of the file controls before the window grows; DoShow places the panels
    // against its edges.
    standard_ = Bounds(0, 0, size.width(), size.height());
    SetClientWidth(size.width());
    SetClientHeight(size.height());

    // Connected only after the initial filter and file are set, so the setup itself raises no type
    // change.
    QObject::connect(files_, &QDialog::accepted, files_, [this] { SetModalResult(mrOk); });
    QObject::connect(files_, &QDialog::rejected, files_, [this] { dialog_.CloseDialog(); });
    // The type list's index changes on the user's pick and on SelectFilterIndex alike.
    if (auto* types = files_->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        QObject::connect(types, &QComboBox::currentIndexChanged, files_,
                         [this] { Guard(&dialog_, [this] { dialog_.DoTypeChange(); }); });
}

TCustomExtDialogWindow::~TCustomExtDialogWindow() {
    // Attached panels would be freed with this window; they belong to the dialog's owner.
    dialog_.DoClose(*this);
}

// The list's own index tells apart two filters with the same text. The search by text is the
// fallback and gives the first match, or 1 when nothing matches.
int TCustomExtDialogWindow::FilterIndex() const {
    if (auto* types = files_->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        return types->currentIndex() + 1;
    const auto it = std::find(filters_.begin(), filters_.end(), S(files_->selectedNameFilter()));
    return it == filters_.end() ? 1 : int(it - filters_.begin()) + 1;
}

// An index outside the list is ignored. Picking the type already shown changes no index, so the
// dialog hears no type change.
void TCustomExtDialogWindow::SelectFilterIndex(int index) {
    if (index < 1 || index > int(filters_.size())) return;
    files_->selectNameFilter(Q(filters_[size_t(index - 1)]));
}

void TCustomExtDialogWindow::AcceptFileName(const std::string& name) {
    files_->selectFile(Q(name));
    // The cast is needed because QFileDialog declares accept protected; the call is virtual and
    // still runs its version.
    static_cast<QDialog*>(files_)->accept();  // the file dialog's own checks run
}

std::vector<std::string> TCustomExtDialogWindow::SelectedFiles() const {
    std::vector<std::string> files;
    for (const QString& file : files_->selectedFiles()) files.push_back(S(file));
    return files;
}

void TCustomExtDialogWindow::DoShow() {
    TForm::DoShow();
    dialog_.DoShow(*this);
    // The form puts the focus on its first control (a panel's) once it is shown; the name box
    // takes it back right after.
    QWidget* name = files_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) name = files_;
    // Queued, so it runs from the event loop after the form has set its own focus. With the widget
    // as context, Qt drops the call if the widget is destroyed first.
    QMetaObject::invokeMethod(
        name, [name] { name->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

void TCustomExtDialogWindow::DoHide() {
    // Detaches the panels as soon as the window hides; the destructor's later call finds
    // shownWindow_ cleared and returns.
    dialog_.DoClose(*this);
    TForm::DoHide();
}

void TCustomExtDialogWindow::Resize() {
    TForm::Resize();
    dialog_.DoResize(*this);
}

void TCustomExtDialogWindow::KeyDown(WORD& key, TShiftState shift) {
    TForm::KeyDown(key, shift);
    if (key == VK_ESCAPE) {
        // Zero marks the key as handled.
        key = 0;
        dialog_.CloseDialog();
    }
}

// ---- TOpenCustomExtDialog -----------------------------------------------------------------------

TOpenCustomExtDialog::TOpenCustomExtDialog(TComponent* owner) : TOpenDialog(owner) {}

// The window's destructor calls DoClose on this object, so the window goes first, while the
// members still exist. The derived part is already gone by then, and an override of DoClose no
// longer runs.
TOpenCustomExtDialog::~TOpenCustomExtDialog() { window_.reset(); }

// Forgets a panel that is being freed; DoShow and DoClose would otherwise use a dangling pointer.
void TOpenCustomExtDialog::Notification(TComponent* component, TOperation operation) {
    TOpenDialog::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == bottomPanel_) bottomPanel_ = nullptr;
    if (component == rightPanel_) rightPanel_ = nullptr;
}

std::unique_ptr<TCustomExtDialogWindow> TOpenCustomExtDialog::CreateDialogWindow() {
    // No owner component, because the unique_ptr alone frees the window.
    return std::make_unique<TCustomExtDialogWindow>(nullptr, *this);
}

bool TOpenCustomExtDialog::Execute() {
    std::function<bool(TOpenDialog&)> answer;
    const bool answered = TakeFileDialogAnswer(answer);
    if (!answered && Application->Unattended() && Application->PendingModalAnswers() == 0)
        return false;
    window_ = CreateDialogWindow();
    // Hides and frees the window on each way out, exceptions included. Hiding comes first, so the
    // panels are detached while the window is still whole.
    struct Release {
        std::unique_ptr<TCustomExtDialogWindow>& window;
        ~Release() {
            if (window) window->Hide();
            window.reset();
        }
    } release{window_};
    if (answered) {
        // The type shown before the answer runs. If the window's type is unchanged afterwards, a
        // FilterIndex the answer set on the dialog itself is kept.
        const int shownIndex = window_->FilterIndex();
        window_->Show();
        const bool accepted = answer(*this);
        // A type the answer picked in the window counts as the user's pick.
        if (accepted && window_ && window_->FilterIndex() != shownIndex)
            FilterIndex = window_->FilterIndex();
        return accepted;
    }
    if (window_->ShowModal() != mrOk) return false;
    Files = window_->SelectedFiles();
    FileName = Files.empty() ? std::string() : Files.front();
    FilterIndex = window_->FilterIndex();
    // An accepted window without a file still counts as cancelled.
    return !FileName.empty();
}

void TOpenCustomExtDialog::CloseDialog() {
    if (!window_) return;
    // A modal run ends through its modal result; a window shown for a queued answer has no modal
    // loop and is closed directly.
    if (window_->Modal())
        window_->SetModalResult(mrCancel);
    else
        window_->Close();
}

void TOpenCustomExtDialog::DoShow(TCustomExtDialogWindow& window) {
    shownWindow_ = &window;
    // Sizes are taken at the first show only. Later shows start from the same client size, so the
    // panels' extra size never adds up.
    if (!shown_) {
        shown_ = true;
        initialWindow_ = window.BoundsRect();
        initialClient_ = window.ClientRect();
    }
    const int extraWidth = rightSize_ != 0 ? rightSize_ : rightPanel_ ? rightPanel_->Width() : 0;
    // A set size wins over the panel's own height, and the margin counts only when there is extra
    // height. With a file area 340 high, a panel of 120 and a margin of 8, the client becomes 468
    // high and the panel lies at 348 with its full 120.
    int extraHeight = bottomSize_ != 0 ? bottomSize_ : bottomPanel_ ? bottomPanel_->Height() : 0;
    if (extraHeight != 0) extraHeight += bottomMargin_;
    // Grows in place: the client keeps its top-left corner.
    window.SetClientWidth(initialClient_.Width() + extraWidth);
    window.SetClientHeight(initialClient_.Height() + extraHeight);
    const TRect standard = window.StandardRect();
    const int clientWidth = window.ClientWidth(), clientHeight = window.ClientHeight();
    // Moves a panel into the window and places it. Widths and heights below zero, possible when
    // the client is smaller than the file area plus margin, become 0.
    const auto attach = [&window](TWinControl* panel, int left, int top, int width, int height) {
        panel->Hide();
        panel->SetParent(&window);
        panel->SetBounds(left, top, std::max(0, width), std::max(0, height));
        panel->Show();
    };
    if (rightPanel_)
        attach(rightPanel_, standard.Right, 4, clientWidth - standard.Right, clientHeight - 4);
    if (bottomPanel_) {
        const int top = standard.Bottom + bottomMargin_;
        attach(bottomPanel_, 0, top, clientWidth, clientHeight - top);
    }
    // Raised last, so the handler finds the panels in place.
    if (OnShow) OnShow(this);
}

void TOpenCustomExtDialog::DoResize(TCustomExtDialogWindow& window) {
    // Resizing in DoShow can get here before the panel is attached; a panel with another parent is
    // left alone.
    if (!bottomPanel_ || bottomPanel_->Parent() != &window) return;
    TWinControl& panel = *bottomPanel_;
    const int clientWidth = window.ClientWidth();
    // Both anchors stretch the panel, the right one alone keeps it at the right edge, the left one
    // alone leaves it, and neither centres it. For a client 700 wide and a panel of 500, right
    // gives a left edge of 200 and neither gives 100.
    const bool left = bottomAnchors_ & akLeft, right = bottomAnchors_ & akRight;
    if (left && right)
        panel.SetBounds(0, panel.Top(), clientWidth, panel.Height());
    else if (right)
        panel.SetBounds(clientWidth - panel.Width(), panel.Top(), panel.Width(), panel.Height());
    else if (!left)
        panel.SetBounds((clientWidth - panel.Width()) / 2, panel.Top(), panel.Width(),
                        panel.Height());
}

void TOpenCustomExtDialog::DoClose(TCustomExtDialogWindow& window) {
    // Hiding and freeing both end a show; only the first of them closes.
    if (shownWindow_ != &window) return;
    // Cleared before OnClose runs, so a handler that hides the window again does not start a
    // second close.
    shownWindow_ = nullptr;
    if (OnClose) OnClose(this);
    QToolTip::hideText();
    for (TWinControl* panel : {bottomPanel_, rightPanel_}) {
        // A panel that has meanwhile been given another parent is not touched.
        if (!panel || panel->Parent() != &window) continue;
        panel->Hide();
        panel->SetParent(nullptr);
    }
}

void TOpenCustomExtDialog::DoTypeChange() {
    if (OnTypeChange) OnTypeChange(this);
}
