// The quantise-matrix grids and the program-wide list of named matrix templates, shared by the
// MPEG settings dialog and the per-frame matrix dialog.
//
// A grid is 8 x 8; column c, row r holds element c + 8 r as a decimal number. Reading converts
// each cell as an integer (16 when it is not one) clamped to 0..255. The intra DC cell (0, 0) is
// always 8 when the matrices are taken. Built-in templates ("$$Default", "$$MPEG_Standard",
// "$$CG_Animation") show translated names and cannot be deleted.
#pragma once

#include <string>
#include <vector>

#include "encoder/main/MainSettings.h"
#include "platform/forms/Grids.h"

class TForm;

void WriteMatrixGrid(TStringGrid& grid, const uint8_t* matrix);
// Clears the template, then reads the intra and non-intra grids into its matrices.
void ReadMatrixGrids(const TStringGrid& intra, const TStringGrid& nonIntra,
                     TQuantizeMatrixTemplate& result);
void FixIntraDCCell(TStringGrid& intra);
std::string GetMatrixTemplateName(const TQuantizeMatrixTemplate& entry);
// The first template whose two matrices equal those of matrices, byte for byte; -1 when none.
int FindMatrixTemplate(const std::vector<TQuantizeMatrixTemplate>& list,
                       const TQuantizeMatrixTemplate& matrices);
// Appends the matrices under name; an empty name is asked with the "Save template" input box
// (Cancel: false, nothing added).
bool AddMatrixTemplate(std::vector<TQuantizeMatrixTemplate>& list,
                       const TQuantizeMatrixTemplate& matrices, std::string name = {});
// Removes a template after the "Delete template" question (anything but OK: false). A read-only
// template raises Exception "Can not delete template '%s' ." with its shown name.
bool DeleteMatrixTemplate(TForm* owner, std::vector<TQuantizeMatrixTemplate>& list, int index);
