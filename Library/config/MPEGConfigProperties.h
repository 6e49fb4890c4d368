// What of the settings classes is streamed, declared as tables that the component streaming of
// template and project files walks: the published properties of each class in their stream order
// (name, kind, default, stored rule and accessors), then the defined values written after them,
// then the old names that are read but never written.
//
// Stored rules: ordinals, Booleans and enumerations have no default and are always written;
// strings only when not empty; owned objects as dotted paths ("Video.Width") through their own
// table; collections as item lists, each item through its item table. Defaults are the values
// Reset gives (for reference and tests; writing does not compare against them).
#pragma once

#include <cstdint>
#include <span>

#include "Library/config/MPEGConfig.h"

enum class TConfigPropertyKind : uint8_t { Integer, Boolean, Enumeration, String, Object, Collection };
enum class TConfigStoredRule : uint8_t { Always, WhenNotEmpty, AsPath, AsItems };

// An enumeration's identifiers as stored, by ordinal.
struct TConfigEnumType {
    const char* TypeName;
    std::span<const char* const> Names;
};

// A collection of records whose items are streamed through ItemProperties (of the item type).
struct TConfigCollectionAccess {
    const char* ItemClass;  // the item type's name; its table is the function named after it
    int32_t (*Count)(const void* owner);
    void* (*Item)(void* owner, int32_t index);
    void* (*Add)(void* owner);  // appends an all-zero item
    void (*Clear)(void* owner);
};

template <typename T>
struct TConfigProperty {
    const char* Name;
    TConfigPropertyKind Kind;
    TConfigStoredRule Stored;
    int64_t Default;                   // ordinal kinds; strings default to empty
    const TConfigEnumType* EnumType;   // Enumeration only
    int64_t (*GetOrdinal)(const T&);   // Integer, Boolean, Enumeration
    void (*SetOrdinal)(T&, int64_t);
    AnsiString (*GetString)(const T&);  // String
    void (*SetString)(T&, const AnsiString&);
    TMPEGConfigPersistent& (*Object)(T&);  // Object: the owned object (never replaced)
    const TConfigCollectionAccess* Collection;  // Collection
};

enum class TConfigDefinedKind : uint8_t { Binary, Float };

// A value the property system cannot express, written after the published properties, always.
template <typename T>
struct TConfigDefinedValue {
    const char* Name;
    TConfigDefinedKind Kind;
    int32_t Size;         // bytes of a Binary value
    double DefaultFloat;  // Float only
    uint8_t* (*Bytes)(T&);  // Binary
    double* (*Float)(T&);   // Float
};

// An old name accepted when reading and never written (Boolean values).
template <typename T>
struct TConfigLegacyProperty {
    const char* Name;
    void (*Apply)(T&, bool value);
};

std::span<const TConfigProperty<TMPEGConfig>> MPEGConfigProperties();
std::span<const TConfigProperty<TMPEGVideoConfig>> MPEGVideoConfigProperties();
std::span<const TConfigProperty<TMPEGAudioConfig>> MPEGAudioConfigProperties();
std::span<const TConfigProperty<TMPEGSystemConfig>> MPEGSystemConfigProperties();
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseList>> WizardAutoChooseListProperties();
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseVideoSizeItem>>
WizardAutoChooseVideoSizeItemProperties();
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseVideoGOPItem>>
WizardAutoChooseVideoGOPItemProperties();

std::span<const TConfigDefinedValue<TMPEGVideoConfig>> MPEGVideoConfigDefinedValues();
std::span<const TConfigLegacyProperty<TMPEGVideoConfig>> MPEGVideoConfigLegacyProperties();

// The enumeration types as stored.
extern const TConfigEnumType kOutputStreamTypeEnum;
extern const TConfigEnumType kTargetMediaTypeEnum;
extern const TConfigEnumType kVideoStreamTypeEnum;
extern const TConfigEnumType kVideoEncodeModeEnum;
extern const TConfigEnumType kRateControlModeEnum;
extern const TConfigEnumType kMultipassVBRAlgorithmEnum;
extern const TConfigEnumType kMotionSearchSpeedEnum;
extern const TConfigEnumType kAudioStreamTypeEnum;
extern const TConfigEnumType kSystemStreamTypeEnum;
