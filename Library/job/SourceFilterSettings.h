// The colour correction with its custom steps, the ghost reduction entries of a job's video
// source, and the audio effect of its audio source, with the filter lists they hand the filters.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Library/filter/ColorCorrection.h"
#include "Library/filter/VideoFilter.h"

struct TMPEGEncodeJob_Source_Video_ColorCorrection_Custom {
    bool Enabled = true;
    TVideoFilter_ColorCorrection_ColorSpace ColorSpace = VideoFilter_ColorCorrection_ColorSpace_RGB;
    TVideoFilter_ColorCorrection_Method Method = VideoFilter_ColorCorrection_Method_Brightness;
    bool SynchronizeValue = false;  // kept for the dialog
    double Params[5] = {};

    double GetParam(int index) const;        // 0 outside 0..4
    void SetParam(int index, double value);  // other indexes are ignored
    bool operator==(const TMPEGEncodeJob_Source_Video_ColorCorrection_Custom&) const = default;
};

struct TMPEGEncodeJob_Source_Video_ColorCorrection_Customs {
    std::vector<TMPEGEncodeJob_Source_Video_ColorCorrection_Custom> Items;
    // One step per item, in order.
    void GetFilterList(TVideoFilter_ColorCorrectionList& list) const;
    bool operator==(const TMPEGEncodeJob_Source_Video_ColorCorrection_Customs&) const = default;
};

struct TMPEGEncodeJob_Source_Video_ColorCorrection {
    bool Enabled = false;
    int32_t Brightness = 0, Contrast = 0, Gamma = 0, RedContrast = 0, BlueContrast = 0;
    bool EnableCustom = false;
    TMPEGEncodeJob_Source_Video_ColorCorrection_Customs Customs;
    bool operator==(const TMPEGEncodeJob_Source_Video_ColorCorrection&) const = default;
};

class TMPEGEncodeJob_Source_Video_GhostReduction;

// A ghost entry. Every change of what the filter derives tables from takes a new DataID, so the
// filter sees that its tables are stale.
class TMPEGEncodeJob_Source_Video_GhostReductionItem {
public:
    static constexpr int32_t kMaxMapCount = 4096;

    bool Enabled() const { return enabled_; }
    TVideoFilter_GhostReduction_Method Method() const { return method_; }
    int32_t Offset() const { return offset_; }
    int32_t Scale() const { return scale_; }
    int32_t Blur() const { return blur_; }
    int32_t DataID() const { return dataID_; }
    int32_t UniqueID = 0;
    const std::vector<float>& VerticalLineMap() const { return map_; }

    void SetEnabled(bool value);
    void SetMethod(TVideoFilter_GhostReduction_Method value);
    void SetOffset(int32_t value);
    void SetScale(int32_t value);
    void SetBlur(int32_t value);
    void SetDataID(int32_t value) { dataID_ = value; }  // as streamed
    // A new count replaces the map by that many values of 1.0.
    void SetVerticalLineMapCount(int32_t count);
    // Replaces the map by these gains (at most kMaxMapCount) and takes a new DataID.
    void SetVerticalLineMap(const std::vector<float>& gains);

    // The "VerticalLineMap" value: Count (int32) then Count 32-bit floats. Reading caps Count at
    // 4096 and raises EReadError when the bytes cannot hold it.
    std::vector<uint8_t> WriteVerticalLineMap() const;
    void ReadVerticalLineMap(std::span<const uint8_t> data);

private:
    friend class TMPEGEncodeJob_Source_Video_GhostReduction;
    void NewDataID();

    TMPEGEncodeJob_Source_Video_GhostReduction* owner_ = nullptr;
    bool enabled_ = true;
    TVideoFilter_GhostReduction_Method method_ = VideoFilter_GhostReduction_Edge;
    int32_t offset_ = 0, scale_ = 0, blur_ = 0, dataID_ = 0;
    std::vector<float> map_;
};

class TMPEGEncodeJob_Source_Video_GhostReduction {
public:
    TMPEGEncodeJob_Source_Video_GhostReduction() = default;
    // Copies are deep: the items, their maps and the DataID counter.
    TMPEGEncodeJob_Source_Video_GhostReduction(const TMPEGEncodeJob_Source_Video_GhostReduction& other);
    TMPEGEncodeJob_Source_Video_GhostReduction& operator=(
        const TMPEGEncodeJob_Source_Video_GhostReduction& other);

    int Count() const { return static_cast<int>(items_.size()); }
    TMPEGEncodeJob_Source_Video_GhostReductionItem& Items(int index);
    const TMPEGEncodeJob_Source_Video_GhostReductionItem& Items(int index) const {
        return const_cast<TMPEGEncodeJob_Source_Video_GhostReduction*>(this)->Items(index);
    }
    TMPEGEncodeJob_Source_Video_GhostReductionItem& Add();
    // Frees the item at index; the later ones move up. Indexes outside the list do nothing.
    void Delete(int index);
    // Moves the item at from to index to, the others keeping their order.
    void Move(int from, int to);
    void Clear() { items_.clear(); }
    int32_t NextDataID() const { return nextDataID_; }
    int32_t TakeDataID() { return nextDataID_++; }

    // One entry per item; the maps are references to the items' own values, valid while the
    // items live and keep their counts.
    void GetFilterList(TVideoFilter_GhostReductionList& list) const;

private:
    std::vector<std::unique_ptr<TMPEGEncodeJob_Source_Video_GhostReductionItem>> items_;
    int32_t nextDataID_ = 0;
};

struct TMPEGEncodeJob_Source_Audio_Effect {
    bool Enabled = false;
    bool EnableVolume = false;
    long double Volume = 1.0L;  // a factor
    bool EnableFadeIn = false;
    int32_t FadeInTime = 500;  // ms
    bool EnableFadeOut = false;
    int32_t FadeOutTime = 500;  // ms
    bool operator==(const TMPEGEncodeJob_Source_Audio_Effect&) const = default;
};
