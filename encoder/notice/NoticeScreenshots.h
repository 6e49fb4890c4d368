// Registers the information notice window with the screenshot program.
#pragma once

void RegisterNoticeScreenshots();
