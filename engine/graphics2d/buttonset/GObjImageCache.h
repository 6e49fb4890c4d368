// The image source of button-set and scroll-bar loads: a process-wide cache that exists while any
// such load runs (loads of child sets nest). The first object loaded under a file name is kept
// as the cache's prototype; every request gets a clone that shares its image data (objects that
// cannot be cloned are handed out themselves). A new name is read with LoadToCMem, built as the
// kind its tag names and loaded shown.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/graphics2d/input/CGButtonList.h"

class PLANISCA_API GObjImageCache : public GObjImageSource {
  public:
    // Takes the cache for a load (creating it with the first), bound to the device and image size.
    static GObjImageCache* Acquire(IDirect3DDevice9* device, const int imageSize[2]);
    // Ends a load's use; the last one destroys the cache.
    static void Release();

    ~GObjImageCache() override;
    CGTexObj* Open(const char* name) override;

  private:
    IDirect3DDevice9* device_ = nullptr;
    int imageSize_[2] = {};
    std::map<uint32_t, CGTexObj*> first_;
};

// Names from data files must stay inside the data set: false for absolute names (a leading '\',
// '/' or a drive letter) and names with a ".." component.
PLANISCA_API bool IsSafeDataName(const char* name);
// The folder part of a file name: up to and including its last '\' or '+' (CP932 aware; one in
// the first position does not count); empty when there is none.
PLANISCA_API std::string FolderPrefix(const char* name);
// Joins a folder prefix and a relative name from data; empty when the name is not safe.
std::string JoinDataName(const std::string& prefix, const char* name);
