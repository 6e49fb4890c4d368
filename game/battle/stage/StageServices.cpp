/*
 * Holds the services in one function-local static, constructed on first use.
 */
#include "game/battle/stage/StageServices.h"

#include <utility>

namespace kivo::game {

StageServices& GetStageServices() {
    static StageServices services;
    return services;
}

}  // namespace kivo::game
