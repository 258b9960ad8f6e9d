/*
 * Turns entries of the simulator's JSON event log into short text lines or a filtered list.
 * `posted` takes the entries of kind "event" and gives each to `describePosted`, which picks the
 * layout by type code: 10 and 11 as keys, 22 as a wheel, the rest as a pointer event. `changes`
 * returns the raw entries in log order instead.
 */
#include "support/posted_events.h"

#include <cmath>
#include <cstdio>

#include "platform/ax_names.h"

namespace drivane::testing {
namespace {

// Whole numbers print without decimals, 60.0 as "60", while 60.5 stays "60.5". A missing or
// non-numeric field becomes "?", so a malformed event shows up in the compared text.
std::string integer(const json::Value* v) {
  if (v == nullptr || !v->isNumber()) return "?";
  double d = v->asDouble();
  if (d == std::trunc(d)) return std::to_string(static_cast<long long>(d));
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}

std::string location(const json::Value& event) {
  const json::Value* at = event.find("location");
  if (at == nullptr || !at->isArray() || at->asArray().size() != 2) return "?";
  return integer(&at->asArray()[0]) + "," + integer(&at->asArray()[1]);
}

}  // namespace

std::string describePosted(const json::Value& event) {
  std::string out;
  const json::Value* to = event.find("to");
  if (to != nullptr && to->isString() && to->asString() == "session") {
    out = "session";
  } else {
    out = "pid " + integer(event.find("pid"));
  }
  const json::Value* type = event.find("typeCode");
  out += " " + integer(type);
  // A missing type code becomes -1 and so takes the pointer layout at the end.
  const long long code =
      type != nullptr && type->isNumber() ? static_cast<long long>(type->asDouble()) : -1;
  if (code == 10 || code == 11) {
    char flags[32];
    const json::Value* f = event.find("flags");
    std::snprintf(
        flags, sizeof flags, "%#llx",
        f != nullptr && f->isNumber() ? static_cast<unsigned long long>(f->asDouble()) : 0ULL);
    // The "#" in the format adds 0x only to non-zero values: 1048576 prints as 0x100000 but zero
    // as a bare 0, which is replaced here.
    out += " key " + integer(event.find("keyCode")) + " flags " +
           (std::string(flags) == "0" ? "0x0" : flags);
    const json::Value* units = event.find("unicode");
    if (units != nullptr && units->isArray() && !units->asArray().empty()) {
      out += " unit";
      for (const json::Value& unit : units->asArray()) out += " " + integer(&unit);
    }
  } else if (code == 22) {
    out += " wheels " + integer(event.find("wheel1")) + "," + integer(event.find("wheel2")) + "," +
           integer(event.find("wheel3")) + " units " + integer(event.find("scrollUnits")) + " at " +
           location(event);
  } else {
    out += " button " + integer(event.find("button")) + " state " +
           integer(event.find("clickState")) + " at " + location(event);
  }
  return out;
}

std::vector<std::string> posted(platform::sim::SimPlatform& sim) {
  std::vector<std::string> lines;
  for (const json::Value& event : sim.events("event")) lines.push_back(describePosted(event));
  return lines;
}

std::vector<json::Value> changes(platform::sim::SimPlatform& sim) {
  std::vector<json::Value> out;
  for (const json::Value& entry : sim.events()) {
    const json::Value* kind = entry.find("kind");
    if (kind == nullptr || !kind->isString()) continue;
    const std::string& k = kind->asString();
    if (k == "set") {
      const json::Value* attribute = entry.find("attribute");
      // A "set" entry whose attribute is missing or not a string does not match and is kept.
      if (attribute != nullptr && attribute->isString() &&
          attribute->asString() == platform::kAXManualAccessibilityAttribute) {
        continue;
      }
    } else if (k != "event" && k != "action") {
      continue;
    }
    out.push_back(entry);
  }
  return out;
}

}  // namespace drivane::testing
