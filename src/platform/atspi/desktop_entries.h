// Desktop entries (the freedesktop.org files that describe installed applications) in the XDG
// application folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drivane::platform::atspi {

struct DesktopEntry {
  std::string id;             // the file name without ".desktop"
  std::string path;           // the file
  std::string type;           // "Application", "Link", ...
  std::string name;           // Name
  std::string localizedName;  // Name in the user's language (Name when there is none)
  std::string exec;
  std::string startupWMClass;
  bool hidden = false;           // Hidden=true: the entry is deleted
  bool noDisplay = false;        // NoDisplay=true: the application exists but is not shown in menus
  bool dbusActivatable = false;  // DBusActivatable=true: started through D-Bus, by its id

  // An application that can be started (Type=Application, not deleted).
  bool usable() const { return type == "Application" && !hidden; }
};

namespace DesktopEntries {

// The XDG application folders in search order: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share)
// followed by /applications.
std::vector<std::string> folders();
// One entry file; none when it cannot be read or has no [Desktop Entry] group.
std::optional<DesktopEntry> read(const std::string& path);
// The first entry with this id in folder order, whatever it says (a deleted one included: it
// hides the entries of later folders).
std::optional<DesktopEntry> find(const std::string& id);
// Whether this entry is the one its id stands for: no entry of an earlier folder has its id.
bool inEffect(const DesktopEntry& entry);
// Every entry of every folder, the first of each id in folder order.
std::vector<DesktopEntry> all();
// The program an Exec line runs, resolved on PATH ("" when there is none).
std::string program(const std::string& exec);

}  // namespace DesktopEntries
}  // namespace drivane::platform::atspi
