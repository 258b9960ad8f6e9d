// Typed readers over one element's accessibility attributes.
//
// A reader never fails: a failed read, no value, or a value of another type than the reader
// expects gives the empty result (absent, an empty list, "" or false). Callers decide what
// absence means; none of them can tell a missing value from a failed read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/geometry.h"

namespace drivane::AX {

// An element value; absent for anything else.
std::optional<platform::Element> element(const platform::Element& element,
                                         const std::string& attribute);
// An array's members in order. Members that are not elements are left out: the platform would
// refuse them as elements anyway, so skipping them keeps empty handles away from backends.
std::vector<platform::Element> elements(const platform::Element& element,
                                        const std::string& attribute);
// A string exactly as it came, or a number's stringValue (booleans give "1"/"0"); else "".
std::string string(const platform::Element& element, const std::string& attribute);
// Any number's truth, booleans and plain numbers alike; absent for anything else. (Named
// `boolean` because `bool` is taken by the language.)
std::optional<bool> boolean(const platform::Element& element, const std::string& attribute);
// A wrapped point (never a size or another geometry value).
std::optional<platform::Point> point(const platform::Element& element,
                                     const std::string& attribute);
// A wrapped size (never a point or another geometry value).
std::optional<platform::Size> size(const platform::Element& element, const std::string& attribute);
// The action names when every member of the answer is a string; else empty. The status of
// the read is not looked at.
std::vector<std::string> actions(const platform::Element& element);
// True only when the query succeeds and says the attribute can be written.
bool settable(const platform::Element& element, const std::string& attribute);

}  // namespace drivane::AX
