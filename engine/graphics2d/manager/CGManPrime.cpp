// The manager's primitive and animation members.
#include "engine/graphics2d/animation/CGTanAnimation.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/manager/CGManLocal.h"
#include "engine/graphics2d/primitive/CGPrimeObj.h"

// Until SetGObjToList takes the object at the end, it belongs to this function, which must delete
// it on failure.
void* CGMan::CreatePrimeObj(unsigned vertexCount, D3DPRIMITIVETYPE type,
                            unsigned long colour) const {
    CGMAN_LOCK;
    // Cleared before any check, so that an older code is not taken for the outcome of this call.
    ResetLastError();
    // A manager whose Init failed still holds the device it was given, but creates nothing.
    if (!Is(kManInitialised)) {
        SetLastError(0xF1FFFFF7);
        return nullptr;
    }
    auto* object = static_cast<CGPrimeObj*>(CreateKind(MakeGObjTag("PRMB")));
    if (!object) return nullptr;  // no device since InvalidateDevice
    // Any nonzero result is a failure; it is stored unsigned, so -1 for no vertices reads back as
    // 0xFFFFFFFF.
    if (const int error = object->SetVertexCount(vertexCount, type)) {
        SetLastError(static_cast<uint32_t>(error));
        delete object;
        return nullptr;
    }
    object->SetDiffuseColor(static_cast<D3DCOLOR>(colour));
    return SetGObjToList(object);
}

// Committing also returns null, so a null result means failure only when lock is nonzero.
tagVSprite* CGMan::LockPrimeVertex(void* handle, int lock, unsigned mode) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    // The kind must be checked before the downcast, since a valid handle may name any kind of
    // object.
    if (!o || o->GetType() != CGPrimeObj::kType) return nullptr;
    auto* primitive = static_cast<CGPrimeObj*>(o);
    if (lock) return primitive->OpenVertices(mode);
    // Without a preceding lock there is nothing to commit, and the call leaves the object as it
    // is.
    if (primitive->GetState(CGPrimeObj::kOpen)) primitive->CommitVertices();
    return nullptr;
}

uint32_t CGMan::GetPrimeInfo(void* handle, unsigned* vertexCount, D3DPRIMITIVETYPE* type) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o || o->GetType() != CGPrimeObj::kType) return 0xF1FFFFFF;
    // Either output may be null when the caller wants only the other.
    if (vertexCount) *vertexCount = static_cast<unsigned>(o->GetPieceVertices());
    if (type) *type = o->GetPrimType();
    return 0;
}

uint32_t CGMan::Play(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o || o->GetType() != CGTanAnimation::kType) return 0xF1FFFFFF;
    return static_cast<CGTanAnimation*>(o)->Play();
}

void CGMan::Stop(void* handle) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (o && o->GetType() == CGTanAnimation::kType) static_cast<CGTanAnimation*>(o)->Stop();
}
