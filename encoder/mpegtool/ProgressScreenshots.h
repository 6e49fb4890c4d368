// Registers the MPEG tools' progress windows with the screenshot program ("progress-*").
#pragma once

void RegisterProgressScreenshots();
