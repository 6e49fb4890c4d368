/*
 * Keeps the registered faults and decides which one, if any, applies to a call. A ScopedFault adds
 * an entry under gFaultMutex and holds only its id; CheckFault walks the entries in order of age,
 * uses up one count of the first match and returns its decision; the destructor removes the entry.
 * gActiveFaults follows the number of entries, so CheckFault can skip the lock when there are
 * none.
 */
#include "platform/win32/FaultInjection.h"

#include <atomic>
#include <list>
#include <mutex>

namespace {

struct Fault {
    uint64_t id;
    FaultKind kind;
    win32_detail::FaultDecision decision;
    int remaining;  // < 0: unlimited
    std::string nameFilter;
    int hits = 0;
};

std::mutex gFaultMutex;
std::list<Fault> gFaults;  // oldest first
std::atomic<int> gActiveFaults{0};
// Starts at 1 because id 0 marks a ScopedFault that holds no entry.
uint64_t gNextId = 1;

uint64_t AddFault(FaultKind kind, win32_detail::FaultDecision decision, int count,
                  std::string nameFilter) {
    std::lock_guard lock(gFaultMutex);
    const uint64_t id = gNextId++;
    gFaults.push_back({id, kind, decision, count, std::move(nameFilter)});
    gActiveFaults.fetch_add(1, std::memory_order_release);
    return id;
}

}  // namespace

ScopedFault::ScopedFault(FaultKind kind, DWORD error, int count, std::string nameFilter) {
    win32_detail::FaultDecision decision;
    decision.action = win32_detail::FaultDecision::Fail;
    decision.error = error;
    id_ = AddFault(kind, decision, count, std::move(nameFilter));
}

ScopedFault ScopedFault::ShortTransfer(FaultKind kind, DWORD maxBytes, int count,
                                       std::string nameFilter) {
    ScopedFault fault;
    win32_detail::FaultDecision decision;
    decision.action = win32_detail::FaultDecision::Short;
    decision.maxBytes = maxBytes;
    fault.id_ = AddFault(kind, decision, count, std::move(nameFilter));
    return fault;
}

// Clearing the other id keeps its destructor from removing the entry that now belongs here.
ScopedFault::ScopedFault(ScopedFault&& other) noexcept : id_(other.id_) { other.id_ = 0; }

ScopedFault::~ScopedFault() {
    if (id_ == 0) return;
    std::lock_guard lock(gFaultMutex);
    gFaults.remove_if([this](const Fault& f) { return f.id == id_; });
    gActiveFaults.fetch_sub(1, std::memory_order_release);
}

int ScopedFault::Hits() const {
    std::lock_guard lock(gFaultMutex);
    for (const Fault& f : gFaults)
        if (f.id == id_) return f.hits;
    return 0;
}

namespace win32_detail {

FaultDecision CheckFault(FaultKind kind, const std::string& name) {
    if (gActiveFaults.load(std::memory_order_acquire) == 0) return {};
    std::lock_guard lock(gFaultMutex);
    for (Fault& f : gFaults) {
        // A used-up entry stays listed so that Hits can still read it, but it lets later faults
        // match.
        if (f.kind != kind || f.remaining == 0) continue;
        if (!f.nameFilter.empty() && name.find(f.nameFilter) == std::string::npos) continue;
        // Negative counts are left as they are and never run out.
        if (f.remaining > 0) --f.remaining;
        ++f.hits;
        return f.decision;
    }
    return {};
}

}  // namespace win32_detail
