// The registry of graphic-object kinds by the four-byte tag their data start with.
//
// Filled by static registrations when the library is loaded, so every tag is present before the
// first CGMan::OpenGObjFromCMem. Lookup is a binary search; a tag registered twice keeps its first
// creator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/object/GObj.h"

// Builds an empty object of a kind for the device and the manager's image size; null when memory
// is exhausted.
using GObjCreator = CGTexObj* (*)(IDirect3DDevice9* device, const int imageSize[2]);

class PLANISCA_API GObjKindRegistry {
  public:
    // (position, inserted?)
    static std::pair<size_t, bool> Register(uint32_t tag, GObjCreator creator);
    static GObjCreator Find(uint32_t tag);
};

// A static object whose construction registers a creator under each of the tags.
struct GObjKindRegistration {
    GObjKindRegistration(std::initializer_list<uint32_t> tags, GObjCreator creator) {
        for (uint32_t tag : tags) GObjKindRegistry::Register(tag, creator);
    }
};
