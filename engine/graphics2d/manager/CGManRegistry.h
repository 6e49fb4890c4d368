// The process-wide registry of managers that orders them for input: each manager has a stamp,
// set at construction and renewed by every frame it draws; the most recently drawn manager is
// asked first. Used under the managers' lock by the thread that drives them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/graphics2d/PlaniscaApi.h"

class CGMan;

class PLANISCA_API CGManRegistry {
  public:
    static void Add(const CGMan* manager);
    static void Remove(const CGMan* manager);
    static void Renew(const CGMan* manager);
    // 0 for a manager that is not registered.
    static uint32_t Stamp(const CGMan* manager);
    // Managers in input order: descending stamp, ties by higher address first.
    static std::vector<const CGMan*> InputOrder();
};
