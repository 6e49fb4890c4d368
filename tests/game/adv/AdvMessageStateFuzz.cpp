// Saved message text, message window and choice records through LoadElement, as a restored scene
// reads them, with no scene installed but the demo's ADV table (the other element classes linked
// with them, the animated picture among them, read their records too): whatever the bytes, a record is read whole or the restore
// ends, and nothing is sized beyond the bytes that are there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/adv/AdvChoice.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvMessageText.h"
#include "game/adv/AdvMsgWindow.h"
#include "tests/game/adv/AdvFuzzHost.h"

namespace {

// The classes register themselves from their own files; these calls keep those files linked.
const bool kLinked = !kivo::game::IsBlankMessageLine("x") && !kivo::game::Adv_Select::IsOpen() &&
                     kivo::game::Adv_Window::GetFocusedButton() == -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    static const bool hosted = fuzzing::BindDemoTableHost().Opened();
    if (!kLinked || !hosted || !FindAdvElement(Adv_Text::kTypeId) || !FindAdvElement(Adv_Window::kTypeId) ||
        !FindAdvElement(Adv_Select::kTypeId))
        std::abort();
    AdvElementList list;
    StreamReader r(data, data + size);
    // Each element read takes at least its four id bytes, so this ends.
    while (LoadElement(nullptr, list, r)) {
    }
    return 0;
}
