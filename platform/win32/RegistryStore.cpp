/*
 * Keeps each root as a text file of "[path]" sections with one value per line, and converts
 * between that text and a Store. ReadStore loads a file through ParseStore without locking;
 * ModifyStore takes the lock, reads, lets the caller's function change the Store, and writes
 * FormatStore's text to a temporary file that is renamed into place. Parser and formatter must
 * stay in step, since every change rewrites the whole file from what was parsed. Lookups are
 * linear and ignore ASCII case, and they expect paths already cleaned by NormalizePath.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/Registry.h"
#include "platform/win32/RegistryLocal.h"

using ini_detail::FoldAscii;
using ini_detail::SameTextAscii;

namespace reg_detail {

namespace {

// True only for a key strictly below prefix. The separator test keeps "Software2" from counting as
// a child of "Software". An empty prefix matches no normalized path, so callers handle the root
// themselves.
bool StartsWithPathIgnoringCase(std::string_view path, std::string_view prefix) {
    return path.size() > prefix.size() && path[prefix.size()] == '\\' &&
           SameTextAscii(path.substr(0, prefix.size()), prefix);
}

constexpr char kHex[] = "0123456789abcdef";

// Accepts upper case too, although the formatter writes lower case, so hand-edited files still
// parse. -1 marks a character that is no hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Escape(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the control-character
        // test and index kHex wrongly. As unsigned they are copied unchanged, which keeps UTF-8
        // intact.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            // Control characters must not appear raw, because a line break would end the value's
            // line: a newline is written as \x0a.
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Reads a quoted, escaped text at the start of s; advances s past it.
bool Unescape(std::string_view& s, std::string& out) {
    // On failure s is left unmoved, but out may hold a partial text, so callers must drop it.
    if (s.empty() || s[0] != '"') return false;
    out.clear();
    size_t i = 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // Leaves s just behind the closing quote; the caller decides whether anything may
            // follow.
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size()) return false;
            if (s[i + 1] == 'x') {
                // Both digits must be inside the text: for "\x0a" with the backslash at i, they
                // are at i + 2 and i + 3, and the result is 0 * 16 + 10 = 10.
                if (i + 3 >= s.size()) return false;
                const int hi = HexDigit(s[i + 2]), lo = HexDigit(s[i + 3]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                i += 4;
            } else {
                // Any other escaped character stands for itself, which covers the quote and the
                // backslash that Escape writes.
                out += s[i + 1];
                i += 2;
            }
            continue;
        }
        out += c;
        ++i;
    }
    // The text ended without a closing quote, as in a line that was cut off.
    return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    // Each byte takes two digits. An empty text is valid and gives no bytes, which is how a value
    // without data is read back.
    if (s.size() % 2 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// "name"=sz:"text" for zero-terminated strings, "name"=dword:0000002a, otherwise
// "name"=hex(type):0102ff.
bool ParseValueLine(std::string_view line, Value& value) {
    if (!Unescape(line, value.name)) return false;
    if (line.empty() || line[0] != '=') return false;
    line.remove_prefix(1);
    if (line.substr(0, 3) == "sz:") {
        line.remove_prefix(3);
        std::string text;
        if (!Unescape(line, text) || !line.empty()) return false;
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        // The file omits the terminating zero; it is put back here because the stored data counts
        // it.
        value.data.push_back(0);
        return true;
    }
    if (line.substr(0, 6) == "dword:") {
        line.remove_prefix(6);
        if (line.size() != 8) return false;
        std::vector<uint8_t> be;
        if (!ParseHexBytes(line, be)) return false;
        value.type = REG_DWORD;
        // The text has the highest digits first, the data the lowest byte first: 0000002a parses
        // to 00 00 00 2a and is stored as 2a 00 00 00.
        value.data = {be[3], be[2], be[1], be[0]};
        return true;
    }
    if (line.substr(0, 4) == "hex(") {
        const size_t close = line.find("):");
        // The digits start at index 4, so close between 5 and 12 allows one to eight of them, and
        // the type cannot overflow 32 bits.
        if (close == std::string_view::npos || close <= 4 || close > 12) return false;
        DWORD type = 0;
        for (size_t i = 4; i < close; ++i) {
            const int d = HexDigit(line[i]);
            if (d < 0) return false;
            type = type * 16 + static_cast<DWORD>(d);
        }
        value.type = type;
        return ParseHexBytes(line.substr(close + 2), value.data);
    }
    return false;
}

std::string FormatValueLine(const Value& v) {
    std::string line = Escape(v.name) + "=";
    // The short form is used only if the first zero is also the last byte, since the parser adds
    // exactly one zero. Anything else, such as 61 00 62 00, is written as hex(1):61006200 so that
    // it reads back byte for byte.
    const bool cleanText = v.type == REG_SZ && !v.data.empty() && v.data.back() == 0 &&
                           std::find(v.data.begin(), v.data.end() - 1, 0) == v.data.end() - 1;
    if (cleanText) {
        line += "sz:" + Escape(std::string_view(reinterpret_cast<const char*>(v.data.data()),
                                                v.data.size() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        line += "dword:";
        // Starts at the last byte to undo the reversal in ParseValueLine. A REG_DWORD that is not
        // 4 bytes long takes the hex form below.
        for (int i = 3; i >= 0; --i) {
            line += kHex[v.data[i] >> 4];
            line += kHex[v.data[i] & 15];
        }
    } else {
        line += "hex(";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", v.type);
        line += buf;
        line += "):";
        for (const uint8_t b : v.data) {
            line += kHex[b >> 4];
            line += kHex[b & 15];
        }
    }
    return line;
}

std::string ReadWholeFile(int fd) {
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal may interrupt the read before any data arrives; that is not the end of the
        // file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

bool WriteFdText(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
    return true;
}

DWORD EnsureFolder(const std::string& folder) {
    // Create each missing level; the store is private to the user.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        // For "/home/u/.config" this tries "/home", "/home/u" and "/home/u/.config". Starting at 1
        // skips the empty part before the first slash.
        if (pos == folder.size() || folder[pos] == '/') {
            const std::string part = folder.substr(0, pos);
            // A level that already exists is fine and keeps its permissions.
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return static_cast<DWORD>(errno);
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

// The pointer refers into keys, so adding or erasing a key can invalidate it; look it up again
// after Create.
Key* Store::Find(std::string_view path) {
    for (Key& k : keys)
        if (SameTextAscii(k.path, path)) return &k;
    return nullptr;
}

bool Store::Exists(std::string_view path) const {
    // The root exists even when its file does not.
    if (path.empty()) return true;
    for (const Key& k : keys)
        if (SameTextAscii(k.path, path) || StartsWithPathIgnoringCase(k.path, path)) return true;
    return false;
}

// Needs a non-empty, normalized path. For "A\B" the loop stops at 1 and 3 and adds "A", then
// "A\B", so parents are added before their children.
bool Store::Create(std::string_view path) {
    bool created = false;
    for (size_t pos = 0; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '\\') {
            const std::string_view part = path.substr(0, pos);
            if (!Find(part)) {
                keys.push_back(Key{std::string(part), {}});
                // Only the last round, where part is the whole path, can set this to true; adding
                // just a parent does not count as creating the key.
                created = pos == path.size();
            }
        }
    }
    return created;
}

std::vector<std::string> Store::SubKeys(std::string_view path) const {
    std::vector<std::string> names;
    for (const Key& k : keys) {
        std::string_view rest;
        if (path.empty())
            rest = k.path;
        else if (StartsWithPathIgnoringCase(k.path, path))
            rest = std::string_view(k.path).substr(path.size() + 1);
        else
            continue;
        if (rest.empty()) continue;
        // Only the first component is wanted: below "A", the key "A\B\C" leaves "B\C" and gives
        // "B".
        const std::string name(rest.substr(0, rest.find('\\')));
        // Several deeper keys can share a component, even in different case. It is listed once, in
        // the spelling met first.
        const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return SameTextAscii(n, name);
        });
        if (!known) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return FoldAscii(x) < FoldAscii(y); });
    });
    return names;
}

bool NormalizePath(std::string_view path, std::string& out) {
    out.clear();
    for (const char c : path) {
        // Brackets and line breaks would damage the "[path]" header line. The cast keeps UTF-8
        // bytes from looking like control characters.
        if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20) return false;
        // Drops leading and repeated separators, so at most one can remain at the end and a single
        // pop_back is enough.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return true;
}

std::string JoinPath(std::string_view base, std::string_view sub) {
    // With one side empty no separator is added, since a leading or trailing one would make the
    // path match no stored key.
    if (base.empty()) return std::string(sub);
    if (sub.empty()) return std::string(base);
    return std::string(base) + '\\' + std::string(sub);
}

Store ParseStore(std::string_view text) {
    Store store;
    // Points into store.keys. Only header lines add keys, and they look current up again after
    // Create, so it stays valid while value lines are read.
    Key* current = nullptr;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a line break is still parsed, and consuming all the remaining text
        // ends the loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string path;
            // Reset before the path is checked, so values under a bad header are skipped and not
            // added to the key above it.
            current = nullptr;
            if (NormalizePath(line.substr(1, line.size() - 2), path) && !path.empty()) {
                store.Create(path);
                current = store.Find(path);
            }
            continue;
        }
        Value value;
        if (current && ParseValueLine(line, value)) {
            auto it =
                std::find_if(current->values.begin(), current->values.end(),
                             [&](const Value& v) { return SameTextAscii(v.name, value.name); });
            // For a repeated name the last line wins but keeps the first one's place.
            if (it == current->values.end())
                current->values.push_back(std::move(value));
            else
                *it = std::move(value);
        }
    }
    return store;
}

// Writes only keys and values, in stored order; lines starting with ";" and lines the parser
// skipped are gone after the next change.
std::string FormatStore(const Store& store) {
    std::string text;
    for (const Key& k : store.keys) {
        text += "[" + k.path + "]\n";
        for (const Value& v : k.values) text += FormatValueLine(v) + "\n";
        text += "\n";
    }
    return text;
}

DWORD ReadStore(const std::string& rootName, Store& store) {
    const std::string fileName = GetRegistryFolder() + rootName;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        store = Store{};
        // A root that was never written has no file, which is a normal empty store and no error.
        return errno == ENOENT ? ERROR_SUCCESS : static_cast<DWORD>(errno);
    }
    store = ParseStore(ReadWholeFile(fd));
    ::close(fd);
    return ERROR_SUCCESS;
}

DWORD ModifyStore(const std::string& rootName,
                  const std::function<DWORD(Store&, bool& modified)>& change) {
    const std::string folder = GetRegistryFolder();
    // The trailing "/" is cut off so that the last level is not tried twice.
    if (DWORD e = EnsureFolder(folder.substr(0, folder.size() - 1)); e != ERROR_SUCCESS) return e;
    const std::string fileName = folder + rootName;
    const std::string lockName = fileName + ".lock";
    // The lock needs a file of its own: the rename below replaces the data file, and a lock on the
    // old one would not stop a process that opens the new one.
    const int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return static_cast<DWORD>(errno);
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const DWORD e = static_cast<DWORD>(errno);
            ::close(lockFd);
            return e;
        }
    }
    Store store;
    // Must come after the lock is taken; data read earlier could miss another writer's change and
    // overwrite it.
    DWORD result = ReadStore(rootName, store);
    bool modified = false;
    if (result == ERROR_SUCCESS) result = change(store, modified);
    if (result == ERROR_SUCCESS && modified) {
        // In the same folder as the target, so the rename stays within one file system. mkstemp
        // replaces the X characters in place, and tempName then holds the real name.
        std::string tempName = fileName + ".XXXXXX";
        const int fd = ::mkstemp(tempName.data());
        if (fd < 0) {
            result = static_cast<DWORD>(errno);
        } else {
            // The data is flushed to disk before the rename, so that a crash should not leave the
            // final name on a file whose contents were never written.
            const bool ok = WriteFdText(fd, FormatStore(store)) && ::fsync(fd) == 0;
            // Saved at once because close and unlink may change errno. It means something only
            // when ok is false.
            const DWORD writeError = static_cast<DWORD>(errno);
            ::close(fd);
            if (!ok) {
                ::unlink(tempName.c_str());
                result = writeError;
            } else if (::rename(tempName.c_str(), fileName.c_str()) != 0) {
                // Read before unlink for the same reason. The old data file is still in place
                // after a failed rename.
                result = static_cast<DWORD>(errno);
                ::unlink(tempName.c_str());
            }
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return result;
}

}  // namespace reg_detail

std::string GetRegistryFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // Without an absolute HOME, the user's passwd entry gives the directory, and /tmp serves
        // if there is no entry.
        if (!home || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Callers append the root name directly, so the final "/" matters: "/cfg//" gives
    // "/cfg/registry/".
    return base + "/registry/";
}
