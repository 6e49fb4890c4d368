// The batch list: encode jobs run one after the other, each with its own job copy and run state,
// and its file (.vbq): the list as the component stream of an unnamed root of class
// "TVidruneBatchEncodeList" whose property "List" holds one item per job, binary behind a
// resource header named "JOB" or the same tree as text.
//
// Loading checks the header (a project, a template or any other file raises EInvalidImage "The
// image is invalid"), reads the binary form, and when that fails converts the text form and reads
// that. The items go into a new list that replaces this one only when the whole load succeeded.
// Unknown names are skipped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Library/job/EncodeJob.h"
#include "platform/vcl/ComponentStream.h"

inline constexpr std::string_view kBatchEncodeListClassName = "TVidruneBatchEncodeList";
inline constexpr std::string_view kBatchEncodeListResourceName = "JOB";

class TBatchEncodeItem {
public:
    TMPEGEncodeJob& Job() { return job_; }
    const TMPEGEncodeJob& Job() const { return job_; }
    void SetJob(const TMPEGEncodeJob& job) { job_.Assign(job); }
    bool Encoded = false;
    std::string InformationText;
    // Run state, never stored.
    bool Done = false;
    bool Working = false;

    // Job (deeply), Encoded and InformationText.
    void Assign(const TBatchEncodeItem& source);

private:
    TMPEGEncodeJob job_;
};

class TBatchEncodeList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EListError "List index is out of range(%d)" outside 0..Count-1.
    TBatchEncodeItem& Items(int index);
    const TBatchEncodeItem& Items(int index) const;
    TBatchEncodeItem& Add();
    void Delete(int index);
    // The item's position, or -1 when it is not in this list.
    int IndexOf(const TBatchEncodeItem* item) const;
    void Clear() { items_.clear(); }
    // Moves an item to a new position; the others keep their order.
    void Move(int from, int to);

    TStreamObject ToStreamObject() const;
    void ReadStreamObject(const TStreamObject& root);

    void LoadFromStream(TStream& stream);
    // The file is opened for reading with other writers denied.
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& stream, bool textForm = false) const;
    // Built whole first; an output that is one of this process's open inputs raises EFCreateError.
    void SaveToFile(const std::string& fileName, bool textForm = false) const;

private:
    std::vector<std::unique_ptr<TBatchEncodeItem>> items_;
};
