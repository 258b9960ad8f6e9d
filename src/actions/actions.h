// The four operations that change something in another application: "click", "type", "key"
// and "scroll". Each resolves its target first, prefers a direct accessibility request where
// one fits, and falls back to synthesised input; only a synthesised click goes through the
// pointer preparation. Each replies {"method": "pointer"} for a synthesised click and
// {"method": "ax"} for everything else.
#pragma once

#include "common/args.h"
#include "common/json.h"

namespace drivane::Actions {

// "button" ("left", "right", "middle"), "count", "ignorePids"; needs a "ref" or a point.
// A single left click presses ("AXPress") and a right click opens the menu ("AXShowMenu")
// through accessibility when the element offers it.
json::Object click(const Args& args);
// "text", 1 to 2000 characters: set as the selected text of the element (or of the focused
// element) when it can be, else typed as keystrokes. Never into a password field.
json::Object type(const Args& args);
// "key" and "modifiers": one keystroke to the application. Shortcuts that leave the
// application are refused before anything else.
json::Object key(const Args& args);
// "dx", "dy" in lines, each clamped to -50 to 50: one wheel event, or with no amounts on a
// reference, the element scrolled into view.
json::Object scroll(const Args& args);

}  // namespace drivane::Actions
