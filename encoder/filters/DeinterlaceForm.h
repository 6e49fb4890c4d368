// "Deinterlace": the deinterlace type of a job's video, previewed on the current frame (or
// field, for the types that make one picture per field).
//
// Use: set FSource, show modally; OK stores the chosen type in the source's Deinterlace (the
// filter list then switches deinterlacing on for any type but "None"). While the source's
// user-pattern inverse telecine is active the field types are not offered.
#pragma once

#include <memory>
#include <vector>

#include "Library/filter/VideoFilter.h"
#include "Library/source/ImageCache.h"
#include "encoder/filters/DeinterlaceChoice.h"
#include "encoder/mpegsettings/ObjectComboBox.h"
#include "encoder/preview/FilterPreviewForm.h"

class TMPEGConfig_DeinterlaceForm : public TFilterPreviewForm {
  public:
    TMPEGConfig_DeinterlaceForm(TComponent* owner, TMainSettings& settings);
    ~TMPEGConfig_DeinterlaceForm() override;

    TObjectComboBox* DeinterlaceFilter = nullptr;
    TCheckBox* EnableFilter = nullptr;
    TButton* DefaultButton = nullptr;

    TVideoFilter_DeinterlaceType ChosenType() const { return type_; }
    void DeinterlaceFilterChange();
    void DefaultButtonClick();
    void OKButtonClick();
    void RenderPreview();

  protected:
    void LoadControls() override;
    void PreviewSourceOpened() override;
    void ShowCurrentFrame() override;

  private:
    // Hands the jog processor and the frame bar the positions of the chosen type.
    void ApplyTimeline(int64_t position);
    // A frame of the inverse telecine's output through the cache; nil when unreadable.
    TImageCacheItem* FetchFrame(int64_t frame);

    TVideoFilter_DeinterlaceType type_ = VideoFilter_Deinterlace_None;
    long double sourceRate_ = 30;
    int64_t frameCount_ = 0;
    std::unique_ptr<TVideoFilter> filter_;
    std::unique_ptr<TImageCache> cache_;
};
