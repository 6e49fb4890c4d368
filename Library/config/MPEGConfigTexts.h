// The settings as the user reads them: the one-line summary, the wizard's category, caption,
// sub-format line and description of a template, the "$$" macros template texts are written
// with, the target media with their capacities, the record-time estimate and the order of wizard
// categories. Every fixed word comes from the resource strings (so that it is translated with the
// program); TMPEGConfig's text operations are declared in MPEGConfig.h and defined here.
// Nothing here throws.
#pragma once

#include <cstdint>
#include <span>

#include "Library/config/MPEGConfig.h"

struct TMPEGConfig_TargetMediaTypeInfo {
    PResStringRec Name;
    int64_t Capacity;      // bytes
    int64_t GraphMaximum;  // bytes; the wizard's size graph
    int32_t Tick1;
    int32_t Tick2;
    const char* LabelFormat;
    int64_t LabelUnit;
};

// By TMPEGConfig_TargetMediaType; a value beyond the table gives the Unknown row.
const TMPEGConfig_TargetMediaTypeInfo& GetTargetMediaTypeInfo(TMPEGConfig_TargetMediaType type);
// The medium's resource name ("CD-R 650MB (ISO)").
AnsiString GetTargetMediaTypeName(TMPEGConfig_TargetMediaType type);
// "ES (Video only)" ... "System (Video+Audio)"; empty beyond the six types.
AnsiString GetOutputStreamTypeName(TMPEGConfig_OutputStreamType type);

// Replaces the fixed macros of both tables: at each position the longest macro name the text
// starts with (ignoring case; on equal length the first table and the earlier entry win).
void ExpandSymbolTables(const AnsiString& text, AnsiString& result);
// The fixed macros, then the 20 macros computed from Settings by the same longest-match scan.
void ExpandTemplateMacros(const TMPEGConfig& settings, const AnsiString& text, AnsiString& result);

// Order of wizard category words: the fixed words in their list order before any other word,
// other words alphabetically (ignoring case). Negative, 0 or positive.
int32_t CompareCategoryName(const AnsiString& a, const AnsiString& b);
// Compares "\"-separated paths part by part with CompareCategoryName; a path that is the start
// of the other sorts first.
int32_t CompareCategoryPath(const AnsiString& a, const AnsiString& b);

// The fixed macro tables, for tests and the template editor: macro name and resource text.
struct TMPEGConfigMacro {
    const char* Name;
    TResStringRec Text;
};
std::span<const TMPEGConfigMacro> MPEGConfigMacroTable1();
std::span<const TMPEGConfigMacro> MPEGConfigMacroTable2();
