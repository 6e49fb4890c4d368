// Registers the tools window's pages ("mpeg-tools-*") and the merge item editor
// ("merge-item-edit") with the screenshot program.
#pragma once

void RegisterMPEGToolScreenshots();
