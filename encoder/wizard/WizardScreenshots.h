// The project wizard's pages and the field-order window, for the documentation's pictures.
#pragma once

void RegisterWizardScreenshots();
