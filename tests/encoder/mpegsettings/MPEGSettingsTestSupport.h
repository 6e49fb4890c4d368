// The fixture of the settings-dialog tests: jobs go through a project file before a dialog sees
// them, message boxes are answered, and the user's picks in combo boxes are replayed.
#pragma once

#include <QTabWidget>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Library/job/EncodeJobFile.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "platform/forms/ComCtrls.h"
#include "platform/vcl/Classes.h"
#include "tests/platform/forms/FormsTestSupport.h"
#include "tests/platform/win32/TempFolder.h"

class MPEGSettingsTest : public FormsTest {
  protected:
    // A default job with one source, changed by setup, saved as a text project and read back.
    void LoadJob(const std::function<void(TMPEGEncodeJob&)>& setup) {
        TMPEGEncodeJob made;
        made.SourceList.emplace_back();
        if (setup) setup(made);
        const std::string file = folder.File("job.vdp");
        SaveEncodeJobToFile(made, file, true);
        job.Reset();
        LoadEncodeJobFromFile(job, file);
    }
    // The project file's text form of a job.
    static std::string ProjectText(const TMPEGEncodeJob& j) {
        TMemoryStream stream;
        SaveEncodeJobToStream(j, stream, true);
        return std::string(static_cast<const char*>(stream.Memory()),
                           static_cast<size_t>(stream.Size()));
    }

    TempFolder folder;
    TMainSettings settings;
    TMPEGEncodeJob job;
};

// The user's pick of the item with that object: selection, then the change handler.
inline void Pick(TObjectComboBox& combo, int64_t object) {
    combo.SelectObject(object);
    if (combo.OnChange) combo.OnChange(&combo);
}

inline std::vector<bool> TabVisibility(const TPageControl& pages) {
    std::vector<bool> visible;
    auto* tabs = static_cast<QTabWidget*>(pages.Widget());
    for (int i = 0; i < pages.PageCount(); ++i) visible.push_back(tabs->isTabVisible(i));
    return visible;
}
