/*
 * Registers a "preferences" screenshot window, built on request from its own settings with fixed
 * folders, the registered source readers and a made-up processor, with the CPU page in front.
 */
#include "encoder/prefs/PrefsScreenshots.h"

#include <memory>

#include "Library/source/FsrvPluginList.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/main/MainSettings.h"
#include "encoder/prefs/OptionForm.h"
#include "platform/forms/Screenshots.h"

void RegisterPrefsScreenshots() {
    RegisterScreenshotWindow("preferences", []() -> std::unique_ptr<TForm> {
        // Static because the form keeps a reference to it and outlives this call.
        static TMainSettings settings;
        settings.SetMachineDefaults();
        settings.TempFolderName = "/tmp";
        settings.OutputFolderName = "/home/user/Videos";
        RegisterSourceReaders();
        // A fixed machine, so that the picture does not depend on the one that renders it.
        TOptionFormSystem system;
        system.Detected = system.Defaults = system.Active = 0x1F;
        system.ProcessorCount = 8;
        // Hands the mask back unchanged, so the running process keeps its features.
        system.SetFeatures = [](uint8_t mask) { return mask; };
        auto form = std::make_unique<TOptionForm>(nullptr, settings, FsrvPluginList(), system);
        form->PageControl1->SetActivePage(form->CPUSheet);
        return form;
    });
}
