// The process-wide list of reader plug-ins: built-in readers registered by the program and
// plug-in files (*.fsp) named under the current user's registry key "Software\FsrvPlugin" or
// lying beside the module that holds the list. It keeps them in a user-adjustable priority order,
// chooses the reader for a source, opens sources as shared, reference-counted TFsrvFile objects
// and makes every call into a reader under its one re-entrant lock (readers may open other
// sources through the list from inside their own calls, as the sequence reader does).
//
// Plug-in files are loaded only by absolute path and only when they are regular files owned by
// the user or root and writable by nobody else; any other file stays in the list, unusable, with
// "The file can not be loaded.".
//
// Errors: EFsrvFileError with the messages "The file can not be loaded.", "This is not Framesrv
// plug-in.", "File %s can not be opened." and "The reflexive loop is too long.".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Library/source/FsrvPlugin.h"
#include "Library/source/VirtualFileSystem.h"

VR_DECLARE_EXCEPTION(EFsrvFileError, Exception);

// How a built-in reader registers.
struct TFsrv_PluginClass {
    TFsrv_GetPluginInfoFunc GetPluginInfo = nullptr;
    TFsrv_GetPluginFuncFunc GetPluginFunc = nullptr;
    TFsrv_GetPluginFuncExFunc GetPluginFuncEx = nullptr;  // may be null
    bool Disabled = false;
    int32_t Priority = 0;  // larger is tried first
    std::string Name;      // settings key of the entry
    std::string Description;
    TFsrv_GUID GroupGUID{};
    int32_t GroupOrder = 0;  // within a group at equal priority, larger first
    TFsrv_GUID PluginGUID{};
    bool AcceptsIdentifiers = false;  // may be offered sources that are not plain files
};

class TFsrvPluginList;
class TFsrvFile;

class TFsrvPluginListItem {
  public:
    TFsrvPluginListItem(TFsrvPluginList& list, const TFsrv_PluginClass* cls, std::string path);
    ~TFsrvPluginListItem();
    TFsrvPluginListItem(const TFsrvPluginListItem&) = delete;
    TFsrvPluginListItem& operator=(const TFsrvPluginListItem&) = delete;

    // Loads the library (plug-in file) or asks the class for its records; counted.
    void Load();
    void Unload();
    // Loads and unloads once; the result is kept. A failure's message goes to ErrorText.
    bool Probe();
    bool IsUsable() { return Probe() && enabled_; }

    // The info record; raises EFsrvFileError with ErrorText when the probe failed.
    TFsrv_PluginInfoRecord GetPluginInfo();
    // The masks of the info's filter, in the order written; raises as GetPluginInfo.
    const std::vector<std::string>& GetFileMasks();
    void SetPriority(int32_t value);

    bool IsFile() const { return isFile_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    int32_t Priority() const { return priority_; }
    int32_t DefaultPriority() const { return defaultPriority_; }
    const std::string& Name() const { return name_; }
    const std::string& Description() const { return cls_.Description; }
    const std::string& Path() const { return path_; }
    const std::string& ErrorText() const { return errorText_; }
    int32_t LoadCount() const { return loadCount_; }
    const TFsrv_PluginClass& Class() const { return cls_; }
    // Plain files, or any identifier when the class accepts them.
    bool Accepts(const TVFS_FileAccessIdentifier& id) const {
        return id.IsNativeFile() || cls_.AcceptsIdentifiers;
    }

  private:
    friend class TFsrvFile;
    friend class TFsrvPluginList;

    void LoadLibraryFile();
    void FreeLibraryFile();

    TFsrvPluginList& list_;
    bool isFile_;
    bool probed_ = false;
    bool probeOK_ = false;
    bool enabled_ = true;
    void* module_ = nullptr;
    std::string path_;
    int32_t loadCount_ = 0;
    bool infoFilled_ = false;
    TFsrv_PluginInfoRecord info_{};
    TFsrv_PluginFuncTable funcs_{};
    TFsrv_GetPluginFuncExFunc funcEx_ = nullptr;
    TFsrv_OpenIdentifierFunc openIdentifier_ = nullptr;
    TFsrv_PluginClass cls_;
    bool masksFilled_ = false;
    std::vector<std::string> fileMasks_;
    int32_t priority_ = 0;
    std::string name_;
    std::string errorText_;
    int32_t defaultPriority_ = 0;
};

// One open source. Created by the list's open operations, which hand it out with a reference;
// Release (or TFsrvPluginList::Close) gives it back and the last release closes it.
class TFsrvFile {
  public:
    const TVFS_FileAccessIdentifier& Identifier() const { return identifier_; }
    TFsrvPluginListItem& Item() const { return item_; }
    int32_t RefCount() const { return refCount_; }
    const TFsrv_FileInfoRecord& FileInfo() const { return fileInfo_; }
    const TFsrv_VideoStreamInfo& VideoInfo() const { return videoInfo_; }
    const TFsrv_AudioStreamInfo& AudioInfo() const { return audioInfo_; }
    const std::vector<TFsrvFile*>& Children() const { return children_; }

    // The reader's result, unchanged. Options go to ReadDataEx when the reader has it.
    int32_t ReadData(int32_t kind, void* request, const TFsrv_ReadOptions* options = nullptr);
    // FSRV_E_FAIL when the reader answers no questions.
    int32_t Query(TFsrv_QueryRequest& request);

    void AddRef();
    static void Release(TFsrvFile* file);  // null-safe

  private:
    friend class TFsrvPluginList;
    TFsrvFile(TFsrvPluginListItem& item, const TVFS_FileAccessIdentifier& identifier);
    ~TFsrvFile();
    void Construct();
    void Destroy();

    TVFS_FileAccessIdentifier identifier_;
    int32_t refCount_ = 0;
    TFsrvPluginListItem& item_;
    TFsrvPluginList& list_;
    bool holdsLoad_ = false;
    TFsrv_PluginFuncTable funcs_{};
    TFsrv_GetPluginFuncExFunc funcEx_ = nullptr;
    uintptr_t handle_ = 0;
    TFsrv_FileInfoRecord fileInfo_{};
    TFsrv_VideoStreamInfo videoInfo_{};
    TFsrv_AudioStreamInfo audioInfo_{};
    std::vector<TFsrvFile*> children_;
};

class TFsrvPluginList {
  public:
    // Nested opens and reads allowed on one call chain.
    static constexpr size_t kMaxOpening = 256;

    // Scans the plug-in files: the values under "Software\FsrvPlugin", then *.fsp in
    // moduleFolder (the folder of the module holding the list when empty).
    explicit TFsrvPluginList(const std::string& moduleFolder = {});
    ~TFsrvPluginList();
    TFsrvPluginList(const TFsrvPluginList&) = delete;
    TFsrvPluginList& operator=(const TFsrvPluginList&) = delete;

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    int32_t GetCount();
    TFsrvPluginListItem* GetItem(int32_t index);
    TFsrvPluginListItem* GetPriorityItem(int32_t index);

    // Hidden items take part only in OpenByPluginGUID.
    TFsrvPluginListItem* RegisterPluginClass(const TFsrv_PluginClass& cls, bool hidden);
    // Frees the visible items of that class (same info and function-table entries).
    void UnregisterPluginClass(const TFsrv_PluginClass& cls);

    // The open source, with a reference for the caller. No reader: EFsrvFileError "File %s can
    // not be opened.".
    TFsrvFile* Open(const TVFS_FileAccessIdentifier& identifier, int32_t kindMask);
    // Trims the name; a path longer than an identifier holds raises EVFSPathTooLong.
    TFsrvFile* OpenFile(const std::string& fileName, int32_t kindMask);
    TFsrvFile* OpenByPluginGUID(const TVFS_FileAccessIdentifier& identifier, int32_t kindMask,
                                const TFsrv_GUID& pluginGUID);
    void Close(TFsrvFile* file) { TFsrvFile::Release(file); }

    // The open-dialog filter of the usable readers serving kindMask: allFormat (two %s) with the
    // masks of all, then each reader's filter, then tail.
    std::string GetOpenDialogFilter(int32_t kindMask, const std::string& allFormat,
                                    const std::string& tail);

  private:
    friend class TFsrvPluginListItem;
    friend class TFsrvFile;

    void Scan(const std::string& moduleFolder);
    void AddPluginFile(const std::string& path);
    void SortIfNeeded();
    int Compare(TFsrvPluginListItem* a, TFsrvPluginListItem* b);
    TFsrvFile* FindReusable(const TVFS_FileAccessIdentifier& identifier, int32_t kindMask);
    bool ServesIdentifier(TFsrvPluginListItem* item, const TVFS_FileAccessIdentifier& id);
    TFsrvFile* TryOpen(TFsrvPluginListItem* item, const TVFS_FileAccessIdentifier& id,
                       int32_t kindMask);
    void PushOpening(TFsrvFile* file);
    void PopOpening() { opening_.pop_back(); }
    [[noreturn]] static void CannotOpen(const std::string& name);

    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<TFsrvPluginListItem>> registered_;
    std::vector<TFsrvPluginListItem*> byPriority_;
    bool needsSort_ = false;
    std::vector<std::unique_ptr<TFsrvPluginListItem>> hidden_;
    std::vector<TFsrvFile*> topFiles_;
    std::vector<TFsrvFile*> allFiles_;
    std::vector<TFsrvFile*> opening_;
};

// The program's list, created (and scanned) on first use; built-in readers register into it.
TFsrvPluginList& FsrvPluginList();

// The folder of the module (program or shared library) that holds the list's code, without a
// trailing "/"; plug-in files beside it are listed.
std::string FsrvModuleFolder();
