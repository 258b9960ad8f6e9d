#include "platform/atspi/desktop_entries.h"

#include <dirent.h>
#include <glib.h>

#include <cstdlib>
#include <set>

namespace drivane::platform::atspi::DesktopEntries {
namespace {

constexpr const char* kGroup = "Desktop Entry";
constexpr const char* kSuffix = ".desktop";

std::string string(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
  std::string result = value != nullptr ? value : "";
  g_free(value);
  return result;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> folders() {
  std::vector<std::string> result;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && *dataHome != '\0') {
    result.push_back(std::string(dataHome) + "/applications");
  } else {
    result.push_back(std::string(g_get_home_dir()) + "/.local/share/applications");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs =
      dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty()) result.push_back(dir + "/applications");
    start = end + 1;
  }
  return result;
}

std::optional<DesktopEntry> read(const std::string& path) {
  if (!endsWith(path, kSuffix)) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr) ||
      !g_key_file_has_group(file, kGroup)) {
    g_key_file_free(file);
    return std::nullopt;
  }
  DesktopEntry entry;
  entry.path = path;
  std::string base = path.substr(path.find_last_of('/') + 1);
  entry.id = base.substr(0, base.size() - std::char_traits<char>::length(kSuffix));
  entry.type = string(file, "Type");
  entry.name = string(file, "Name");
  gchar* localized = g_key_file_get_locale_string(file, kGroup, "Name", nullptr, nullptr);
  entry.localizedName = localized != nullptr ? localized : entry.name;
  g_free(localized);
  entry.exec = string(file, "Exec");
  entry.startupWMClass = string(file, "StartupWMClass");
  entry.hidden = g_key_file_get_boolean(file, kGroup, "Hidden", nullptr) != FALSE;
  entry.noDisplay = g_key_file_get_boolean(file, kGroup, "NoDisplay", nullptr) != FALSE;
  entry.dbusActivatable = g_key_file_get_boolean(file, kGroup, "DBusActivatable", nullptr) != FALSE;
  g_key_file_free(file);
  return entry;
}

std::optional<DesktopEntry> find(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& folder : folders()) {
    if (auto entry = read(folder + "/" + id + kSuffix)) return entry;
  }
  return std::nullopt;
}

bool inEffect(const DesktopEntry& entry) {
  std::optional<DesktopEntry> first = find(entry.id);
  return first && first->path == entry.path;
}

std::vector<DesktopEntry> all() {
  std::vector<DesktopEntry> result;
  std::set<std::string> seen;
  for (const std::string& folder : folders()) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (dirent* child = readdir(dir)) {
      std::string name = child->d_name;
      if (!endsWith(name, kSuffix)) continue;
      auto entry = read(folder + "/" + name);
      if (entry && seen.insert(entry->id).second) result.push_back(std::move(*entry));
    }
    closedir(dir);
  }
  return result;
}

std::string program(const std::string& exec) {
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr) || argc == 0) {
    g_strfreev(argv);
    return {};
  }
  gchar* found = g_find_program_in_path(argv[0]);
  std::string result = found != nullptr ? found : "";
  g_free(found);
  g_strfreev(argv);
  if (!result.empty()) {
    char* real = realpath(result.c_str(), nullptr);
    if (real != nullptr) {
      result = real;
      free(real);
    }
  }
  return result;
}

}  // namespace drivane::platform::atspi::DesktopEntries
