// The built-in template list compiled into the program (the WIZARDTEMPLATE resource).
#include "Library/encoders/EncoderFactory.h"
#include "encoder/wizard/WizardTemplates.h"
#include "platform/vcl/Classes.h"

extern const unsigned char kWizardTemplateResource[];
extern const size_t kWizardTemplateResourceSize;

std::span<const uint8_t> WizardTemplateResource() {
    return {kWizardTemplateResource, kWizardTemplateResourceSize};
}

void LoadBuiltInTemplates(TTemplateList& templates) {
    TMemoryStream stream;
    const std::span<const uint8_t> data = WizardTemplateResource();
    stream.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    stream.SetPosition(0);
    try {
        LoadBuiltInTemplates(stream, DolbyAC3EncoderAvailable, templates);
    } catch (const std::exception&) {
        // A broken list gives no built-in templates.
    }
}
