// Open, save and folder dialogs.
//
// Filters are written as the class library writes them: "Text files (*.txt)|*.txt|All|*.*",
// description and mask alternating, masks separated by ';'. FilterIndex counts from 1.
// Execute returns true when the user accepted; FileName (and Files for a multi-selection) then
// hold the choice. Tests and unattended runs answer the dialogs through AnswerNextFileDialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"

enum TOpenOption : uint32_t {
    ofOverwritePrompt = 1 << 0,
    ofHideReadOnly = 1 << 1,
    ofAllowMultiSelect = 1 << 2,
    ofPathMustExist = 1 << 3,
    ofFileMustExist = 1 << 4,
    ofNoChangeDir = 1 << 5,
};
using TOpenOptions = uint32_t;

class TOpenDialog : public TComponent {
  public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
    virtual bool Execute();

    std::string Title;
    std::string FileName;
    std::vector<std::string> Files;
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string DefaultExt;  // without the dot; added to a name that has no extension
    TOpenOptions Options = ofHideReadOnly;

    bool IsSaveDialog() const { return save_; }
    // Splits Filter into (description, masks) pairs.
    std::vector<std::pair<std::string, std::string>> FilterItems() const;

  protected:
    bool save_ = false;
};

class TSaveDialog : public TOpenDialog {
  public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) { save_ = true; }
};

// Lets the user pick a folder; Path holds the start folder and, on true, the choice.
bool SelectFolderDialog(const std::string& title, std::string& path);

// The next file or folder dialogs are answered by these instead of being shown, in order. A file
// answer gets the dialog and returns whether it was accepted (setting FileName, Files,
// FilterIndex); a folder answer gets the title and the path to change.
void AnswerNextFileDialog(std::function<bool(TOpenDialog& dialog)> answer);
void AnswerNextFolderDialog(std::function<bool(const std::string& title, std::string& path)>);
// Takes the next queued file answer, for dialogs that run their own window: false when none.
bool TakeFileDialogAnswer(std::function<bool(TOpenDialog& dialog)>& answer);
