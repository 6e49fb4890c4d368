// The static input entry points of CGMan: each holds the managers' shared lock (when a manager
// exists to own it) and hands the event to the input router.
#include "engine/graphics2d/input/CGInputMan.h"
#include "engine/graphics2d/manager/CGMan.h"

namespace {

template <typename Body>
void Routed(CRITICAL_SECTION* section, LONG ref, Body&& body) {
    const bool lock = ref > 0;
    if (lock) EnterCriticalSection(section);
    if (CGInputMan* router = CGInputMan::Get()) body(router);
    if (lock) LeaveCriticalSection(section);
}

}  // namespace

void CGMan::OnLButtonDown(UINT keys, POINT point) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnLButtonDown(keys, point); });
}

void CGMan::OnLButtonUp(UINT keys, POINT point) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnLButtonUp(keys, point); });
}

void CGMan::OnLButtonDblClk(UINT keys, POINT point) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnLButtonDblClk(keys, point); });
}

void CGMan::OnMouseMove(UINT keys, POINT point) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnMouseMove(keys, point); });
}

void CGMan::OnRButtonDown(UINT keys, POINT point) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnRButtonDown(keys, point); });
}

void CGMan::OnKeyDown(int key, long flags) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnKeyDown(key, flags); });
}

void CGMan::OnKeyUp(int key, long) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnKeyUp(key); });
}

void CGMan::OnUpdateFrame(float seconds) {
    Routed(&ms_cs, ms_ref, [&](CGInputMan* r) { r->OnUpdateFrame(seconds); });
}
