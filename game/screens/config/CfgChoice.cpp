/*
 * Both functions serve two uses: id -1 shows what the settings already hold, and another id
 * applies a press. They keep no state and change only the caller's values and buttons.
 */
#include "game/screens/config/CfgChoice.h"

#include "engine/graphics2d/buttonset/IRat.h"

namespace kivo::game::zu_config {

void ApplyChoice(const std::vector<IRat*>& sets, const ChoicePair* table, int count, long id,
                 uint32_t& value) {
    if (id == -1 && count >= 1)
        for (int i = 0; i < count; ++i)
            if (table[i].value == value) {
                id = table[i].button;
                break;
            }
    for (IRat* set : sets)
        for (int i = 0; i < count; ++i) set->LockButton(table[i].button, table[i].button == id);
    for (int i = 0; i < count; ++i)
        if (table[i].button == id) value = table[i].value;
}

void ApplyVolumeRow(const std::vector<IRat*>& sets, const ChoicePair (&table)[6], long id,
                    uint32_t& mute, uint32_t& volume) {
    const long off = table[0].button;
    if (id == -1) {
        if (mute != 0) {
            // Read back as a press of the off switch on an unmuted row: muted again below.
            mute = 0;
            id = off;
        } else {
            // With no matching level the last one is selected, and the final loop also stores its
            // value in volume.
            id = table[5].button;
            for (int i = 1; i < 6; ++i)
                if (table[i].value == volume) {
                    id = table[i].button;
                    break;
                }
        }
    }
    // mute still holds the state before the toggle here. From 0, the off switch is locked, the
    // levels are disabled and the current one loses its selection; from 1, all of that is
    // reversed. volume is left alone, so unmuting restores the old level.
    if (id == off) {
        for (IRat* set : sets) {
            set->LockButton(off, mute == 0);
            for (int i = 1; i < 6; ++i) {
                set->EnableButton(table[i].button, mute != 0);
                if (table[i].value == volume) set->LockButton(table[i].button, mute != 0);
            }
        }
        mute = mute == 0 ? 1 : 0;
        return;
    }
    for (IRat* set : sets)
        for (int i = 1; i < 6; ++i) set->LockButton(table[i].button, table[i].button == id);
    for (int i = 1; i < 6; ++i)
        if (table[i].button == id) volume = table[i].value;
}

}  // namespace kivo::game::zu_config
