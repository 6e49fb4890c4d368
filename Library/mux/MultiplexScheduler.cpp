/*
 * Schedules the packetizers' data into packs and keeps the clock that the decoder-buffer model
 * runs on. Multiplex pulls each stream to its end, and MultiplexAvailable turns queued data into
 * packs as soon as the streams have enough. If the rates are not known at start-up, the data goes
 * to spools, Deferred is set, and Multiplex makes a second pass from the spools. In each turn,
 * buffer entries whose time has come are released, a stream is selected, its packet is written and
 * the payload is booked against its access units. Selection, release and underflow counting share
 * one time line derived from ClockBytes, so the order of these steps matters.
 */
#include "Library/mux/MultiplexScheduler.h"

#include <algorithm>
#include <cmath>

#include "Library/base/Exceptions.h"
#include "Library/mux/Packetizers.h"
#include "Library/mux/VideoPacketizer.h"

TMultiplexEngine_MultiplexorBase::TMultiplexEngine_MultiplexorBase(
    TMPEGSystemEncoder* systemEncoder, TLargeStream* output)
    : TMultiplexEngine(systemEncoder, output),
      Deferred(systemEncoder->Config().MultiplexAfterEncoding != 0) {}

// Each packetizer's destructor calls UnregisterPacketizer, so both lists must still exist while
// owned_ is emptied.
TMultiplexEngine_MultiplexorBase::~TMultiplexEngine_MultiplexorBase() {
    while (!owned_.empty()) owned_.pop_back();
}

void TMultiplexEngine_MultiplexorBase::RegisterPacketizer(TMPEGPacketizerStream* packetizer) {
    Packetizers.push_back(packetizer);
    SortedPacketizers.push_back(packetizer);
    // The order matters beyond display: SelectStream walks this list and keeps the earlier stream
    // when two are equally urgent. A stable sort leaves streams with equal identifiers in the
    // order they were added.
    std::stable_sort(SortedPacketizers.begin(), SortedPacketizers.end(),
                     [](const TMPEGPacketizerStream* a, const TMPEGPacketizerStream* b) {
                         const bool videoA = a->StreamId >= 0xE0 && a->StreamId <= 0xEF;
                         const bool videoB = b->StreamId >= 0xE0 && b->StreamId <= 0xEF;
                         if (videoA != videoB) return videoA;
                         if (a->StreamId != b->StreamId) return a->StreamId < b->StreamId;
                         return a->SubstreamId < b->SubstreamId;
                     });
}

void TMultiplexEngine_MultiplexorBase::UnregisterPacketizer(TMPEGPacketizerStream* packetizer) {
    std::erase(Packetizers, packetizer);
    std::erase(SortedPacketizers, packetizer);
}

TMPEGSystemEncoder_ElementaryStream* TMultiplexEngine_MultiplexorBase::AddStream(
    TMPEGSystemEncoder_StreamInfo& info, TLargeRandomStream* source) {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    const uint8_t kind = CheckStreamInfo(info);
    // The packetizer enters the two lists through RegisterPacketizer; owned_ only holds its
    // lifetime.
    owned_.push_back(CreatePacketizer(kind, this, Deferred, source, info));
    return owned_.back().get();
}

void TMultiplexEngine_MultiplexorBase::Multiplex() {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    Running = true;
    MultiplexAvailable();
    // Iterates over a copy, so a change to Packetizers during ReadToEnd cannot invalidate the
    // loop.
    for (TMPEGPacketizerStream* p : std::vector<TMPEGPacketizerStream*>(Packetizers)) {
        p->ReadToEnd();
        // StartUp, reached through ReadToEnd, may have set Deferred. Reading further streams is
        // then pointless, because all of them start over from their spools.
        if (Deferred) break;
    }
    if (Deferred) {
        for (TMPEGPacketizerStream* p : Packetizers) p->SpoolAll();
        for (TMPEGPacketizerStream* p : Packetizers) p->ReopenFromSpool();
        // Must be cleared before the second ReadToEnd pass, since MultiplexAvailable returns at
        // once while it is set. NeedsStart makes StartUp run again, now with any rates that the
        // prescan in ReopenFromSpool found.
        Deferred = false;
        NeedsStart = true;
        for (TMPEGPacketizerStream* p : std::vector<TMPEGPacketizerStream*>(Packetizers))
            p->ReadToEnd();
    }
    FinishMultiplex();
}

TMultiplexEngine_MPEGSystemBase::TMultiplexEngine_MPEGSystemBase(TMPEGSystemEncoder* systemEncoder,
                                                                 TLargeStream* output)
    : TMultiplexEngine_MultiplexorBase(systemEncoder, output) {}

int64_t TMultiplexEngine_MPEGSystemBase::GetOutputSize() {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    return BytesWritten;
}

int32_t TMultiplexEngine_MPEGSystemBase::GetUnderflowCount() {
    std::lock_guard<std::recursive_mutex> guard(Mutex());
    return UnderflowCount;
}

// Time follows from bytes at the mux rate, rounded down. With MuxRateBytes 1000000, ClockBytes
// 20480 and ScrBias 9 the result is 20489 * 90000 / 1000000 = 1844. MuxRateBytes must not be zero,
// which StartUp checks before anything is scheduled.
int64_t TMultiplexEngine_MPEGSystemBase::CurrentScr() const {
    return (ClockBytes + ScrBias) * 90000 / MuxRateBytes;
}

int64_t TMultiplexEngine_MPEGSystemBase::CurrentScr27() const {
    return (ClockBytes + ScrBias) * 27000000 / MuxRateBytes;
}

int32_t TMultiplexEngine_MPEGSystemBase::PrivateHeaderBytes(TMPEGPacketizerStream& stream) {
    return stream.StreamId == kPrivateStream1 ? 1 + stream.GetSubstreamHeaderSize() : 0;
}

void TMultiplexEngine_MPEGSystemBase::GetProgressPosition(int64_t& position, int64_t& total) {
    position = total = 0;
    for (TMPEGPacketizerStream* p : Packetizers) {
        if (!p->HasSource()) continue;
        int64_t pos = 0, size = 0;
        p->GetPositionAndSize(pos, size);
        position += pos;
        total += size;
    }
}

void TMultiplexEngine_MPEGSystemBase::SetupPayloadSizes(TMPEGPacketizerStream& stream) {
    // The first capacity allows for the stream's own time stamps and is used to estimate rates and
    // packet counts. The second is for mode 0, a packet without time stamps, and is what
    // SelectStream requires as free buffer space.
    stream.PayloadCapacity = GetPayloadCapacity(stream, stream.TimestampMode);
    stream.MaxPayloadCapacity = GetPayloadCapacity(stream, 0);
}

int32_t TMultiplexEngine_MPEGSystemBase::ClampPayload(TMPEGPacketizerStream& stream,
                                                      int32_t count) {
    const int32_t n = std::min(count, stream.QueuedBytes());
    const int32_t aligned = stream.AlignPayload(n);
    // When alignment leaves nothing but bytes are queued, they go out unaligned; a payload of 0
    // would leave the stream stuck.
    return aligned == 0 && n > 0 ? n : aligned;
}

void TMultiplexEngine_MPEGSystemBase::SetupBaseRates() {
    IsVBR = ForceVBR;
    for (TMPEGPacketizerStream* p : Packetizers) IsVBR = IsVBR || p->IsVBR;
    double m = 0;
    bool unknown = false;
    for (TMPEGPacketizerStream* p : Packetizers) {
        // One stream without a known rate leaves the mux rate at the zero set by StartUp, which
        // then falls back to spooling.
        if (p->MaxBitRate <= 0) unknown = true;
        if (p->PayloadCapacity <= 0) continue;
        // Scales the stream rate up by the pack overhead. With 2048-byte packs, a payload of 2000
        // and 1000000 bits per second this adds 1024000, which alone gives 1024000 / 8 / 50 = 2560
        // units or 128000 bytes per second.
        m += std::round(static_cast<double>(PackSize) / p->PayloadCapacity * p->MaxBitRate);
    }
    if (!unknown && m > 0) {
        // The pack header holds 22 bits of rate; tiny streams of huge rates would pass them.
        constexpr double kMaxMuxRateUnits = 0x3FFFFF;
        MuxRateUnits = static_cast<int32_t>(std::clamp(std::ceil(m / 8 / 50), 1.0, kMaxMuxRateUnits));
        MuxRateBytes = MuxRateUnits * 50;
    }
    for (TMPEGPacketizerStream* p : Packetizers) {
        if (p->Kind == stream_kind::kMPEGVideo) {
            const auto* video = static_cast<TMPEGPacketizerStream_MPEGVideo*>(p);
            // Adds 15 percent and rounds up to whole kilobytes, because StartUp expresses the
            // bound in units of 1024. For VbvBytes 100000, 115000 / 1024 rounds up to 113, giving
            // 115712.
            p->BufferBytes =
                static_cast<int32_t>(std::ceil(video->VbvBytes * 1.15 / 1024)) * 1024;
        } else {
            p->BufferBytes = 4096;
        }
    }
}

void TMultiplexEngine_MPEGSystemBase::SetupRates() { SetupBaseRates(); }

bool TMultiplexEngine_MPEGSystemBase::CanMultiplex() {
    bool allDrained = true;
    for (TMPEGPacketizerStream* p : Packetizers) {
        const TPacketizerChunk* first = p->FirstChunkQueued();
        // A stream is drained once it has ended and has no units left to send. When this holds for
        // all streams the multiplex loop stops.
        const bool drained = p->Ended && (!first || (first->Parsed && !p->Units));
        if (!drained) allDrained = false;
    }
    if (allDrained) return false;
    // One unfinished stream without a full packet holds up all the others, since the scheduler can
    // only compare deadlines it knows. An ended stream no longer blocks.
    for (TMPEGPacketizerStream* p : Packetizers)
        if (!p->Ended && !p->HasPacketData()) return false;
    return true;
}

bool TMultiplexEngine_MPEGSystemBase::StartUp() {
    // Must come before SetupRates, which divides by PayloadCapacity.
    for (TMPEGPacketizerStream* p : Packetizers) SetupPayloadSizes(*p);
    IsVBR = false;
    MuxRateUnits = MuxRateBytes = 0;
    SetupRates();
    if (MuxRateUnits == 0 || MuxRateBytes == 0) {
        for (TMPEGPacketizerStream* p : Packetizers) p->SpoolAll();
        // NeedsStart is already false here; Multiplex sees Deferred, reopens the spools and sets
        // NeedsStart again.
        Deferred = true;
        return false;
    }
    for (TMPEGPacketizerStream* p : Packetizers) {
        if (p->Kind == stream_kind::kMPEGAudio) {
            // Scale 0 counts the buffer in units of 128 bytes and scale 1 in units of 1024, so
            // 4096 bytes become 32 for audio and 4 for another non-video stream.
            p->BufferScale = 0;
            p->BufferSizeBound = p->BufferBytes / 128;
        } else {
            p->BufferScale = 1;
            p->BufferSizeBound = p->BufferBytes / 1024;
        }
    }
    // Runs before ClockBytes is read below, so whatever it adds to the clock is part of the start
    // delay.
    WriteFirstPacks();

    // Align the streams so that the first presentations coincide.
    int64_t lead = 0;
    std::vector<int64_t> leads(Packetizers.size(), -1);
    for (size_t i = 0; i < Packetizers.size(); ++i) {
        const TAccessUnit* first = Packetizers[i]->Units;
        if (!first) continue;
        int64_t presentation = first->PTS;
        const TAccessUnit* previous = first;
        // Units are queued in decoding order, so the first one need not be shown first. The walk
        // follows falling PTS values: for 3, 1, 2 it stops at 1.
        for (const TAccessUnit* u = first->Next; u && u->Closed && u->Timed && u->PTS < previous->PTS;
             u = u->Next) {
            presentation = u->PTS;
            previous = u;
        }
        leads[i] = presentation - first->DTS;
        lead = std::max(lead, leads[i]);
    }
    // Streams with a shorter lead are delayed by the difference. If both first DTS values are 0
    // and the leads are 3600 and 0, the offsets are 0 and 3600, and both first presentations fall
    // at 3600.
    for (size_t i = 0; i < Packetizers.size(); ++i)
        if (Packetizers[i]->Units) Packetizers[i]->TimeOffset = lead - leads[i];

    // Time to fill every buffer before the first removal.
    int64_t bytes = ClockBytes;
    for (TMPEGPacketizerStream* p : Packetizers)
        if (p->PayloadCapacity > 0) bytes += int64_t{p->BufferBytes / p->PayloadCapacity} * PackSize;
    const int64_t start = (bytes + ScrBias) * 90000 / MuxRateBytes;
    for (TMPEGPacketizerStream* p : Packetizers) p->TimeOffset += start;
    return true;
}

// Picks the stream with the least slack, the time between its unit's decoding time and the moment
// the rest of that unit would have arrived. Answers null when no stream has a unit it may send;
// the caller then lets time pass.
TMPEGPacketizerStream* TMultiplexEngine_MPEGSystemBase::SelectStream(int64_t /*scr*/) {
    TMPEGPacketizerStream* best = nullptr;
    int64_t bestSlack = 0;
    for (TMPEGPacketizerStream* s : SortedPacketizers) {
        const TAccessUnit* u = s->Units;
        if (!u) continue;
        const int32_t h = PrivateHeaderBytes(*s);
        const int64_t r = u->Size - u->Sent;
        // Rounds up to whole packets: 5000 bytes left at a capacity of 2000 need 3, so arrival
        // lies three packs ahead of the clock.
        const int64_t packets =
            s->PayloadCapacity > 0 ? std::max<int64_t>((s->PayloadCapacity - 1 + r) / s->PayloadCapacity, 1)
                                   : 1;
        const int64_t arrival = ((packets * PackSize + ClockBytes) + ScrBias) * 90000 / MuxRateBytes;
        const int64_t slack = u->DTS + s->TimeOffset - arrival;
        // A stream waits while its buffer cannot take a full packet, but one that is already late
        // goes ahead regardless.
        if (s->FreeBufferSpace() < s->MaxPayloadCapacity + h && slack >= 0) continue;
        if (!best) {
            best = s;
            bestSlack = slack;
            continue;
        }
        // Streams that have not sent anything go first, in list order and whatever their slack.
        if (PreferUnstarted) {
            if (!best->Started) continue;
            if (!s->Started) {
                best = s;
                bestSlack = slack;
                continue;
            }
        }
        if (slack < bestSlack) {
            best = s;
            bestSlack = slack;
        }
    }
    return best;
}

int32_t TMultiplexEngine_MPEGSystemBase::ChooseTimestamps(TMPEGPacketizerStream& s, int64_t& pts,
                                                          int64_t& dts) {
    pts = dts = 0;
    TAccessUnit* u = s.Units;
    if (!u) return 0;
    const bool video = s.Kind == stream_kind::kMPEGVideo;
    const int32_t capacity = GetPayloadCapacity(s, 0);
    TAccessUnit* record = nullptr;
    const int32_t p = video ? u->PictureOffset : 0;
    // A packet carries the stamps of the unit whose picture starts inside it; for non-video the
    // unit's own start counts. The current unit qualifies while that point is still unsent and
    // within reach.
    if (!u->TimestampsSent && u->Sent <= p && capacity > p - u->Sent) {
        record = u;
    } else if (u->Next && !u->Next->TimestampsSent) {
        const int32_t p2 = video ? u->Next->PictureOffset : 0;
        // With 500 bytes left in the current unit and a picture offset of 30, the next picture
        // starts 530 bytes in, so a capacity of 2000 reaches it.
        if (capacity > u->Size - u->Sent + p2) record = u->Next;
    }
    if (!record) return 0;
    record->TimestampsSent = true;
    pts = record->PTS + s.TimeOffset;
    dts = record->DTS + s.TimeOffset;
    return record->TimestampType;
}

void TMultiplexEngine_MPEGSystemBase::AccountPayload(TMPEGPacketizerStream& s, int32_t payload) {
    int32_t h = PrivateHeaderBytes(s);
    while (payload > 0) {
        TAccessUnit* u = s.Units;
        if (!u || u->Size - u->Sent <= 0) break;
        const int32_t b = std::min(u->Size - u->Sent, payload);
        // One packet may span several units, and each part leaves the buffer at its own unit's
        // decoding time. The private header occurs once per packet, so only the first part bears
        // it.
        s.AddBufferEntry(b + h, u->DTS + s.TimeOffset);
        h = 0;
        u->Sent += b;
        payload -= b;
        if (u->Sent >= u->Size) s.DropUnit();
    }
}

void TMultiplexEngine_MPEGSystemBase::MultiplexAvailable() {
    if (Deferred || !CanMultiplex()) return;
    if (NeedsStart) {
        NeedsStart = false;
        if (!StartUp()) return;
        systemEncoder_->Status = system_status::kMultiplexing;
        systemEncoder_->SetProgressQuery(
            [this](int64_t& position, int64_t& total) { GetProgressPosition(position, total); });
        systemEncoder_->DoProgress();
    }
    while (CanMultiplex()) {
        for (TMPEGPacketizerStream* p : Packetizers) {
            const TAccessUnit* u = p->Units;
            // Moves past closed units with nothing left to send, such as empty ones, at which
            // AccountPayload would stop.
            if (p->HoldsChunks() && u && u->Closed && u->Sent >= u->Size) p->DropUnit();
        }
        const int64_t scr = CurrentScr();
        for (TMPEGPacketizerStream* p : Packetizers) p->ReleaseBufferEntries(scr);
        TMPEGPacketizerStream* s = SelectStream(scr);
        // An override that answers true must itself have moved something on, or the same turn
        // would repeat.
        if (SkipTurn(s, scr)) continue;
        if (s) {
            int64_t pts = 0, dts = 0;
            const int32_t type = ChooseTimestamps(*s, pts, dts);
            // Counted before AccountPayload, which may drop the unit.
            if (s->Units && s->Units->DTS + s->TimeOffset < scr) ++UnderflowCount;
            s->Started = true;
            const int32_t payload = WritePacket(*s, type, pts, dts, scr);
            AccountPayload(*s, payload);
            s->Refill(false);
        } else if (IsVBR) {
            // At a variable rate idle time only advances the clock; otherwise the gap is filled
            // with a real padding pack.
            ClockBytes += PackSize;
            ++ClockPacks;
        } else {
            WritePaddingPack(0, PackSize, scr);
        }
        if (Running) {
            if (ProgressCounter % 100 == 0) systemEncoder_->DoProgress();
            ++ProgressCounter;
        }
    }
}

void TMultiplexEngine_MPEGSystemBase::FinishMultiplex() {
    if (BytesWritten > 0) WriteEndCode();
    // The query captures this engine, so it is removed once multiplexing is over.
    systemEncoder_->SetProgressQuery(nullptr);
    if (UnderflowCount > 0)
        systemEncoder_->DoLog(Utf8ToWide(Format("Multiplex buffer underflow!! packet: %d",
                                                {UnderflowCount})));
}

void TMultiplexEngine_MPEGSystemBase::EmitPack(int32_t length, int32_t clockExtra) {
    output_->WriteBuffer(PackBuffer, length);
    BytesWritten += length;
    ++PacksWritten;
    // BytesWritten and ClockBytes are kept apart because clockExtra and idle turns move time
    // without output.
    ClockBytes += length + clockExtra;
    ++ClockPacks;
}
