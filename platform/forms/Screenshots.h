// The windows the screenshot program renders: each entry makes a ready window (not shown) that
// the program renders to <name>.png and then frees. Libraries with windows offer a function that
// registers theirs; the program calls those functions before rendering.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"

struct TScreenshotEntry {
    std::string name;
    std::function<std::unique_ptr<TForm>()> create;
};

void RegisterScreenshotWindow(std::string name, std::function<std::unique_ptr<TForm>()> create);
const std::vector<TScreenshotEntry>& ScreenshotWindows();
// Lays the window out as it would be shown and writes its client area as a PNG. Raises
// EFCreateError when the file cannot be written.
void RenderWindowToPng(TForm& form, const std::string& fileName);
