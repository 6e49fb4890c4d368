/*
 * Answers registry calls from a text store, using handles that carry only names. Resolve turns a
 * handle into a root file name and a key path; reading calls then load their own copy of the store
 * with ReadStore, while changing calls pass a lambda to ModifyStore, which runs it on freshly read
 * data under a lock. No handle keeps a file, a lock or cached data, so a key can vanish between
 * two calls and its path is looked up again each time. Handles are made in OpenOrCreate and freed
 * in RegCloseKey.
 */
#include "platform/win32/Registry.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/RegistryLocal.h"

using ini_detail::SameTextAscii;
using namespace reg_detail;

// An opened key: the root's file name and the key's path in it.
struct RegKeyObject {
    std::string root;
    // Already normalized and joined with the parent's path, so it is used for lookups as it
    // stands. Empty means the root itself.
    std::string path;
};

namespace {

// Empty stands for HKEY_CLASSES_ROOT, which has no file. Each caller picks the error that fits its
// own operation, so the case is kept apart from Invalid.
enum class RootKind { Invalid, Empty, Stored };

// Resolves a handle to (root file, path); the predefined roots have no object behind them.
RootKind Resolve(HKEY key, std::string& root, std::string& path) {
    path.clear();
    // root is left untouched here, so callers must deal with Empty before they use it.
    if (key == HKEY_CLASSES_ROOT) return RootKind::Empty;
    if (key == HKEY_CURRENT_USER) {
        root = "HKEY_CURRENT_USER";
        return RootKind::Stored;
    }
    if (key == HKEY_LOCAL_MACHINE) {
        root = "HKEY_LOCAL_MACHINE";
        return RootKind::Stored;
    }
    if (key == HKEY_USERS) {
        root = "HKEY_USERS";
        return RootKind::Stored;
    }
    // Null is the one bad handle that can be recognized. Any other value is dereferenced below, so
    // it must come from OpenOrCreate and not have been closed yet.
    if (!key) return RootKind::Invalid;
    root = key->root;
    path = key->path;
    return RootKind::Stored;
}

// Accepts a null key so that a missing key and a missing value end in the same
// ERROR_FILE_NOT_FOUND. The result points into the caller's Store and is valid only while that
// store lives unchanged.
const Value* FindValue(const Key* k, std::string_view name) {
    if (!k) return nullptr;
    for (const Value& v : k->values)
        if (SameTextAscii(v.name, name)) return &v;
    return nullptr;
}

LONG CopyOut(const std::vector<uint8_t>& data, BYTE* out, DWORD* size) {
    const auto needed = static_cast<DWORD>(data.size());
    // Without a buffer this is a size query; with both pointers null it merely confirms that the
    // value exists.
    if (!out) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (!size) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // Nothing is copied in part: for 4 bytes of data and a 3-byte buffer, *size becomes 4 and the
    // buffer stays as it was, so the caller can allocate and ask again.
    if (*size < needed) {
        *size = needed;
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (needed) std::memcpy(out, data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, char* out, DWORD* size) {
    if (!out || !size) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // The size counts the terminating zero on entry but not on return: "abc" needs at least 4 and
    // reports 3. A caller that loops must therefore reset the size before each call.
    if (*size < name.size() + 1) return static_cast<LONG>(ERROR_MORE_DATA);
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Shared by open and create. *result is cleared before anything else can fail, so after an error
// the caller holds null and not a stale handle.
LONG OpenOrCreate(HKEY key, const char* subKey, bool create, HKEY* result, DWORD* disposition) {
    if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::string root, base, sub;
    const RootKind kind = Resolve(key, root, base);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (kind == RootKind::Empty)
        return static_cast<LONG>(create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    if (!NormalizePath(subKey ? subKey : "", sub))
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // An empty sub yields base again, so opening with a null or empty subKey gives a second,
    // independent handle to the same key.
    const std::string path = JoinPath(base, sub);
    DWORD e;
    bool created = false;
    // The root itself is never created: with an empty path even a create request takes the reading
    // branch, where Exists("") is true, and reports an existing key.
    if (create && !path.empty()) {
        e = ModifyStore(root, [&](Store& store, bool& modified) -> DWORD {
            created = store.Create(path);
            // Creating a key that is already there leaves modified false, so the file is not
            // rewritten.
            modified = created;
            return ERROR_SUCCESS;
        });
    } else {
        Store store;
        e = ReadStore(root, store);
        if (e == ERROR_SUCCESS && !store.Exists(path)) e = ERROR_FILE_NOT_FOUND;
    }
    if (e != ERROR_SUCCESS) return static_cast<LONG>(e);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new RegKeyObject{root, path};
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
    return OpenOrCreate(key, subKey, false, result, nullptr);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition) {
    return OpenOrCreate(key, subKey, true, result, disposition);
}

LONG RegCloseKey(HKEY key) {
    std::string root, path;
    if (Resolve(key, root, path) == RootKind::Invalid)
        return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // The predefined roots are fixed numbers, not allocated objects, and must never reach delete.
    // Closing one succeeds and does nothing.
    if (key != HKEY_CLASSES_ROOT && key != HKEY_CURRENT_USER && key != HKEY_LOCAL_MACHINE &&
        key != HKEY_USERS)
        delete key;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    std::string root, base, sub;
    const RootKind kind = Resolve(key, root, base);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (kind == RootKind::Empty) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // An empty subKey is refused, so neither the key behind the handle nor a root can be deleted
    // this way.
    if (!NormalizePath(subKey ? subKey : "", sub) || sub.empty())
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    const std::string path = JoinPath(base, sub);
    // The checks run inside the lambda, hence under the lock, so no other writer using ModifyStore
    // can add a subkey between the test and the removal.
    return static_cast<LONG>(ModifyStore(root, [&](Store& store, bool& modified) -> DWORD {
        if (!store.Exists(path)) return ERROR_FILE_NOT_FOUND;
        if (!store.SubKeys(path).empty()) return ERROR_ACCESS_DENIED;
        auto& keys = store.keys;
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](const Key& k) { return SameTextAscii(k.path, path); }),
                   keys.end());
        modified = true;
        return ERROR_SUCCESS;
    }));
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    std::string root, path;
    const RootKind kind = Resolve(key, root, path);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (kind == RootKind::Empty) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    Store store;
    if (DWORD e = ReadStore(root, store); e != ERROR_SUCCESS) return static_cast<LONG>(e);
    const Value* v = FindValue(store.Find(path), valueName ? valueName : "");
    if (!v) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Set before the copy, so the caller learns the type even when CopyOut answers
    // ERROR_MORE_DATA.
    if (type) *type = v->type;
    return CopyOut(v->data, data, dataSize);
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    std::string root, path;
    const RootKind kind = Resolve(key, root, path);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // Values live only in keys below a root, because a root has no path to write as a section
    // header.
    if (kind == RootKind::Empty || path.empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // Null data is accepted with a size of zero and stores an empty value.
    if (!data && dataSize) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    const std::string name = valueName ? valueName : "";
    std::vector<uint8_t> bytes(data, data + (data ? dataSize : 0));
    return static_cast<LONG>(ModifyStore(root, [&](Store& store, bool& modified) -> DWORD {
        // The key may have been deleted by another process since it was opened.
        if (!store.Exists(path)) return ERROR_FILE_NOT_FOUND;
        // Exists is also true for a key known only through a key below it. Create makes sure the
        // key has its own entry, so Find cannot return null on the next line.
        store.Create(path);
        Key* k = store.Find(path);
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const Value& v) { return SameTextAscii(v.name, name); });
        // A new value goes to the end, while an existing one keeps its place and the spelling of
        // its name; RegEnumValueA depends on this order. Moving bytes is fine because ModifyStore
        // runs the lambda at most once.
        if (it == k->values.end())
            k->values.push_back(Value{name, type, std::move(bytes)});
        else {
            it->type = type;
            it->data = std::move(bytes);
        }
        modified = true;
        return ERROR_SUCCESS;
    }));
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
    std::string root, path;
    const RootKind kind = Resolve(key, root, path);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (kind == RootKind::Empty) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    const std::string name = valueName ? valueName : "";
    return static_cast<LONG>(ModifyStore(root, [&](Store& store, bool& modified) -> DWORD {
        Key* k = store.Find(path);
        if (!k) return ERROR_FILE_NOT_FOUND;
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const Value& v) { return SameTextAscii(v.name, name); });
        // Returning an error makes ModifyStore leave the file alone.
        if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
        k->values.erase(it);
        modified = true;
        return ERROR_SUCCESS;
    }));
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD*,
                   DWORD* type, BYTE* data, DWORD* dataSize) {
    std::string root, path;
    const RootKind kind = Resolve(key, root, path);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (kind == RootKind::Empty) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    Store store;
    if (DWORD e = ReadStore(root, store); e != ERROR_SUCCESS) return static_cast<LONG>(e);
    const Key* k = store.Find(path);
    // The index refers to the store as read by this very call. Deleting value 0 moves value 1 to
    // index 0, so a loop that deletes while it counts upwards would skip values.
    if (!k || index >= k->values.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    const Value& v = k->values[index];
    // The name goes first: if it does not fit, type and data are untouched. If only the data does
    // not fit, name and type have already been filled in.
    if (const LONG e = CopyName(v.name, valueName, valueNameSize); e != ERROR_SUCCESS) return e;
    if (type) *type = v.type;
    if (data || dataSize) return CopyOut(v.data, data, dataSize);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char*, DWORD*,
                   void*) {
    std::string root, path;
    const RootKind kind = Resolve(key, root, path);
    if (kind == RootKind::Invalid) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (kind == RootKind::Empty) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    Store store;
    if (DWORD e = ReadStore(root, store); e != ERROR_SUCCESS) return static_cast<LONG>(e);
    // The sorted list is rebuilt on every call, so a key added or removed between calls can shift
    // the later indexes.
    const std::vector<std::string> names = store.SubKeys(path);
    if (index >= names.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    return CopyName(names[index], name, nameSize);
}
