// The manager's private record and its lock, shared by the files that implement CGMan.
#pragma once

#include <vector>

#include "engine/graphics2d/manager/CGMan.h"

struct CGManData {
    std::vector<CGTexObj*> drawList;  // by priority, then address
    std::vector<CGTexObj*> handles;   // by address
    int imageWidth = 0, imageHeight = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    HWND window = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* buffer = nullptr;
    bool threadSafe = false;
};

// Holds the shared section for the scope when the manager is thread-safe.
class CGManLock {
  public:
    explicit CGManLock(bool take) : taken_(take) {
        if (taken_) EnterCriticalSection(&CGMan::ms_cs);
    }
    ~CGManLock() {
        if (taken_) LeaveCriticalSection(&CGMan::ms_cs);
    }
    CGManLock(const CGManLock&) = delete;
    CGManLock& operator=(const CGManLock&) = delete;

  private:
    bool taken_;
};

// The flags_ bit of a manager between a successful Init and its Release.
constexpr uint32_t kManInitialised = 0x80000000u;

#define CGMAN_LOCK CGManLock lock_(data_->threadSafe)
