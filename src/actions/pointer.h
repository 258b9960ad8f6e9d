// Getting the pointer ready for a synthesised click, which moves and presses the user's real
// mouse pointer: refuse while the user is busy, bring the application and window forward, let
// the window server settle, and refuse when another application's window would take the click.
#pragma once

#include <cstdint>
#include <set>

#include "actions/target.h"

namespace drivane::Pointer {

// The pause that lets the window server finish raising the window before the point is tested.
inline constexpr double kSettleSeconds = 0.15;

// Throws "user_active" (nothing changed), "cancelled" (after the application was brought
// forward) or "covered" when the topmost window at the target's point, skipping those of the
// `ignoring` processes, is not the target's or there is none. Posts no event.
void prepare(const Target& target, const std::set<std::int32_t>& ignoring);

}  // namespace drivane::Pointer
