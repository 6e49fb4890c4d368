#include <algorithm>
#include <mutex>
#include <vector>

#include "Library/base/CPUFeatures.h"

namespace {

class ExitProcList {
public:
    ~ExitProcList() { RunAll(); }

    void Add(TExitProc proc) {
        std::lock_guard guard(lock_);
        procs_.push_back(proc);
    }

    bool Remove(TExitProc proc) {
        std::lock_guard guard(lock_);
        const auto it = std::find(procs_.begin(), procs_.end(), proc);
        if (it == procs_.end()) return false;
        procs_.erase(it);
        return true;
    }

    // Newest first; a procedure may add or remove others while it runs, so the lock is not held
    // during the call.
    void RunAll() {
        for (;;) {
            TExitProc proc;
            {
                std::lock_guard guard(lock_);
                if (procs_.empty()) return;
                proc = procs_.back();
                procs_.pop_back();
            }
            proc();
        }
    }

private:
    std::recursive_mutex lock_;
    std::vector<TExitProc> procs_;
};

ExitProcList& List() {
    // Constructed on first use, destroyed (running what is left) at program end.
    static ExitProcList list;
    return list;
}

}  // namespace

void AddExitProc(TExitProc proc) { List().Add(proc); }

void RunExitProc(TExitProc proc) {
    List().Remove(proc);
    proc();
}

void RunExitProcs() { List().RunAll(); }
