// The preferences window's plug-in page: the reader plug-ins in priority order with their
// enabled marks, the pop-up menu that reorders them, the rows' tool tips and the address of the
// plug-in page.
#include <QCursor>
#include <QMenu>
#include <QToolTip>
#include <QTreeWidget>
#include <cstring>

#include "Library/source/FsrvPluginList.h"
#include "encoder/notice/ShellOpen.h"
#include "encoder/prefs/OptionForm.h"
#include "encoder/prefs/OptionFormLocal.h"

using option_form_local::Place;

namespace {

// The tip's second line is padded so that the tip keeps a readable width.
constexpr char kTipPadding[] = "                                                      ";

// Gives the part after the last slash: "/opt/readers/a.so" becomes "a.so", and a path without a
// slash comes back whole.
std::string FileNameOnly(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A row's Data is the plug-in item that FillPluginList put there. A null row gives null, so the
// result of Selected() or GetItemAt() can be passed straight in.
TFsrvPluginListItem* ItemOf(const TListItem* row) {
    return row ? static_cast<TFsrvPluginListItem*>(row->Data()) : nullptr;
}

}  // namespace

void TOptionForm::CreatePluginPage() {
    TTabSheet* p = PluginSheet;
    VideoFilePluginList = Place<TListView>(this, p, "VideoFilePluginList", "", 8, 8, 430, 240);
    VideoFilePluginList->SetCheckboxes(true);
    VideoFilePluginList->SetRowSelect(true);
    VideoFilePluginList->SetReadOnly(true);
    VideoFilePluginList->SetHideSelection(false);
    VideoFilePluginList->AddColumn({"Name", 231, taLeftJustify});
    VideoFilePluginList->AddColumn({"File", 95, taLeftJustify});
    VideoFilePluginList->AddColumn({"Priority", 48, taRightJustify});
    // Grid lines between the rows, as the report view draws them.
    static_cast<QTreeWidget*>(VideoFilePluginList->Widget())->setAlternatingRowColors(true);
    VideoFilePluginList->OnMouseMove = [this](TObject* s, TShiftState shift, int x, int y) {
        PluginListMouseMove(s, shift, x, y);
    };
    HookEditKeys(VideoFilePluginList);
    PluginPageText = Place<TLabel>(this, p, "PluginPageText", "", 8, 256, 430, 13);
    PluginPageText->SetWordWrap(true);
    PluginPageText->SetCaption(LoadResString(SOptionPluginPageText));
    FramesrvPageButton = Place<TButton>(this, p, "FramesrvPageButton", "", 8, 306, 430, 25);
    FramesrvPageButton->OnClick = [this](TObject* s) { FramesrvPageButtonClick(s); };
    CreatePluginPopupMenu();
}

// The list view must exist already, because the last step hooks the menu to its widget.
void TOptionForm::CreatePluginPopupMenu() {
    PluginPopupMenu = new TMenuItem(this);
    PluginPopupMenu->SetName("PluginPopupMenu");
    // An empty name leaves the item unnamed and a null run leaves it without a click handler; the
    // two "-" separators use both.
    const auto item = [this](const char* name, const char* caption, std::function<void()> run) {
        auto* menuItem = new TMenuItem(this);
        if (*name) menuItem->SetName(name);
        menuItem->SetCaption(caption);
        if (run) menuItem->OnClick = [run](TObject*) { run(); };
        PluginPopupMenu->Add(menuItem);
    };
    item("PluginHigherPriority", "Higher priority", [this] { ChangeSelectedPriority(1); });
    item("PluginLowerPriority", "Lower priority", [this] { ChangeSelectedPriority(-1); });
    item("", "-", nullptr);
    item("PluginCheckAll", "Check all", [this] { CheckAllPlugins(true); });
    item("PluginUncheckAll", "Uncheck all", [this] { CheckAllPlugins(false); });
    item("", "-", nullptr);
    item("PluginResetRecommended", "Reset to recommended setting",
         [this] { ResetPluginsToRecommended(); });
    // The right button opens the items as the list's pop-up menu.
    QWidget* list = VideoFilePluginList->Widget();
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, [this](const QPoint&) {
        if (QMenu* menu = PluginPopupMenu->SubMenu()) menu->popup(QCursor::pos());
    });
}

// Copies the check marks from the rows into the plug-ins. It has to run while the rows still
// exist, so FillPluginList calls it before clearing them; with an empty list it does nothing.
void TOptionForm::StorePluginChecks() {
    TListItems& rows = VideoFilePluginList->Items();
    for (int i = 0; i < rows.Count(); ++i)
        if (TFsrvPluginListItem* item = ItemOf(rows[i])) item->SetEnabled(rows[i]->Checked());
}

// Rebuilds all rows from the plug-in list in its present priority order. The marks are stored
// first, since clearing the rows would otherwise lose what the user has ticked, and are read back
// from the plug-ins at the end.
void TOptionForm::FillPluginList() {
    StorePluginChecks();
    TListItems& rows = VideoFilePluginList->Items();
    rows.BeginUpdate();
    rows.Clear();
    for (int32_t i = 0; i < plugins_.GetCount(); ++i) {
        TFsrvPluginListItem* item = plugins_.GetPriorityItem(i);
        std::string name;
        try {
            // A plug-in that cannot give its info still gets a row, with the error text as its
            // name, so it can be unchecked or moved like the others.
            const TFsrv_PluginInfoRecord info = item->GetPluginInfo();
            // The name may fill the whole array without a closing zero, so the length is bounded
            // by the array size.
            name.assign(info.Name, strnlen(info.Name, sizeof info.Name));
        } catch (const std::exception& e) {
            name = e.what();
        }
        TListItem* row = rows.Add();
        row->SetCaption(name);
        row->SetSubItems({item->IsFile() ? FileNameOnly(item->Path())
                                         : std::string(LoadResString(SOptionBuiltInPlugin)),
                          std::to_string(item->Priority())});
        row->SetData(item);
    }
    for (int i = 0; i < rows.Count(); ++i) rows[i]->SetChecked(ItemOf(rows[i])->Enabled());
    rows.EndUpdate();
}

// Works on the live plug-in, not the row: a priority of 5 with delta 1 becomes 6, and the refill
// then shows the new order. The item pointer is kept because the refill destroys the selected row.
// Without a selection nothing happens.
void TOptionForm::ChangeSelectedPriority(int32_t delta) {
    TFsrvPluginListItem* item = ItemOf(VideoFilePluginList->Selected());
    if (!item) return;
    item->SetPriority(item->Priority() + delta);
    FillPluginList();
    // The selection follows its plug-in to the row it moved to.
    TListItems& rows = VideoFilePluginList->Items();
    for (int i = 0; i < rows.Count(); ++i)
        if (ItemOf(rows[i]) == item) rows[i]->SetSelected(true);
}

// Changes the marks of the rows; the plug-ins take them over at the next StorePluginChecks, on a
// refill or on OK.
void TOptionForm::CheckAllPlugins(bool checked) {
    TListItems& rows = VideoFilePluginList->Items();
    for (int i = 0; i < rows.Count(); ++i) rows[i]->SetChecked(checked);
}

void TOptionForm::ResetPluginsToRecommended() {
    TListItems& rows = VideoFilePluginList->Items();
    for (int i = 0; i < rows.Count(); ++i) {
        // The mark is set on the row and not on the plug-in, because FillPluginList begins by
        // copying the row marks into the plug-ins and would overwrite a value set there directly.
        rows[i]->SetChecked(true);
        if (TFsrvPluginListItem* item = ItemOf(rows[i])) item->SetPriority(item->DefaultPriority());
    }
    FillPluginList();
}

std::string TOptionForm::PluginTipText(TListItem& row) {
    TFsrvPluginListItem* item = ItemOf(&row);
    if (!item) return {};
    std::string masks;
    try {
        // Joins the masks with semicolons and none at the ends: "*.avi" and "*.wav" give
        // "*.avi;*.wav".
        for (const std::string& mask : item->GetFileMasks()) {
            if (!masks.empty()) masks += ';';
            masks += mask;
        }
    } catch (const std::exception&) {
        // Replaces any masks gathered before the failure, so the tip shows no partial list.
        masks = "An error occurred";
    }
    // The leading break leaves a blank line between the name and the error text; without an error
    // the padding line follows the name directly.
    const std::string error = item->ErrorText().empty() ? "" : "\r" + item->ErrorText() + "\r";
    return row.Caption() + "\r" + error + kTipPadding + "\rsupported file extention: " + masks +
           "\rpath: " +
           (item->IsFile() ? item->Path() : std::string(LoadResString(SOptionBuiltInPlugin)));
}

void TOptionForm::PluginListMouseMove(TObject*, TShiftState, int x, int y) {
    TListItem* row = VideoFilePluginList->GetItemAt(x, y);
    if (!row) {
        if (!pluginTip_.empty()) QToolTip::hideText();
        pluginTip_.clear();
        VideoFilePluginList->SetHint("");
        return;
    }
    const std::string text = PluginTipText(*row);
    // Moving within a row gives the same text, so the tip stays where it is instead of being
    // hidden and shown again at each mouse move.
    if (text == pluginTip_) return;
    QToolTip::hideText();
    pluginTip_ = text;
    VideoFilePluginList->SetHint(text);
    QString shown = QString::fromUtf8(text.c_str());
    // The stored text separates its lines with carriage returns, while Qt breaks plain text at
    // line feeds. pluginTip_ keeps the unconverted form, which the comparison above needs.
    shown.replace(QChar('\r'), QChar('\n'));
    QWidget* list = VideoFilePluginList->Widget();
    QToolTip::showText(list->mapToGlobal(QPoint(x, y)), shown, list);
}

void TOptionForm::FramesrvPageButtonClick(TObject*) { ShellOpen(FramesrvPageButton->Caption()); }
