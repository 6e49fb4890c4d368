// The open sources of the reader list and the choice of a reader for a source.
#include <algorithm>

#include "Library/base/CPUFeatures.h"
#include "Library/source/FsrvPluginList.h"

namespace {

// Trims blanks and control characters at both ends, as the class library's Trim does.
std::string TrimName(const std::string& text) {
    // The casts keep bytes from 0x80 up, as in UTF-8 names, from counting as blanks where char is
    // signed.
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

// Folds A to Z only, so ".AVI" matches ".avi" while other bytes must be identical. The length test
// comes first because the loop indexes both strings by the length of a.
bool SameExtension(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The dot is part of the result, and a dot before the last slash belongs to a folder: "/a.b/clip"
// has its slash at 4 and its dot at 2 and gives an empty text, "*.mpg" gives ".mpg".
std::string ExtensionOfName(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

// Does nothing when the value is absent, so Destroy can call it for a file that never reached
// topFiles_ or a children_ list.
template <typename T>
void EraseValue(std::vector<T>& list, const T& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

// ---- files

TFsrvFile::TFsrvFile(TFsrvPluginListItem& item, const TVFS_FileAccessIdentifier& identifier)
    : identifier_(identifier), item_(item), list_(item.list_) {}

TFsrvFile::~TFsrvFile() = default;

// Can throw part of the way through. The file is in allFiles_ by then, and TryOpen answers with
// Destroy, which undoes what was done, judged by handle_ and holdsLoad_. The caller must hold the
// list's lock, since the lists are changed here without taking it.
void TFsrvFile::Construct() {
    list_.allFiles_.push_back(this);
    item_.Load();
    // Set only after Load has returned: a Load that throws has not raised the count, so Destroy
    // must not call Unload for it.
    holdsLoad_ = true;
    funcs_ = item_.funcs_;
    funcEx_ = item_.funcEx_;
    // Until PopOpening this file is the top of the opening stack, so a source that its reader
    // opens meanwhile through the list is looked up among its children_ and attached there.
    list_.PushOpening(this);
    try {
        TFPUStateGuard fpu;
        uintptr_t handle = 0;
        int32_t result = FSRV_E_FAIL;
        if (identifier_.IsNativeFile()) {
            if (funcs_.OpenFile != nullptr)
                result = funcs_.OpenFile(identifier_.FileName().c_str(), &handle);
        } else if (item_.openIdentifier_ != nullptr) {
            // Load sets openIdentifier_ for built-in readers only; for a plug-in file, an
            // identifier that is no native file keeps result at FSRV_E_FAIL.
            result = item_.openIdentifier_(&identifier_, &handle);
        }
        handle_ = result == FSRV_S_OK ? handle : 0;
    } catch (...) {
        handle_ = 0;
    }
    list_.PopOpening();
    if (handle_ == 0) TFsrvPluginList::CannotOpen(identifier_.FileName());
    {
        TFPUStateGuard fpu;
        fileInfo_.Size = sizeof fileInfo_;
        bool ok = funcs_.GetFileInfo(handle_, &fileInfo_) == FSRV_S_OK;
        // Stream details are asked for only where the mask announces the stream. One failed answer
        // refuses the whole file, even if the other stream answers.
        if (ok && (fileInfo_.StreamMask & FSRV_STREAM_VIDEO) != 0) {
            videoInfo_.Size = sizeof videoInfo_;
            ok = funcs_.GetStreamInfo(handle_, FSRV_STREAM_VIDEO, &videoInfo_) == FSRV_S_OK;
        }
        if (ok && (fileInfo_.StreamMask & FSRV_STREAM_AUDIO) != 0) {
            audioInfo_.Size = sizeof audioInfo_;
            ok = funcs_.GetStreamInfo(handle_, FSRV_STREAM_AUDIO, &audioInfo_) == FSRV_S_OK;
        }
        if (!ok) TFsrvPluginList::CannotOpen(identifier_.FileName());
    }
    // This file has left the stack, so a stack that is not empty now ends with the file whose
    // reader asked for this one. Entering it after all checks keeps FindReusable from handing out
    // a file that failed to open.
    if (list_.opening_.empty())
        list_.topFiles_.push_back(this);
    else
        list_.opening_.back()->children_.push_back(this);
}

// CloseFile must run before Unload, which may free the library that holds the function. Exceptions
// from either are swallowed so that the lists are still cleaned and the object deleted. The lock
// belongs to the list and can therefore be released after the file is gone.
void TFsrvFile::Destroy() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    if (handle_ != 0) {
        try {
            TFPUStateGuard fpu;
            funcs_.CloseFile(handle_);
        } catch (...) {
        }
        handle_ = 0;
    }
    if (holdsLoad_) {
        holdsLoad_ = false;
        try {
            item_.Unload();
        } catch (...) {
        }
    }
    EraseValue(list_.topFiles_, this);
    EraseValue(list_.allFiles_, this);
    // Another file may still list this one as a child, and the next FindReusable would follow the
    // stale pointer.
    for (TFsrvFile* file : list_.allFiles_) EraseValue(file->children_, this);
    delete this;
}

// The file goes on the opening stack for the read too, since a reader may open its own sources
// only when data is wanted. The lock is recursive so that such nested calls get through on the
// same thread.
int32_t TFsrvFile::ReadData(int32_t kind, void* request, const TFsrv_ReadOptions* options) {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    list_.PushOpening(this);
    int32_t result = FSRV_E_FAIL;
    try {
        TFPUStateGuard fpu;
        auto readEx = funcEx_ != nullptr
                          ? reinterpret_cast<TFsrv_ReadDataExFunc>(funcEx_(FSRV_FUNC_READDATAEX))
                          : nullptr;
        if (options != nullptr && readEx != nullptr)
            result = readEx(handle_, kind, request, options);
        else
            result = funcs_.ReadData(handle_, kind, request);
    } catch (...) {
        // Without this pop, later opens would be taken for children of this file.
        list_.PopOpening();
        throw;
    }
    list_.PopOpening();
    return result;
}

int32_t TFsrvFile::Query(TFsrv_QueryRequest& request) {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    list_.PushOpening(this);
    int32_t result = FSRV_E_FAIL;
    try {
        TFPUStateGuard fpu;
        auto query = funcEx_ != nullptr
                         ? reinterpret_cast<TFsrv_QueryFunc>(funcEx_(FSRV_FUNC_QUERY))
                         : nullptr;
        if (query != nullptr) result = query(handle_, &request);
    } catch (...) {
        list_.PopOpening();
        throw;
    }
    list_.PopOpening();
    return result;
}

void TFsrvFile::AddRef() {
    std::lock_guard<std::recursive_mutex> hold(list_.lock_);
    ++refCount_;
}

// Each successful Open or OpenByPluginGUID adds one reference and needs one Release. The last one
// destroys the file at once, so the pointer must not be used afterwards.
void TFsrvFile::Release(TFsrvFile* file) {
    if (file == nullptr) return;
    std::lock_guard<std::recursive_mutex> hold(file->list_.lock_);
    if (--file->refCount_ <= 0) file->Destroy();
}

// ---- choosing and opening

void TFsrvPluginList::CannotOpen(const std::string& name) {
    throw EFsrvFileError("File " + name + " can not be opened.");
}

// Ends a chain of sources that keep opening one another. It throws before pushing, so a caller
// must not pop after a failure.
void TFsrvPluginList::PushOpening(TFsrvFile* file) {
    if (opening_.size() >= kMaxOpening) throw EFsrvFileError("The reflexive loop is too long.");
    opening_.push_back(file);
}

// Searches only the current level: the top files, newest first, or the children of the file now
// opening or reading. Null tells the caller to open anew, while an exception means that a match
// exists but can not be used.
TFsrvFile* TFsrvPluginList::FindReusable(const TVFS_FileAccessIdentifier& identifier,
                                         int32_t kindMask) {
    TFsrvFile* found = nullptr;
    if (opening_.empty()) {
        for (size_t i = topFiles_.size(); i-- > 0;)
            if (topFiles_[i]->identifier_.Equals(identifier)) {
                found = topFiles_[i];
                break;
            }
    } else {
        for (TFsrvFile* child : opening_.back()->children_)
            if (child->identifier_.Equals(identifier)) {
                found = child;
                break;
            }
    }
    if (found == nullptr) return nullptr;
    // A source that would read itself, or one that lacks the kinds asked for.
    if (std::find(opening_.begin(), opening_.end(), found) != opening_.end() ||
        (found->fileInfo_.StreamMask & kindMask) == 0)
        CannotOpen(identifier.FileName());
    return found;
}

// Open leaves out a reader that already serves the identifier, so a reader that opens its own
// source under the same name gets another reader and not itself again.
bool TFsrvPluginList::ServesIdentifier(TFsrvPluginListItem* item,
                                       const TVFS_FileAccessIdentifier& id) {
    const auto serves = [&](TFsrvFile* file) {
        return &file->item_ == item && file->identifier_.Equals(id);
    };
    return std::any_of(opening_.begin(), opening_.end(), serves) ||
           std::any_of(topFiles_.begin(), topFiles_.end(), serves);
}

// Answers null when the file opened but has none of the wanted kinds, and throws when it did not
// open. In both cases the file is already destroyed.
TFsrvFile* TFsrvPluginList::TryOpen(TFsrvPluginListItem* item, const TVFS_FileAccessIdentifier& id,
                                    int32_t kindMask) {
    TFsrvFile* file = new TFsrvFile(*item, id);
    try {
        file->Construct();
    } catch (...) {
        file->Destroy();
        throw;
    }
    if ((file->fileInfo_.StreamMask & kindMask) == 0) {
        file->Destroy();
        return nullptr;
    }
    return file;
}

TFsrvFile* TFsrvPluginList::Open(const TVFS_FileAccessIdentifier& identifier, int32_t kindMask) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    TFsrvFile* result = FindReusable(identifier, kindMask);
    if (result == nullptr) {
        const std::string ext =
            identifier.IsNativeFile() ? ExtensionOfName(identifier.FileName()) : std::string();
        SortIfNeeded();
        // A copy, because an attempt runs reader code that may open further sources, and that can
        // sort byPriority_ again during this walk.
        const std::vector<TFsrvPluginListItem*> order = byPriority_;
        // Readers of equal priority form a group, and both passes finish one group before the next
        // begins. With priorities 0, 0, -1 the first group covers indexes 0 and 1, and the third
        // reader is asked only when neither of them opens the file.
        for (size_t groupStart = 0; groupStart < order.size() && result == nullptr;) {
            size_t groupEnd = groupStart;
            while (groupEnd < order.size() &&
                   order[groupEnd]->priority_ == order[groupStart]->priority_)
                ++groupEnd;
            std::vector<TFsrvPluginListItem*> candidates;
            for (size_t i = groupStart; i < groupEnd; ++i)
                if (!ServesIdentifier(order[i], identifier)) candidates.push_back(order[i]);
            groupStart = groupEnd;

            const auto offered = [&](TFsrvPluginListItem* item) {
                return item->IsUsable() && (item->GetPluginInfo().Support & kindMask) != 0 &&
                       item->Accepts(identifier);
            };
            std::vector<TFsrvPluginListItem*> tried;
            const auto attempt = [&](TFsrvPluginListItem* item) {
                tried.push_back(item);
                try {
                    result = TryOpen(item, identifier, kindMask);
                } catch (const std::exception&) {
                    result = nullptr;  // this reader cannot open it: try the next
                }
                return result != nullptr;
            };
            // The first pass takes only readers that name the extension in a mask. Readers with
            // catch-all masks or other extensions wait for the second pass, which skips those
            // already tried.
            if (!ext.empty()) {
                for (TFsrvPluginListItem* item : candidates) {
                    if (!offered(item)) continue;
                    const auto& masks = item->GetFileMasks();
                    const bool named = std::any_of(masks.begin(), masks.end(), [&](auto& mask) {
                        const std::string maskExt = ExtensionOfName(mask);
                        return !maskExt.empty() && maskExt != ".*" && SameExtension(maskExt, ext);
                    });
                    if (named && attempt(item)) break;
                }
            }
            if (result != nullptr) break;
            for (TFsrvPluginListItem* item : candidates) {
                if (std::find(tried.begin(), tried.end(), item) != tried.end() || !offered(item))
                    continue;
                if (attempt(item)) break;
            }
        }
        if (result == nullptr) CannotOpen(identifier.FileName());
    }
    result->AddRef();
    return result;
}

TFsrvFile* TFsrvPluginList::OpenFile(const std::string& fileName, int32_t kindMask) {
    TVFS_FileAccessIdentifier identifier;
    const std::string name = TrimName(fileName);
    if (!name.empty()) identifier.SetNativeFile(name);
    return Open(identifier, kindMask);
}

TFsrvFile* TFsrvPluginList::OpenByPluginGUID(const TVFS_FileAccessIdentifier& identifier,
                                             int32_t kindMask, const TFsrv_GUID& pluginGUID) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    TFsrvFile* result = FindReusable(identifier, kindMask);
    if (result == nullptr) {
        // Priority and IsUsable play no part here. This search also reaches the hidden_ readers,
        // which Open does not walk, and a failure of the chosen reader goes to the caller without
        // another being tried.
        TFsrvPluginListItem* chosen = nullptr;
        for (auto* items : {&registered_, &hidden_}) {
            for (const auto& item : *items)
                if (item->cls_.PluginGUID == pluginGUID && item->Accepts(identifier)) {
                    chosen = item.get();
                    break;
                }
            if (chosen != nullptr) break;
        }
        if (chosen == nullptr) CannotOpen(identifier.FileName());
        result = TryOpen(chosen, identifier, kindMask);
        if (result == nullptr) CannotOpen(identifier.FileName());
    }
    result->AddRef();
    return result;
}
