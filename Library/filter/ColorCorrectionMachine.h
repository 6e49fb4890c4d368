// TColorCorrectionMachine: runs the video filter chain's colour corrections and its ghost,
// edge and noise filters on every frame. Each run of consecutive colour steps is compiled into
// one native routine at run time; filter steps run the built-in kernels. Results of the steps in
// front of a temporal noise step are kept for neighbouring frames.
//
// Calling order: set PreviewMode; Clear; AddStep for each step; Compile. Per frame: set
// OnProgress; Run when HasSteps(). The machine is used by one thread at a time (the paired
// routine without word extraction keeps scratch words in the constant pool).
//
// Code memory is mapped writable, filled, then made read+execute; it is never both. When the
// system refuses executable memory, or ForceReference is set before Compile, every colour group
// runs the plain reference, with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/filter/ColorCorrection.h"
#include "Library/filter/ColorProgram.h"
#include "Library/filter/FilterImage.h"
#include "Library/filter/NoiseKernels.h"
#include "Library/filter/x86/ColorCodeGen.h"

class TColorCorrectionMachine;

struct TColorCorrectionMachine_Table {
    bool Used = false;
    bool PreviewMode = false;
    TVideoFilter_ColorCorrection_Method Method = VideoFilter_ColorCorrection_Method_Gamma;
    bool Shifted = false;
    long double Param = 0;
    std::vector<uint16_t> Data;
};

// One group: a run of colour steps (Entry, or the reference ops when no code exists) or a
// single filter step.
struct TColorCorrectionMachine_CodeInfo {
    int32_t LastStep = 0;
    void* CodePage = nullptr;
    filter::x86::TColorRoutine Entry = nullptr;
    TVideoFilter_ColorCorrection_Method Method = VideoFilter_ColorCorrection_Method_Brightness;
    long double Values[5] = {};
    int32_t LinePower = 0;
    const float* LineMap = nullptr;
    int32_t LineCount = 0;
    int32_t Reserved = 0;

    bool IsFilter = false;
    bool Paired = false;  // which arithmetic the colour group has
    std::vector<filter::TGenericOp> GenericOps;
    std::vector<filter::TPairedOp> PairedOps;
};

using TColorCorrectionMachine_ProgressEvent =
    std::function<void(TColorCorrectionMachine* sender, int32_t done, int32_t total)>;

class TColorCorrectionMachine {
public:
    static constexpr size_t kCodePageSize = 16384;
    static constexpr size_t kConstantSlots = 4096;

    TColorCorrectionMachine();
    ~TColorCorrectionMachine();
    TColorCorrectionMachine(const TColorCorrectionMachine&) = delete;
    TColorCorrectionMachine& operator=(const TColorCorrectionMachine&) = delete;

    bool PreviewMode = false;
    // Processor features the next Compile and Run use (the active flags at creation):
    // $01 allows the paired routine, $02 its word extraction and CMYK.
    uint8_t CPUFlags;
    // The generic routine runs eight pixels at a time (AVX2, same results); on at creation when
    // the processor has it and SSE2 is active.
    bool WideGeneric;
    bool ForceReference = false;
    TColorCorrectionMachine_ProgressEvent OnProgress;

    void Clear();
    void AddStep(const TVideoFilter_ColorCorrection& step);
    void AppendStep(const TVideoFilter_ColorCorrection& step);
    const uint16_t* GetTable(TVideoFilter_ColorCorrection_Method method, bool shifted, long double param);
    void Compile();
    // Applies the program to Current in place. Previous and Next are the source pictures of the
    // neighbouring frames, or null. Kernel exceptions pass out, with cache items released.
    void Run(const filter::TFilterImage& current, const filter::TFilterImage* previous,
             const filter::TFilterImage* next, int32_t frameIndex, bool fieldBased);

    bool HasSteps() const { return hasSteps_; }
    const TVideoFilter_ColorCorrectionList& Steps() const { return steps_; }
    const std::vector<TColorCorrectionMachine_CodeInfo>& CodeInfos() const { return codeInfos_; }
    size_t CodePageCount() const { return pages_.size(); }
    // Capacity of the constant pool in 8-byte slots (grown when a compile needs more).
    size_t ConstantSlots() const { return constantSlots_; }
    size_t TableCount() const { return tables_.size(); }
    const TColorCorrectionMachine_Table& Table(size_t i) const { return *tables_[i]; }
    // The whole fast flag of the last compile: paired routines were chosen.
    bool FastCompile() const { return fast_; }
    // Frames whose results in front of the first temporal noise step are kept.
    size_t NoiseCacheFilled() const;

    // One row through a colour group: its routine, or the reference when it has none.
    void CorrectRow(size_t group, uint8_t* row, intptr_t pixels) const;
    void ReferenceRow(size_t group, uint8_t* row, intptr_t pixels) const;

private:
    struct TCodePage {
        uint8_t* Bits = nullptr;
        size_t Size = 0;
    };
    class TNoiseCache;
    enum class TPass { Counting, Working };

    void PurgeTables(bool fast);
    bool CompileGroups(bool fast);
    bool EmitGroup(TColorCorrectionMachine_CodeInfo& info, size_t pageIndex,
                   filter::x86::TConstantPool& pool);
    bool Execute(int32_t frame, int32_t group, const filter::TFilterImage& target, TPass pass);
    bool ExecuteNoise3D(int32_t frame, int32_t group, const filter::TFilterImage& target, TPass pass);
    const filter::TFilterImage* Source(int32_t frame) const;

    bool hasSteps_ = false;
    bool fast_ = false;
    TVideoFilter_ColorCorrectionList steps_;
    std::vector<TColorCorrectionMachine_CodeInfo> codeInfos_;
    std::vector<std::unique_ptr<TColorCorrectionMachine_Table>> tables_;
    std::vector<TCodePage> pages_;
    uint8_t* constants_ = nullptr;  // writable, never executable
    size_t constantSlots_ = 0;
    // One cache per temporal noise step of the list (the chain has at most one), with the steps
    // in front of it for which it is valid.
    struct TNoiseSlot {
        TVideoFilter_ColorCorrectionList Steps;
        std::unique_ptr<TNoiseCache> Cache;
    };
    std::vector<TNoiseSlot> noiseSlots_;
    std::vector<uint16_t> gainBuffer_;
    TPixelPrimitives primitives_{};
    filter::TKernelProgress progress_;

    // The frame being run.
    const filter::TFilterImage* current_ = nullptr;
    const filter::TFilterImage* previous_ = nullptr;
    const filter::TFilterImage* next_ = nullptr;
    int32_t frameIndex_ = 0;
    bool fieldBased_ = false;
};
