/*
 * Keeps a list of named window factories and renders a form to a PNG by showing it, grabbing its
 * widget and hiding it again.
 */
#include "platform/forms/Screenshots.h"

#include <QPixmap>
#include <QWidget>

#include "platform/forms/FormsLocal.h"

namespace {

// A function-local static is built on first use, so windows can be registered even during static
// initialisation.
std::vector<TScreenshotEntry>& Entries() {
    static std::vector<TScreenshotEntry> entries;
    return entries;
}

}  // namespace

void RegisterScreenshotWindow(std::string name, std::function<std::unique_ptr<TForm>()> create) {
    Entries().push_back({std::move(name), std::move(create)});
}

const std::vector<TScreenshotEntry>& ScreenshotWindows() { return Entries(); }

void RenderWindowToPng(TForm& form, const std::string& fileName) {
    form.Show();
    // Lets pending layout and paint events run before the grab.
    Application->ProcessMessages();
    const QPixmap picture = form.Widget()->grab();
    form.Hide();
    if (!picture.save(forms_local::Q(fileName), "PNG"))
        throw EFCreateError(Format("Cannot create file \"%s\"", {fileName}));
}
