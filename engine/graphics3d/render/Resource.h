// The base of every engine object that holds device objects a device reset can destroy.
//
// A resource registers with its render device when made and leaves the device's list when
// destroyed; around a reset the render device calls Invalidate on every registered resource,
// then Restore, in registration order. Release lowers the reference count and frees the device
// objects at zero, but never deletes the object: whoever holds it deletes it after a 0.
#pragma once

#include <string>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

class RenderDevice;

class TESSARINE_API Resource {
  public:
    virtual int Release() = 0;
    virtual void Restore() = 0;
    virtual void Invalidate() = 0;

    int GetReferenceCount() const { return referenceCount_; }
    void AddReference() { ++referenceCount_; }
    const std::string& GetResourceName() const { return resourceName_; }
    // Out of line: the name's storage stays with the library's allocator.
    void SetResourceName(const std::string& name);
    RenderDevice* GetOwner() const { return owner_; }

  protected:
    // Registers with the owner (a null owner registers nowhere).
    Resource(RenderDevice* owner, const char* kindName);
    // Leaves the owner's list: the first entry equal to this resource.
    ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    int referenceCount_ = 1;
    std::string resourceName_;
    RenderDevice* owner_;
};

}  // namespace Farhollow
