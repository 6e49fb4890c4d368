/*
 * Wraps a kernel event whose handle lives as long as the object, and turns the results of waiting
 * on it into the library's own codes.
 */
#include "platform/vcl/SyncObjs.h"

TEvent::TEvent(bool manualReset, bool initialState)
    : handle_(CreateEventW(nullptr, manualReset, initialState, nullptr)) {
    if (!handle_) RaiseLastOSError(GetLastError());
}

TEvent::~TEvent() { CloseHandle(handle_); }

void TEvent::SetEvent() { ::SetEvent(handle_); }

void TEvent::ResetEvent() { ::ResetEvent(handle_); }

TWaitResult TEvent::WaitFor(DWORD timeoutMs) {
    switch (WaitForSingleObject(handle_, timeoutMs)) {
        case WAIT_OBJECT_0:
            return wrSignaled;
        case WAIT_TIMEOUT:
            return wrTimeout;
        // WAIT_FAILED lands here.
        default:
            return wrError;
    }
}
