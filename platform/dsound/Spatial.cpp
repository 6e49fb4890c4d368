// The 3D law of the mixer, in a left-handed frame (x right, y up, z ahead of an unturned
// listener): distance attenuation minD / (minD + rolloff × (d - minD)) between the minimum and
// maximum distances (silence beyond the maximum for buffers that ask for it), a sound cone whose
// attenuation moves linearly in hundredths of a decibel from the inside to the outside angle,
// a pan that keeps the near side at full level and lowers the far side linearly to silence at a
// source straight to one side, and Doppler pitch from the velocities along the line between them.
#include <algorithm>
#include <cmath>

#include "platform/dsound/DSoundLocal.h"

namespace kivo::dsound {

namespace {

constexpr double kSpeedOfSoundMps = 343.3;

struct V3 {
    double x, y, z;
};
V3 From(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
V3 Difference(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double DotProduct(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 CrossProduct(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(V3 a) { return std::sqrt(DotProduct(a, a)); }

}  // namespace

DS3DBUFFER DefaultBuffer3D() {
    DS3DBUFFER b{};
    b.dwSize = sizeof b;
    b.dwInsideConeAngle = 360;
    b.dwOutsideConeAngle = 360;
    b.vConeOrientation = {0.0f, 0.0f, 1.0f};
    b.flMinDistance = 1.0f;
    b.flMaxDistance = 1.0e9f;
    b.dwMode = DS3DMODE_NORMAL;
    return b;
}

DS3DLISTENER DefaultListener() {
    DS3DLISTENER l{};
    l.dwSize = sizeof l;
    l.vOrientFront = {0.0f, 0.0f, 1.0f};
    l.vOrientTop = {0.0f, 1.0f, 0.0f};
    l.flDistanceFactor = 1.0f;
    l.flRolloffFactor = 1.0f;
    l.flDopplerFactor = 1.0f;
    return l;
}

// Distance gain, cone and pan multiply into the two levels, while the Doppler pitch is worked out
// apart from them. A disabled buffer keeps the values MixGains starts with.
MixGains Place(const DS3DBUFFER& b, const DS3DLISTENER& l, bool muteAtMax) {
    MixGains g;
    if (b.dwMode == DS3DMODE_DISABLE) return g;
    const bool headRelative = b.dwMode == DS3DMODE_HEADRELATIVE;
    // The source relative to the listener, in the listener's own axes.
    V3 rel = headRelative ? From(b.vPosition) : Difference(From(b.vPosition), From(l.vPosition));
    V3 front = From(l.vOrientFront), top = From(l.vOrientTop);
    const double frontLength = Length(front);
    if (frontLength > 0)
        front = {front.x / frontLength, front.y / frontLength, front.z / frontLength};
    // Top cross front points right in this left-handed frame: (0, 1, 0) and (0, 0, 1) give (1, 0,
    // 0). A zero or parallel pair leaves a zero vector, which pans to the centre.
    V3 right = CrossProduct(top, front);
    const double rightLength = Length(right);
    if (rightLength > 0)
        right = {right.x / rightLength, right.y / rightLength, right.z / rightLength};
    // A head-relative position is already in the listener's axes, so the listener's orientation
    // must not turn it.
    if (headRelative) right = {1.0, 0.0, 0.0};
    const double distance = Length(rel);

    // The floor keeps the gain's division from becoming 0 / 0, and raising maxD to minD gives
    // std::clamp the ordered bounds it requires.
    const double minD = std::max<double>(b.flMinDistance, 1e-6);
    const double maxD = std::max<double>(b.flMaxDistance, minD);
    if (muteAtMax && distance > maxD) {
        g.left = g.right = 0.0f;
        return g;
    }
    const double d = std::clamp(distance, minD, maxD);
    const double rolloff = std::max<double>(l.flRolloffFactor, 0.0);
    // With minD 1 and rolloff 1, a source at 4 gets 1 / (1 + 3) = 0.25. Closer than minD the gain
    // stays 1, and beyond maxD it stays at the value for maxD.
    double gain = minD / (minD + rolloff * (d - minD));

    const V3 cone = From(b.vConeOrientation);
    const double coneLength = Length(cone);
    if (distance > 0 && coneLength > 0 &&
        (b.dwInsideConeAngle < 360 || b.dwOutsideConeAngle < 360)) {
        // Angle between the cone's axis and the way from the source to the listener.
        const double c = std::clamp(-DotProduct(cone, rel) / (coneLength * distance), -1.0, 1.0);
        const double angle = std::acos(c) * 180.0 / M_PI;
        // The cone angles are full widths, hence the halves. Widths of 90 and 180 with an outside
        // volume of -2000 give -1000 at 67.5 degrees, a factor of about 0.316.
        const double inside = b.dwInsideConeAngle / 2.0;
        const double outside = std::max(inside, b.dwOutsideConeAngle / 2.0);
        double volume = 0.0;
        if (angle >= outside) {
            volume = b.lConeOutsideVolume;
        } else if (angle > inside) {
            volume = b.lConeOutsideVolume * (angle - inside) / (outside - inside);
        }
        // 2000 is 100 steps per decibel times the 20 of the amplitude formula; the floor of -10000
        // leaves a factor of 0.00001.
        gain *= std::pow(10.0, std::max(volume, -10000.0) / 2000.0);
    }

    // x runs from -1 at the far left to 1 at the far right; 0.5 leaves the right at full gain and
    // halves the left. A source at the listener's own position has no direction and is centred.
    const double x = distance > 0 ? std::clamp(DotProduct(rel, right) / distance, -1.0, 1.0) : 0.0;
    g.left = static_cast<float>(gain * std::min(1.0, 1.0 - x));
    g.right = static_cast<float>(gain * std::min(1.0, 1.0 + x));

    if (distance > 0 && l.flDopplerFactor > 0) {
        // The speed of sound in the caller's units per second: for units of feet, a distance
        // factor of 0.3048 gives about 1126.3.
        const double c = kSpeedOfSoundMps / std::max<double>(l.flDistanceFactor, 1e-6);
        const V3 toSource = {rel.x / distance, rel.y / distance, rel.z / distance};
        const double listenerTowards = headRelative ? 0.0 : DotProduct(From(l.vVelocity), toSource);
        // toSource points away from the listener, so the sign is turned to make an approach
        // positive.
        const double sourceTowards = -DotProduct(From(b.vVelocity), toSource);
        const double k = l.flDopplerFactor;
        // A source approaching at a tenth of the speed of sound gives 1 / 0.9, about 1.11. The
        // floor under the divisor covers sources near or above the speed of sound, where it would
        // reach zero or turn negative.
        const double pitch = (c + k * listenerTowards) / std::max(c - k * sourceTowards, c * 0.1);
        g.pitch = std::clamp(pitch, 0.1, 10.0);
    }
    return g;
}

HRESULT Buffer3D::QueryInterface(REFIID iid, void** object) {
    // Identity and reference count are the owner's, so a reference to this interface counts as one
    // to the buffer itself.
    return owner_->QueryInterface(iid, object);
}
ULONG Buffer3D::AddRef() { return owner_->AddRef(); }
ULONG Buffer3D::Release() { return owner_->Release(); }

HRESULT Buffer3D::GetAllParameters(DS3DBUFFER* parameters) {
    if (!parameters || parameters->dwSize < sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(owner_->device()->lock());
    *parameters = owner_->spatial().params;
    return DS_OK;
}

HRESULT Buffer3D::SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) {
    if (!parameters || parameters->dwSize < sizeof(DS3DBUFFER) || apply > DS3D_DEFERRED ||
        parameters->dwMode > DS3DMODE_DISABLE || parameters->flMinDistance <= 0.0f)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(owner_->device()->lock());
    Spatial& s = owner_->spatial();
    // Deferred settings wait in their own copy until CommitDeferred; an immediate call clears
    // pending, which drops settings still waiting.
    if (apply == DS3D_DEFERRED) {
        s.deferred = *parameters;
        s.pending = true;
    } else {
        s.params = *parameters;
        s.pending = false;
    }
    return DS_OK;
}

HRESULT Buffer3D::SetPosition(float x, float y, float z, DWORD apply) {
    std::lock_guard<std::recursive_mutex> guard(owner_->device()->lock());
    // A deferred change builds on the one already waiting, so a position set after other deferred
    // settings doesn't undo them. The lock is recursive, which lets SetAllParameters take it
    // again.
    DS3DBUFFER p =
        owner_->spatial().pending ? owner_->spatial().deferred : owner_->spatial().params;
    p.vPosition = {x, y, z};
    return SetAllParameters(&p, apply);
}

HRESULT Listener::QueryInterface(REFIID iid, void** object) {
    if (!object) return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (!(iid == IID_IDirectSound3DListener)) return DSERR_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSound3DListener*>(this);
    return DS_OK;
}
ULONG Listener::AddRef() { return owner_->AddRef(); }
ULONG Listener::Release() { return owner_->Release(); }

HRESULT Listener::GetAllParameters(DS3DLISTENER* parameters) {
    if (!parameters || parameters->dwSize < sizeof(DS3DLISTENER)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(owner_->lock());
    *parameters = owner_->listenerParams();
    return DS_OK;
}

HRESULT Listener::SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) {
    if (!parameters || parameters->dwSize < sizeof(DS3DLISTENER) || apply > DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(owner_->lock());
    if (apply == DS3D_DEFERRED) {
        owner_->listenerDeferred = *parameters;
        owner_->listenerPending = true;
    } else {
        owner_->listenerParams() = *parameters;
        owner_->listenerPending = false;
    }
    return DS_OK;
}

HRESULT Listener::CommitDeferredSettings() {
    // Applies to the whole device: waiting buffer settings go live together with the listener's.
    owner_->CommitDeferred();
    return DS_OK;
}

}  // namespace kivo::dsound
