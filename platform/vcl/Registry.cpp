/*
 * Wraps the registry calls in two layers: a reader and writer of typed values on one open key, and
 * an ini-style view that maps sections to subkeys. Keys are resolved against the open key or the
 * root, and the path from the root is kept beside the handle so that a key can later be found from
 * the root again. Value methods work on the open key, or on the root when none is open. The ini
 * layer opens its own key on construction, then opens a section's subkey for each call and closes
 * it afterwards. Both layers fetch value data through the same query helper.
 */
#include "platform/vcl/Registry.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/vcl/IniFilesLocal.h"

namespace {

// Declared as never returning, so that a reader may index the value's bytes right after its type
// check without an else branch.
[[noreturn]] void RaiseDataType(std::string_view name) {
    throw ERegistryException(Format("Invalid data type for '%s'", {name}));
}

[[noreturn]] void RaiseSetData(std::string_view name) {
    throw ERegistryException(Format("Failed to set data for '%s'", {name}));
}

// A value's bytes; false when it is missing.
bool QueryBytes(HKEY key, const std::string& name, DWORD& type, std::vector<uint8_t>& data) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    // The value may grow between the calls; ask again with the size given then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        size = static_cast<DWORD>(data.size());
        const LONG e = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (e == ERROR_SUCCESS) {
            data.resize(size);
            return true;
        }
        // With ERROR_MORE_DATA the call has put the needed size in size, so the buffer grows to it
        // and the loop tries again. Any other error ends the query, and so does a value that
        // outgrows the buffer four times running.
        if (e != static_cast<LONG>(ERROR_MORE_DATA)) return false;
        data.resize(size);
    }
    return false;
}

// Cuts at the first zero byte, because the stored size normally counts the terminator: the bytes
// 41 42 00 give "AB". Text stored without a terminator is taken whole.
std::string TextOf(const std::vector<uint8_t>& data) {
    std::string s(data.begin(), data.end());
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

}  // namespace

// ---- TRegistry --------------------------------------------------------------------------------

void TRegistry::SetRootKey(HKEY root) {
    // The open key and its path belong to the old root, so they have to go before the root
    // changes.
    CloseKey();
    rootKey_ = root;
}

void TRegistry::CloseKey() {
    if (currentKey_) RegCloseKey(currentKey_);
    currentKey_ = nullptr;
    // The path must be emptied together with the handle: OpenRelative puts it in front of relative
    // keys, and with no open key these start at the root.
    currentPath_.clear();
}

// Returns a handle that the caller must close, or null on failure, and leaves the object's own key
// alone. path receives the key's place counted from the root, without a leading backslash. With
// "A\B" open, "C" gives the path "A\B\C", while "\C" gives "C".
HKEY TRegistry::OpenRelative(std::string_view key, bool create, std::string& path) {
    const bool absolute = !key.empty() && key[0] == '\\';
    HKEY base = (absolute || !currentKey_) ? rootKey_ : currentKey_;
    path = absolute || currentPath_.empty() ? std::string(key)
                                            : currentPath_ + "\\" + std::string(key);
    while (!path.empty() && path[0] == '\\') path.erase(0, 1);
    // The registry call expects a subkey name relative to base, so the backslash that marks an
    // absolute key is taken off. The copy also supplies the terminating zero that a string_view
    // need not have.
    const std::string sub(absolute ? key.substr(1) : key);
    HKEY result = nullptr;
    const LONG e = create ? RegCreateKeyExA(base, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &result, nullptr)
                          : RegOpenKeyExA(base, sub.c_str(), 0, KEY_ALL_ACCESS, &result);
    return e == ERROR_SUCCESS ? result : nullptr;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    std::string path;
    // The new key is opened before the old one is closed, because a relative key needs the old
    // handle as its base. It also means that a failed open leaves the current key and path as they
    // were.
    HKEY k = OpenRelative(key, canCreate, path);
    if (!k) return false;
    CloseKey();
    currentKey_ = k;
    currentPath_ = path;
    return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) { return OpenKey(key, false); }

// Opens the key for a moment and closes it again, so the current key does not change.
bool TRegistry::KeyExists(std::string_view key) {
    std::string path;
    HKEY k = OpenRelative(key, false, path);
    if (!k) return false;
    RegCloseKey(k);
    return true;
}

// Works depth first: it empties the key of subkeys, then opens the parent and deletes the key from
// there by its last name. Subkeys removed before a failure stay removed.
bool TRegistry::DeleteKey(std::string_view key) {
    std::string path;
    HKEY k = OpenRelative(key, false, path);
    if (!k) return false;
    // Subkeys first: the call removes only keys without subkeys.
    for (;;) {
        char name[1024];
        DWORD size = sizeof name;
        // Index 0 is asked for on every pass, since deleting the first subkey moves the next one
        // into its place.
        if (RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // A separate object keeps the recursion away from this object's open key. It has no key
        // open, and path already counts from the root, so the subkey is named absolutely.
        TRegistry sub;
        sub.SetRootKey(rootKey_);
        // A subkey that will not go would be listed at index 0 again and again, so the loop stops.
        // The delete below then fails on the remaining subkey and the caller gets false.
        if (!sub.DeleteKey("\\" + path + "\\" + name)) break;
    }
    RegCloseKey(k);
    // Splits at the last backslash: "A\B\C" gives the parent "A\B" and the leaf "C". A path
    // without a backslash, such as "A", gives an empty parent, and the leaf is then deleted
    // directly under the root.
    const std::string parentPath =
        path.substr(0, path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\'));
    const std::string leaf = path.substr(parentPath.empty() ? 0 : parentPath.size() + 1);
    HKEY parent = rootKey_;
    if (!parentPath.empty() &&
        RegOpenKeyExA(rootKey_, parentPath.c_str(), 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS)
        return false;
    const bool ok = RegDeleteKeyA(parent, leaf.c_str()) == ERROR_SUCCESS;
    // The parent handle is closed only when it was opened here; the root handle is not this
    // method's to close.
    if (parent != rootKey_) RegCloseKey(parent);
    return ok;
}

bool TRegistry::ValueExists(std::string_view name) { return GetDataType(name) != REG_NONE; }

// Passes no data buffer, so just the type is fetched, whatever the size of the value.
DWORD TRegistry::GetDataType(std::string_view name) {
    DWORD type = REG_NONE;
    const std::string n(name);
    if (RegQueryValueExA(currentKey_ ? currentKey_ : rootKey_, n.c_str(), nullptr, &type, nullptr,
                         nullptr) != ERROR_SUCCESS)
        return REG_NONE;
    return type;
}

bool TRegistry::DeleteValue(std::string_view name) {
    const std::string n(name);
    return RegDeleteValueA(currentKey_ ? currentKey_ : rootKey_, n.c_str()) == ERROR_SUCCESS;
}

void TRegistry::GetValueNames(TStringList& names) {
    names.Clear();
    HKEY k = currentKey_ ? currentKey_ : rootKey_;
    for (DWORD i = 0;; ++i) {
        std::vector<char> name(256);
        DWORD size = static_cast<DWORD>(name.size());
        LONG e = RegEnumValueA(k, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        // A name too long for the buffer makes the call fail with ERROR_MORE_DATA, so the buffer
        // grows fourfold, from 256 to 1024, 4096 and so on up to 1048576 characters.
        while (e == static_cast<LONG>(ERROR_MORE_DATA) && name.size() < (1u << 20)) {
            name.resize(name.size() * 4);
            // size is both input and output: it must hold the full capacity again before each
            // call, and comes back as the name's length without the terminator.
            size = static_cast<DWORD>(name.size());
            e = RegEnumValueA(k, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        }
        if (e != ERROR_SUCCESS) break;
        names.Add(std::string(name.data(), size));
    }
}

void TRegistry::GetKeyNames(TStringList& names) {
    names.Clear();
    HKEY k = currentKey_ ? currentKey_ : rootKey_;
    for (DWORD i = 0;; ++i) {
        char name[1024];
        DWORD size = sizeof name;
        if (RegEnumKeyExA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.Add(std::string(name, size));
    }
}

std::string TRegistry::ReadString(std::string_view name) {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    // A missing value returns early, before the type check, which is why it gives empty text where
    // a wrong type raises.
    if (!QueryBytes(currentKey_ ? currentKey_ : rootKey_, std::string(name), type, data)) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) RaiseDataType(name);
    return TextOf(data);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    const std::string n(name), v(value);
    // The size passed includes the terminating zero, as the registry expects for text: "AB" is
    // stored as three bytes.
    if (RegSetValueExA(currentKey_ ? currentKey_ : rootKey_, n.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>(v.size() + 1)) != ERROR_SUCCESS)
        RaiseSetData(name);
}

int32_t TRegistry::ReadInteger(std::string_view name) {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    // The order matters: type and data mean something only once the query has succeeded, and the
    // size check guards the four indexed bytes below.
    if (!QueryBytes(currentKey_ ? currentKey_ : rootKey_, std::string(name), type, data) ||
        type != REG_DWORD || data.size() != 4)
        RaiseDataType(name);
    // The bytes are stored lowest first: FE FF FF FF gives 0xFFFFFFFE, which is -2. The top byte
    // is made unsigned before the shift so that it does not run into the sign bit of an int.
    return static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                static_cast<uint32_t>(data[3]) << 24);
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    const std::string n(name);
    const auto u = static_cast<uint32_t>(value);
    const BYTE bytes[4] = {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8),
                           static_cast<BYTE>(u >> 16), static_cast<BYTE>(u >> 24)};
    if (RegSetValueExA(currentKey_ ? currentKey_ : rootKey_, n.c_str(), 0, REG_DWORD, bytes, 4) !=
        ERROR_SUCCESS)
        RaiseSetData(name);
}

// ---- TRegIniFile ------------------------------------------------------------------------------

TRegIniFile::TRegIniFile(std::string fileName) : fileName_(std::move(fileName)) {
    // Uses the member because the parameter has been moved from. The result is not checked: if the
    // key can't be opened, CurrentKey stays null, OpenSection fails, and reads give their defaults
    // while writes raise.
    OpenKey(fileName_, true);
}

// For an empty section key is the object's own open handle, not a new one. Callers must therefore
// compare it with CurrentKey() and close it only when it differs, or later calls would work on a
// closed key.
bool TRegIniFile::OpenSection(std::string_view section, bool create, HKEY& key) {
    HKEY base = CurrentKey();
    if (!base) return false;
    if (section.empty()) {
        key = base;
        return true;
    }
    const std::string sub(section);
    key = nullptr;
    const LONG e = create ? RegCreateKeyExA(base, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr)
                          : RegOpenKeyExA(base, sub.c_str(), 0, KEY_READ, &key);
    return e == ERROR_SUCCESS;
}

std::string TRegIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view defaultValue) {
    HKEY key = nullptr;
    if (!OpenSection(section, false, key)) return std::string(defaultValue);
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    std::string result(defaultValue);
    if (QueryBytes(key, std::string(ident), type, data)) {
        // A 32-bit number is turned into signed decimal text, so the bytes FF FF FF FF read as
        // "-1". Other types leave the default in place.
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            result = TextOf(data);
        else if (type == REG_DWORD && data.size() == 4)
            result = IntToStr(static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                   static_cast<uint32_t>(data[3]) << 24));
    }
    if (key != CurrentKey()) RegCloseKey(key);
    return result;
}

void TRegIniFile::WriteString(std::string_view section, std::string_view ident,
                              std::string_view value) {
    HKEY key = nullptr;
    if (!OpenSection(section, true, key)) RaiseSetData(ident);
    const std::string n(ident), v(value);
    const LONG e =
        RegSetValueExA(key, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>(v.size() + 1));
    // The section is closed before the result is checked, so that a failed write does not leave
    // its handle open when the exception is thrown.
    if (key != CurrentKey()) RegCloseKey(key);
    if (e != ERROR_SUCCESS) RaiseSetData(ident);
}

int32_t TRegIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                 int32_t defaultValue) {
    // Goes through the text form, so numbers stored as text and as 32-bit values both work. A
    // missing value arrives as empty text and the default is left to the conversion.
    return ini_detail::TextToInt32(ReadString(section, ident, ""), defaultValue);
}

// Stores text, so the one-argument ReadInteger of the base class raises on a value written here;
// the form with a section reads it back.
void TRegIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
    WriteString(section, ident, IntToStr(value));
}

bool TRegIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) {
    // Any number other than 0 counts as true. The default travels as 1 or 0 through the integer
    // conversion.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TRegIniFile::ReadSection(std::string_view section, TStringList& names) {
    // Cleared before the section is opened, so a missing section gives an empty list and not the
    // caller's old entries.
    names.Clear();
    HKEY key = nullptr;
    if (!OpenSection(section, false, key)) return;
    for (DWORD i = 0;; ++i) {
        char name[1024];
        DWORD size = sizeof name;
        if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.Add(std::string(name, size));
    }
    if (key != CurrentKey()) RegCloseKey(key);
}

void TRegIniFile::ReadSections(TStringList& sections) { GetKeyNames(sections); }

// Lists the names first and then reads each value with its own call. A value whose type has no
// text form appears as "name=" with nothing after it.
void TRegIniFile::ReadSectionValues(std::string_view section, TStringList& lines) {
    TStringList names;
    ReadSection(section, names);
    lines.Clear();
    for (int i = 0; i < names.Count(); ++i)
        lines.Add(names[i] + "=" + ReadString(section, names[i], ""));
}

void TRegIniFile::EraseSection(std::string_view section) {
    // An empty section means the ini key itself, so it is passed over here. A failed delete is not
    // reported.
    if (!section.empty()) TRegistry::DeleteKey(section);
}

void TRegIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    HKEY key = nullptr;
    if (!OpenSection(section, false, key)) return;
    const std::string n(ident);
    RegDeleteValueA(key, n.c_str());
    if (key != CurrentKey()) RegCloseKey(key);
}
