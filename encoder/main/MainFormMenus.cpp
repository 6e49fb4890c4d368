// The main window's menus: File, Option and Help, with the output and batch sub-menus built
// from the output kinds. "&Contents" is enabled only while a help file is named, which the
// program as shipped does not do.
#include <QImage>
#include <algorithm>
#include <filesystem>

#include "Library/app/AppUtl.h"
#include "Library/app/Language.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/LogForms.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/MainFormLocal.h"
#include "encoder/main/OutputNames.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "encoder/notice/InformationNotice.h"
#include "encoder/prefs/OptionForm.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/Registry.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Process.h"

using mainform_local::CurrentlyEncoding;

namespace {

// The maker's web page, opened with the desktop's browser.
constexpr char kWebSite[] = "https://vidrune.example.org/";

// Builds the menu bar and carries out several of its commands. CreateMenus makes the items through
// this helper and ties each command to a lambda on the form; ticks that mirror Settings are mostly
// refreshed when the parent item is clicked. The four output kinds fill two sub-menus, leading to
// OutputFileMenuClick, which encodes at once, and AddToBatchMenuClick, which queues a copy of the
// job. Both change the job's output name for their own use and put the old one back through a
// local object's destructor. Languages are listed on the first click on "Option", as that list
// needs the locale.
TMenuItem* Item(TMainForm* form, TMenuItem* parent, const char* name, const char* caption,
                const char* shortCut = "", std::function<void()> onClick = nullptr) {
    auto* item = new TMenuItem(form);
    item->SetName(name);
    item->SetCaption(caption);
    if (*shortCut) item->SetShortCut(shortCut);
    // A null handler leaves OnClick free. Items that tick themselves rely on this: their lambda
    // captures the item's pointer, which exists only once this function has returned it, so they
    // assign OnClick afterwards.
    if (onClick) item->OnClick = [onClick](TObject*) { onClick(); };
    parent->Add(item);
    return item;
}

TMenuItem* Separator(TMainForm* form, TMenuItem* parent) {
    auto* item = new TMenuItem(form);
    // A caption of a single dash is the VCL's mark for a dividing line.
    item->SetCaption("-");
    parent->Add(item);
    return item;
}

// The radio group of the language items.
constexpr int kLanguageGroup = 15;

}  // namespace

// Has to run after the other controls are placed and only once, because it shifts those it finds
// and adds the bar's height to the window's size and minimum.
void TMainForm::CreateMenus() {
    MainMenu = new TMainMenu(this);
    MainMenu->SetName("MainMenu");
    MainMenu->SetParent(this);
    // Everything placed so far moves below the bar.
    const int bar = MainMenu->BarHeight();
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Aligned controls are skipped, as their position comes from the layout. With a bar of 24,
        // a control at top 10 moves to 34 and a client height of 400 grows to 424, so the distance
        // to the lower edge stays the same.
        if (c != MainMenu && c->Align() == alNone) c->SetTop(c->Top() + bar);
    }
    SetClientHeight(ClientHeight() + bar);
    // The bar takes room inside the window: the smallest window still leaves the controls theirs.
    Constraints().MinHeight += bar;
    // The banner is optional and has a minimum height of its own, which needs the same allowance
    // as the window's.
    if (Banner) Banner->BaseMinHeight += bar;

    auto* file = new TMenuItem(this);
    file->SetName("FileMenu");
    file->SetCaption("&File");
    Item(this, file, "FileProjectNew", "&New project", "Ctrl+N", [this] { FileProjectNewClick(); });
    Item(this, file, "FileProjectOpen", "&Open project", "Ctrl+O", [this] { FileProjectOpenClick(); });
    Item(this, file, "FileProjectSave", "&Save project", "Ctrl+S", [this] { FileProjectSaveClick(); });
    Item(this, file, "FileProjectWizard", "Project Wizard", "Ctrl+W", [this] { FileProjectWizardClick(); });
    Item(this, file, "FilePreview", "&Preview...", "Ctrl+Shift+P", [this] { FilePreviewClick(); });
    // Created without a handler, since this item and "Add current project to the batch list" only
    // hold the sub-menus filled in the loop below.
    TMenuItem* output = Item(this, file, "FileOutputFile", "O&utput to file");
    Item(this, file, "FileCPUMeter", "Display CPU meter")->SetVisible(false);
    Item(this, file, "FileBatchEncode", "&Batch encode", "Ctrl+B", [this] { BatchForm()->Show(); });
    TMenuItem* addToBatch = Item(this, file, "FileAddToBatch", "&Add current project to the batch list");
    Item(this, file, "FileMPEGTool", "MPEG &Tools...", "", [this] { FileMPEGToolClick(); });
    Separator(this, file);
    Item(this, file, "FileExit", "E&xit", "", [this] { Close(); });
    // Indexed by output kind, so the order has to follow GetOutputKindName: kind 0 gets Ctrl+Alt+M
    // and kind 3 gets Ctrl+Alt+B.
    static const char* kBatchKeys[4] = {"Ctrl+Alt+M", "Ctrl+Alt+A", "Ctrl+Alt+W", "Ctrl+Alt+B"};
    for (int kind = 0; kind < 4; ++kind) {
        const std::string caption = GetOutputKindName(kind);
        // The temporary name string lives until the whole statement ends, so the pointer from
        // c_str() is valid throughout the call. The lambda captures kind by value, as the loop
        // variable is gone when the item is clicked.
        TMenuItem* o = Item(this, output, ("OutputFile" + std::to_string(kind)).c_str(), caption.c_str(), "",
                            [this, kind] { OutputFileMenuClick(kind); });
        o->SetTag(kind);
        TMenuItem* b = Item(this, addToBatch, ("AddToBatch" + std::to_string(kind)).c_str(), caption.c_str(),
                            kBatchKeys[kind], [this, kind] { AddToBatchMenuClick(kind); });
        b->SetTag(kind);
    }

    auto* option = new TMenuItem(this);
    option->SetName("OptionMenu");
    option->SetCaption("&Option");
    Item(this, option, "OptionEnvOption", "&Preferences...", "", [this] { OptionEnvOptionClick(); });
    TMenuItem* language = Item(this, option, "OptionShowLanguage", "&Language");
    // Hidden until ListLanguages has found at least one language to offer.
    language->SetVisible(false);
    language->OnClick = [this, language](TObject*) { OptionShowLanguageClick(*language); };
    TMenuItem* preview = Item(this, option, "OptionPreviewSetting", "&Preview option");
    const struct {
        const char* caption;
        int32_t frequency;
    } frequencies[] = {{"Do not display", 0}, {"Display partially", 10}, {"Show all frames", 1}};
    // These three have to stay the first items of the sub-menu, because the handler of "Preview
    // option" looks for the current frequency in positions 0 to 2 only. The tag holds the
    // frequency it compares.
    for (const auto& f : frequencies) {
        TMenuItem* item = Item(this, preview, "", f.caption, "", nullptr);
        item->SetRadioItem(true);
        item->SetTag(f.frequency);
        const int32_t value = f.frequency;
        item->OnClick = [this, item, value](TObject*) {
            Settings.PreviewFrequency = value;
            item->SetChecked(true);
        };
    }
    Separator(this, preview);
    // The preview-size items form a radio group of their own.
    TMenuItem* sizeNone = Item(this, preview, "OptionPreviewSize_None", "Do not fix the preview size", "",
                               [this] { OptionPreviewSize_NoneClick(); });
    TMenuItem* size320 = Item(this, preview, "OptionPreviewSize_320x240", "Fix to 320x240", "",
                              [this] { OptionPreviewSize_320x240Click(); });
    TMenuItem* sizeUser = Item(this, preview, "OptionPreviewSize_User", "Fix to optional size...", "",
                               [this] { OptionPreviewSize_UserClick(); });
    for (TMenuItem* item : {sizeNone, size320, sizeUser}) {
        item->SetRadioItem(true);
        item->SetGroupIndex(3);
    }
    Separator(this, preview);
    TMenuItem* autoResize = Item(this, preview, "OptionPreviewAutoResizeWindow",
                                 "Automatilcally resize the window for Preview");
    // Switching the option on applies the preview size at once; switching it off only stores the
    // setting and leaves the window as it is.
    autoResize->OnClick = [this, autoResize](TObject*) {
        Settings.PreviewAutoResizeWindow = !Settings.PreviewAutoResizeWindow;
        autoResize->SetChecked(Settings.PreviewAutoResizeWindow);
        if (Settings.PreviewAutoResizeWindow)
            ApplyPreviewSize(false, OutputViewBox->Picture().width(), OutputViewBox->Picture().height());
    };
    preview->OnClick = [this, preview, autoResize, sizeNone, size320, sizeUser](TObject*) {
        for (int i = 0; i < 3; ++i)
            if (preview->Items(i)->Tag() == Settings.PreviewFrequency) preview->Items(i)->SetChecked(true);
        // The tick follows the stored numbers and not the item that set them: 320 x 240 typed into
        // the size query ticks "Fix to 320x240", 640 x 480 ticks the optional size, and 0 x 0
        // ticks the first item.
        const int32_t w = Settings.PreviewSizeWidth, h = Settings.PreviewSizeHeight;
        (w == 320 && h == 240 ? size320 : w > 0 && h > 0 ? sizeUser : sizeNone)->SetChecked(true);
        autoResize->SetChecked(Settings.PreviewAutoResizeWindow);
    };
    TMenuItem* priority = Item(this, option, "OptionTaskPriority", "&Task priority");
    const struct {
        const char* caption;
        int32_t value;
        bool active;
        bool hidden;
    } priorities[] = {{"When active - High priority", 2, true, false},
                      {"When active - above normal", 3, true, true},
                      {"When actif - Normal priority", 1, true, false},
                      {"When active - below normal", 4, true, true},
                      {"When active - Idle time only", 0, true, false},
                      {"When not active - High priority", 2, false, false},
                      {"When inactive - above normal", 3, false, true},
                      {"When not active - Normal priority", 1, false, false},
                      {"When inactive - below normal", 4, false, true},
                      {"When not active - Idle time only", 0, false, false}};
    // One table feeds two radio groups, 1 for the active state and 2 for the inactive one, so each
    // state keeps its own tick. The same values occur in both halves; only the flag tells which
    // setting an item writes.
    for (const auto& p : priorities) {
        TMenuItem* item = Item(this, priority, "", p.caption);
        item->SetVisible(!p.hidden);
        item->SetRadioItem(true);
        item->SetGroupIndex(p.active ? 1 : 2);
        item->SetTag(p.value);
        const int32_t value = p.value;
        const bool active = p.active;
        // Choosing "When not active - Idle time only" while the application is active stores 0 in
        // TaskPriority_NonActive and leaves the running priority alone.
        item->OnClick = [this, item, value, active](TObject*) {
            (active ? Settings.TaskPriority_Active : Settings.TaskPriority_NonActive) = value;
            item->SetChecked(true);
            // A choice for the state the application is in takes effect at once.
            if (active && Application->Active()) ApplyActivePriority();
            if (!active && !Application->Active()) ApplyInactivePriority();
        };
    }
    priority->OnClick = [this, priority](TObject*) {
        for (int i = 0; i < priority->Count(); ++i) {
            TMenuItem* item = priority->Items(i);
            const int32_t setting = item->GroupIndex() == 1 ? Settings.TaskPriority_Active
                                                            : Settings.TaskPriority_NonActive;
            // The group has to be considered along with the tag, since value 2 stands in both
            // groups. The values 3 and 4 belong to hidden items only, so no tick is set for them.
            if (item->Visible() && item->Tag() == setting) item->SetChecked(true);
        }
    };
    Item(this, option, "OptionShowEncodeLog", "Display encode &log", "Ctrl+L", [] { ShowMPEGEncodeLog(); });
    TMenuItem* saveLog = Item(this, option, "OptionSaveEncodeLog", "Always save encode log to file Aut&omatically");
    saveLog->OnClick = [this, saveLog](TObject*) {
        Settings.SaveEncodeLog = !Settings.SaveEncodeLog;
        saveLog->SetChecked(Settings.SaveEncodeLog);
    };
    TMenuItem* sourceReset = Item(
        this, option, "OptionDisableSourceChangeParamReset",
        "Configuration of MPEG can't automaticly correct, if audio and video source  determined(&A).");
    sourceReset->SetVisible(false);
    sourceReset->OnClick = [this, sourceReset](TObject*) {
        Settings.DisableSourceChangeParamReset = !Settings.DisableSourceChangeParamReset;
        sourceReset->SetChecked(Settings.DisableSourceChangeParamReset);
    };
    Item(this, option, "OptionDefaultCurProject", "Set current project as &default", "", [this] {
        if (ShowMessageDlg(this,
                           "Set current project as default?\r\rThe default project will be loaded "
                           "when you start with new project.",
                           "Warning", MsgDlgButtons({mbYes, mbNo}), mtConfirmation) != mrYes)
            return;
        // Writes the file that FileProjectNewClick loads after a reset. Without a default project
        // name nothing is written, even after Yes.
        if (!DefaultProjectFileName.empty()) SaveEncodeJobToFile(*currentJob_, DefaultProjectFileName, false);
    });
    TMenuItem* registerPlugin = Item(this, option, "OptionRegiserVidruneFSPPlugin", "Register Vidrune.fsp to Framesrv");
    registerPlugin->SetChecked(Settings.RegisterVidrunePluginChecked);
    registerPlugin->OnClick = [this, registerPlugin](TObject*) { RegisterPluginClick(*registerPlugin); };
    option->OnClick = [this, saveLog, language, sourceReset](TObject*) {
        saveLog->SetChecked(Settings.SaveEncodeLog);
        sourceReset->SetChecked(Settings.DisableSourceChangeParamReset);
        // Listing adds items, so a second run would double the menu. The flag is set before the
        // call, which means a listing that fails is not tried again in this window.
        if (!languagesListed_) {
            languagesListed_ = true;
            ListLanguages(*language);
        }
    };

    auto* help = new TMenuItem(this);
    help->SetName("HelpMenu");
    help->SetCaption("&Help");
    TMenuItem* contents = Item(this, help, "HelpShowHelp", "&Contents", "",
                               [] { Application->HelpCommand(HELP_CONTENTS, 0); });
    contents->SetEnabled(false);
    // Checked again at each click on "Help", so the item follows the help file name as it is at
    // that moment.
    help->OnClick = [contents](TObject*) { contents->SetEnabled(!GetHelpFileName().empty()); };
    Item(this, help, "HelpShowWebsite", "Vidrune official site", "", [] {
        // One argument, never through a shell.
        TSpawnedProcess browser;
        browser.Start("xdg-open", {kWebSite});
    });

    MainMenu->Add(file);
    MainMenu->Add(option);
    MainMenu->Add(help);
}

// Fills the language sub-menu with "Automatic" first and the resource languages after it, sorted
// by name. Returning early leaves the menu empty and hidden, as CreateMenus made it.
void TMainForm::ListLanguages(TMenuItem& menu) {
    // Without a locale change the choice could never take effect.
    if (!ResetThreadLocale()) return;
    std::vector<std::pair<std::string, uint16_t>> languages;
    for (const uint16_t id : GetResourceLanguages()) {
        // Zero is the tag of "Automatic", so a resource with that id must not appear as a language
        // of its own.
        if (id == 0) continue;
        char name[128];
        // A result of 0 means the system has no name for the id, and the item then shows the
        // number in four hex digits: 0x0409 becomes "Language 0409".
        std::string text = GetLocaleInfoA(id, LOCALE_SLANGUAGE, name, sizeof name) > 0
                               ? std::string(name)
                               : Format("Language %.4x", {static_cast<int64_t>(id)});
        languages.emplace_back(std::move(text), id);
    }
    // Pairs compare by name first and by id second, so two languages with the same name still get
    // a fixed order.
    std::sort(languages.begin(), languages.end());
    auto add = [this, &menu](const std::string& caption, uint16_t id) {
        auto* item = new TMenuItem(this);
        item->SetCaption(caption);
        item->SetRadioItem(true);
        item->SetGroupIndex(kLanguageGroup);
        item->SetTag(id);
        // The handler captures the form and the item only; the helper lambda and its reference to
        // the menu end with this method, long before a click.
        item->OnClick = [this, item](TObject*) { OptionShowLanguageItemClick(*item); };
        menu.Add(item);
    };
    add("Automatic", 0);
    for (const auto& [name, id] : languages) add(name, id);
    // A menu offering nothing but "Automatic" stays hidden.
    menu.SetVisible(!languages.empty());
}

// Ticks the item whose tag equals the language id in use. With items 0, 0x0407 and 0x0409, an id
// of 0x0411 matches nothing and falls back to "Automatic"; id 0 matches "Automatic" directly.
void TMainForm::OptionShowLanguageClick(TMenuItem& menu) {
    TMenuItem* automatic = nullptr;
    bool found = false;
    for (int i = 0; i < menu.Count(); ++i) {
        TMenuItem* item = menu.Items(i);
        if (item->Tag() == 0) automatic = item;
        if (item->Tag() == GetLanguageID()) {
            item->SetChecked(true);
            found = true;
        }
    }
    if (!found && automatic) automatic->SetChecked(true);
}

void TMainForm::OptionShowLanguageItemClick(TMenuItem& item) {
    const auto id = static_cast<uint16_t>(item.Tag());
    item.SetChecked(true);
    // Choosing the language already in use keeps its tick but writes nothing and shows no restart
    // message.
    if (id == GetLanguageID()) return;
    // Written to the settings file at once; a test's window without one keeps it in memory.
    SetLanguageIDIn(settingsFileName_, id);
    ShowMessageDlg(this, "To make language setting change effective, restart Vidrune.", "Switch language",
                   MsgDlgButtons({mbOK}), mtInformation);
}

// Works as a switch on the item's tick: a ticked item is unregistered, an unticked one registered.
void TMainForm::RegisterPluginClick(TMenuItem& item) {
    if (item.Checked()) {
        item.SetChecked(false);
        Settings.RegisterVidrunePlugin = false;
        // Registry errors are swallowed on this path, and the tick and the setting are already
        // cleared, so the user can turn the item off even when the value cannot be removed. The
        // false keeps OpenKey from creating a key just to delete from it.
        try {
            TRegistry registry;
            if (registry.OpenKey("\\Software\\FsrvPlugin", false)) registry.DeleteValue("Vidrune");
        } catch (...) {
        }
        return;
    }
    std::error_code ec;
    // Tested before the registry is opened, so a missing plug-in file leaves no entry and no tick
    // behind.
    if (!std::filesystem::exists(PluginFileName, ec))
        throw Exception(
            "Vidrune.fsp does not exist in the same directory as Vidrune.exe.\r\rThis file can be "
            "downloaded from Vidrune official site.");
    TRegistry registry;
    if (registry.OpenKey("\\Software\\FsrvPlugin", true)) registry.WriteString("Vidrune", PluginFileName);
    // The tick and the setting come last, so an exception from the registry leaves both as they
    // were.
    item.SetChecked(true);
    Settings.RegisterVidrunePlugin = true;
}

void TMainForm::FileProjectNewClick() {
    if (EncodingActive) CurrentlyEncoding();
    if (ShowMessageDlg(this, "Do you want reset current project?", "Reset project",
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) == mrOk) {
        // The reset comes first, so the job holds its plain initial state when there is no default
        // project to load over it.
        currentJob_->Reset();
        std::error_code ec;
        if (!DefaultProjectFileName.empty() && std::filesystem::exists(DefaultProjectFileName, ec))
            LoadEncodeJobFromFile(*currentJob_, DefaultProjectFileName);
        // An empty image clears the view, which would otherwise go on showing the old project's
        // source; the size 0 x 0 goes with it.
        OutputViewBox->SetPicture(QImage());
        ApplyPreviewSize(true, 0, 0);
    }
    // Runs after Cancel as well, when the job itself is unchanged.
    UpdateControls();
}

void TMainForm::OutputFileMenuClick(int kind) {
    if (EncodingActive) CurrentlyEncoding();
    if (kind == MPEGEncodeJob_OutputFileType_MPEG) ShowPreEncodeNotices(currentJob_->MPEG());
    // Saved before ChooseOutputFile, which may put another name into the job. The result of that
    // call is not tested, so only an exception from it keeps the encode from starting.
    const std::string savedOutput = currentJob_->OutputFileName;
    ChooseOutputFile(*currentJob_, kind, 0);
    SetEncodingState(true);
    // Cleared for each encode, so a shutdown ticked during an earlier one does not carry over.
    EncodeDoneShutdown->SetChecked(false);
    EncodeDoneShutdown->SetVisible(true);
    // Has to be reset before RunEncode, or an abort left from an earlier encode would still be
    // standing.
    AbortRequested = false;
    // The destructor also runs when RunEncode throws, so the window leaves the encoding state
    // either way. On the normal path it runs after FinishAction, which therefore still sees the
    // encoding state and the chosen output name.
    struct Leave {
        TMainForm* form;
        std::string output;
        ~Leave() {
            form->currentJob_->OutputFileName = output;
            form->EncodeDoneShutdown->SetVisible(false);
            form->SetEncodingState(false);
        }
    } leave{this, savedOutput};
    SetStatusText(Format("Outputting file %s ...", {currentJob_->GetOutputFileCaption(kind)}));
    RunEncode(*currentJob_, kind);
    // The countdown appears only when the box is ticked at the end of the encode; if it returns
    // false, the ordinary finish follows.
    if (EncodeDoneShutdown->Checked() && ShowShutdownCountdown())
        FinishAction(1);
    else
        FinishAction(0);
}

void TMainForm::AddToBatchMenuClick(int kind) {
    if (EncodingActive) CurrentlyEncoding();
    // The notices an MPEG encode shows come before the job goes to the list; Cancel on one adds
    // nothing.
    if (kind == MPEGEncodeJob_OutputFileType_MPEG) ShowPreEncodeNotices(currentJob_->MPEG());
    const std::string savedOutput = currentJob_->OutputFileName;
    // Built before ChooseOutputFile, so the old name returns and the controls are refreshed even
    // when that call or a later one throws.
    struct Restore {
        TMainForm* form;
        std::string output;
        ~Restore() {
            form->currentJob_->OutputFileName = output;
            form->UpdateControls();
        }
    } restore{this, savedOutput};
    // The last argument is 1 for the batch list, where the direct output passes 0.
    ChooseOutputFile(*currentJob_, kind, 1);
    TMPEGEncodeJob copy;
    // Copied after the choice, so the batch job carries the new output name while the current job
    // gets its old one back. The output kind is set on the copy alone and leaves the current job's
    // own kind unchanged.
    copy.Assign(*currentJob_);
    copy.OutputFileType = static_cast<TMPEGEncodeJob_OutputFileType>(kind);
    BatchForm()->AddJob(copy);
    BatchForm()->Show();
}
