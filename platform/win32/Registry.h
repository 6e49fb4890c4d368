// The registry calls the units make, over a per-user store of text files: one file per root key
// in GetRegistryFolder(), named after the root ("HKEY_CURRENT_USER"). Every change rereads the
// file, applies itself and replaces the file atomically (a temporary file renamed over it) while
// holding an exclusive lock on "<root>.lock", so the program and a frame-server host that writes
// the same key at the same time never lose each other's values; readers always see a whole file.
//
// Key paths use "\" ("[", "]" and control characters are refused with
// ERROR_INVALID_PARAMETER) and compare ignoring ASCII case, as do value names; the empty value name
// is the key's default value. Strings are UTF-8 and stored with their terminating zero, as the
// original calls count them. HKEY_CLASSES_ROOT holds nothing here (no component is registered
// with the system): opening any key under it fails with ERROR_FILE_NOT_FOUND and creating one
// with ERROR_ACCESS_DENIED.
//
// The calls return their error code (never set the last error): ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND (no such key or value), ERROR_MORE_DATA (buffer too small; the size
// needed is returned), ERROR_NO_MORE_ITEMS (enumeration ended), ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER, or the errno value of a failing file operation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/Windows.h"

struct RegKeyObject;
using HKEY = RegKeyObject*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});

constexpr DWORD ERROR_MORE_DATA = EMSGSIZE, ERROR_NO_MORE_ITEMS = ENOMSG;

// Access masks are accepted and not enforced: the store is the user's own file.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001, KEY_SET_VALUE = 0x0002, KEY_CREATE_SUB_KEY = 0x0004,
                 KEY_ENUMERATE_SUB_KEYS = 0x0008, KEY_READ = 0x20019, KEY_WRITE = 0x20006,
                 KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4,
                REG_MULTI_SZ = 7, REG_QWORD = 11;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM desired, HKEY* result);
// Creates the key (and the keys above it) when missing; disposition tells which happened.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                     REGSAM desired, void* securityAttributes, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// Removes a key that has no subkeys, with its values.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
// data may be null to ask for the size (and type) only.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// The index-th value in the order the values were first written. valueNameSize is the buffer's
// size in bytes on entry and the name's length without its zero on return.
LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD* reserved,
                   DWORD* type, BYTE* data, DWORD* dataSize);
// The index-th direct subkey, in name order (ignoring case).
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* keyClass, DWORD* classSize, void* lastWriteTime);

// $XDG_CONFIG_HOME/registry/ (an unset or relative XDG_CONFIG_HOME means ~/.config), with the
// trailing "/"; read at every call.
std::string GetRegistryFolder();
