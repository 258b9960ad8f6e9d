// What acting on elements of the simulated desktop does, whichever way it arrives: pressing
// (an accessibility action or a pointer click), stepping a slider, putting text into a text
// element (setting its selected text or typing), and a pointer click on whatever lies at a
// point. Every function expects the desktop's lock to be held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/desktop.h"

namespace drivane::platform::sim {

// Roles whose value is edited by typing.
bool isTextRole(const std::string& role);

// The element's value, if it has one.
std::optional<Value> currentValue(const Node& node);

// Toggles check boxes and disclosure triangles, selects a radio button among its siblings,
// then applies the element's "onPress" scene change, if any. Returns whether the scene was
// rebuilt (after which the node may be gone and no model reference may be used).
bool press(Desktop& desktop, Node& node);
// Moves a slider's value a tenth of its range up (+1) or down (-1).
void step(Desktop& desktop, Node& node, double direction);

// Replaces the element's selection ("AXSelectedTextRange", in UTF-16 units) with `text`, or
// appends it when the element has no selection; the selection becomes the caret after it.
void insertText(Desktop& desktop, Node& node, std::u16string_view text);
// Deletes the selection, else the character before the caret.
void deleteBackward(Desktop& desktop, Node& node);

// A single click of the left button at `point` (global points): the frontmost window there
// comes forward with its application; a text element under the point takes the focus, an
// enabled element that offers "AXPress" is pressed. Logged as a "click" entry.
void clickAt(Desktop& desktop, Point point);

}  // namespace drivane::platform::sim
