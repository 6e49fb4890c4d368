/*
 * Keeps a running count of the bytes in the decoder's buffer, from which the header delay, the
 * stuffing and the bit targets all follow. PictureDelay is the step that moves this state: it
 * takes out the bits written since the previous header and adds what arrives during the picture's
 * period. StuffBeforePicture and BoundTargets only look ahead from the same state, so for a given
 * picture they have to run before its PictureDelay call. Stuffing they write is not taken from the
 * fullness at once; it leaves with the other bits at the next header.
 */
#include "Library/video/VBVModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Splitting into chunks of 1,048,576 bytes keeps the bit count passed on, at most 8,388,608,
// within an int32_t. The alignment comes first, so callers measure the bit position on both sides
// to include those bits.
void WriteZeroBytes(TLargeBitStreamWriter& w, int64_t bytes) {
    w.ByteAlign();
    while (bytes > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(bytes, 1 << 20));
        w.WriteZeroBits(chunk * 8);
        bytes -= chunk;
    }
}

std::string FormatViolation(const char* what, double clock, double fullness) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "VBV buffer %s (system_clock: %f buffer used: %d)", what, clock,
                  static_cast<int>(std::trunc(fullness)));
    return buf;
}

}  // namespace

TVBVModel::TVBVModel(const TVBVModelSettings& settings) : s_(settings) { Reset(0); }

void TVBVModel::Reset(int64_t start) {
    // The first picture is decoded when the buffer holds the initial fullness: the clock starts
    // there, and the first reference adds no period of its own.
    clock_ = s_.MaxBitRate > 0 ? s_.InitialFullness * 8.0 / s_.MaxBitRate * 90000.0 : 0.0;
    anchorDuration_ = 0;
    previousPosition_ = start;
    fullness_ = s_.InitialFullness;
    violations_ = 0;
    stuffedSinceHeader_ = 0;
    Trace.clear();
}

double TVBVModel::Duration(int32_t fields, uint8_t pictType, bool store) {
    const double rate = s_.StreamRate > 0 ? s_.StreamRate : 30.0;
    // Two fields at 30 pictures per second last 3,000 ticks, three fields 4,500.
    const double own = fields / (2.0 * rate) * 90000.0;
    if (pictType == 2) return own;
    // A reference picture is decoded one anchor period later: it uses the previous reference's
    // duration (none before the first reference of the pass) and leaves its own for the next.
    const double used = anchorDuration_;
    // Look-ahead callers pass store = false; storing there would make PictureDelay see this
    // picture's own duration instead of the previous reference's.
    if (store) anchorDuration_ = own;
    return used;
}

double TVBVModel::Arrivals(double duration, double rate) const {
    return duration / 90000.0 * rate / 8.0;
}

uint16_t TVBVModel::PictureDelay(int64_t bitPosition, int32_t fields, uint8_t pictType) {
    const int64_t bits = bitPosition - previousPosition_;
    fullness_ -= static_cast<double>(bits) / 8.0;
    previousPosition_ = bitPosition;
    const double before = fullness_;
    // A negative fullness is reported but not reset to zero, so the deficit carries over to the
    // following pictures.
    if (fullness_ < 0 && !Trial) {
        ++violations_;
        if (Log) Log(FormatViolation("underflow", clock_, fullness_));
    }
    const double duration = Duration(fields, pictType, true);
    clock_ += duration;
    double arrivals = Arrivals(duration, s_.MaxBitRate);
    // A variable-rate channel pauses when the buffer is full, so arrivals are cut to the free
    // space. A constant-rate one cannot pause, and its surplus shows up as the overflow below.
    if (!s_.ConstantRate) arrivals = std::min(arrivals, s_.BufferSize - fullness_);
    fullness_ += arrivals;
    if (fullness_ > s_.BufferSize && !Trial) {
        ++violations_;
        if (Log) Log(FormatViolation("overflow", clock_, fullness_));
    }
    uint16_t delay = 0xFFFF;
    if (s_.ConstantRate && s_.MaxBitRate > 0) {
        // The delay is the time needed to deliver the present fullness: 100,000 bytes at 8,000,000
        // bit/s give 9,000 ticks. After an underflow the value is negative and becomes 0.
        const double d = std::trunc(fullness_ * 8.0 / s_.MaxBitRate * 90000.0);
        delay = static_cast<uint16_t>(std::clamp(d, 0.0, 65535.0));
    }
    if (TraceEnabled) {
        Trace.push_back({clock_, before, fullness_, bits, stuffedSinceHeader_, delay});
    }
    stuffedSinceHeader_ = 0;
    return delay;
}

int64_t TVBVModel::StuffBeforePicture(TLargeBitStreamWriter& w, int32_t fields,
                                      uint8_t pictType) {
    if (!s_.EnablePadding || s_.MinBitRate <= 0) return 0;
    const double r =
        fullness_ - static_cast<double>(w.GetBitPosition() - previousPosition_ + 32) / 8.0;
    const double u = Arrivals(Duration(fields, pictType, false), s_.MinBitRate);
    // With V = 229,376, r = 228,000 and u = 2,000 the limit is 228,864, so 1,136 bytes are
    // written.
    const double v = std::ceil(r + u - (s_.BufferSize - 512));
    if (v <= 0) return 0;
    const int64_t start = w.GetBitPosition();
    WriteZeroBytes(w, static_cast<int64_t>(v));
    stuffedSinceHeader_ += w.GetBitPosition() - start;
    return w.GetBitPosition() - start;
}

void TVBVModel::BoundTargets(TLargeBitStreamWriter& w, int32_t fields, uint8_t pictType,
                             int32_t& target, int32_t& secondary) {
    const double V = s_.BufferSize;
    // Targets are in bits, buffer quantities in bytes. The 400 bits added here are a margin that
    // is taken off again at the end.
    double T = target + 400.0;
    const bool hasSecondary = secondary > 0;
    double T2 = hasSecondary ? secondary + 400.0 : secondary;
    const double r =
        fullness_ - static_cast<double>(w.GetBitPosition() - previousPosition_ + 32) / 8.0;
    const double duration = Duration(fields, pictType, false);
    double t = Arrivals(duration, s_.MaxBitRate);
    if (!s_.ConstantRate) t = std::min(t, V - fullness_);
    double u = Arrivals(duration, s_.MinBitRate);
    if (s_.EnablePadding) {
        t = std::max(u, t);
    } else {
        u = std::min(u, t);
    }
    double wv = r + u;
    double a = r + t;
    if (s_.MinBitRate > 0 && s_.EnablePadding) {
        const double k = std::ceil(wv - (V - 128));
        if (k > 0) {
            const int64_t start = w.GetBitPosition();
            WriteZeroBytes(w, static_cast<int64_t>(k));
            stuffedSinceHeader_ += w.GetBitPosition() - start;
            // The stuffing is paid for out of the picture's own budget, and both fullness
            // forecasts drop by the same bytes.
            T -= 8 * k;
            if (hasSecondary) T2 -= 8 * k;
            wv -= k;
            a -= k;
        }
    }
    const double room = a - 2048;
    auto applyRoom = [&] {
        // Holds back 2,048 bytes of the forecast fullness. The floor of 800 bits applies even when
        // the room is negative, and leaves 400 once the margin is removed.
        if (T > 8 * room) T = std::max(800.0, 8 * std::floor(room));
        if (hasSecondary && T2 > 8 * room) T2 = std::max(0.0, 8 * std::floor(room));
    };
    applyRoom();
    if (s_.MinBitRate > 0) {
        // Too small a picture would let the next period's minimum arrivals overfill the buffer.
        // With u = 10,000, wv = V - 5,000 and T = 19,600, k is 2,500 and T grows to 39,200.
        double k = std::ceil(u + wv - (T + 400) / 8 - V);
        if (k > 0) T += std::max(8 * k - 400, 0.0);
        if (hasSecondary) {
            k = std::ceil(u + wv - (T2 + 400) / 8 - (V - 128));
            if (k > 0) T2 += std::max(8 * k - 400, 0.0);
        }
    }
    // Raising the targets may have passed the room again, and avoiding underflow has the last
    // word.
    applyRoom();
    T = std::max(T - 400, 400.0);
    T2 = std::max(T2, 0.0);
    if (T2 > 0) {
        T2 = std::min(T, std::max(T2 - 400, 0.0));
        T = std::max(T, T2);
    }
    target = static_cast<int32_t>(std::min(T, 2147483647.0));
    secondary = static_cast<int32_t>(std::min(T2, 2147483647.0));
}

TVBVModelSettings VBVSettingsFor(const TMPEGVideoEncoder_DerivedConfig& d) {
    const TMPEGVideoEncoder_EncodeConfig& c = d.Config;
    TVBVModelSettings s;
    s.MaxBitRate = c.MaxBitRate;
    s.MinBitRate = c.MinBitRate;
    s.BufferSize = c.VBVBufferSize;
    // The derived value is a fraction of the buffer, while the model wants bytes.
    s.InitialFullness = d.InitialVBVFullness * c.VBVBufferSize;
    s.StreamRate = static_cast<double>(d.StreamFrameRate);
    s.ConstantRate = c.RateControlMode == MPEGVideoEncoder_RateControlMode_CBR ||
                     c.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
    s.EnablePadding = c.EnablePadding;
    return s;
}
