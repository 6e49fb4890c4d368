// Sizing a preview window to its picture.
#pragma once

#include <cstdint>

#include "platform/forms/DXDraws.h"
#include "platform/forms/Forms.h"

// Chooses the zoom factor for a Width x Height picture and fits the form around the paint box.
// Zoom z gives the factor z when z > 0 and 10 / |z| when z < 0; z = 0 picks the largest
// candidate factor (10/80 .. 10/1, 1 .. 80) whose window fits the work area and which, above 1,
// keeps the picture within 720 x 576. The form is resized about its centre to the picture at that
// factor plus its frame around the paint box plus 8 pixels, the paint box's view size becomes the
// picture size at the factor (truncated), and the factor is returned.
long double FitPreviewWindow(TForm& form, TDXPaintBox& paintBox, int32_t width, int32_t height,
                             int32_t zoom);
