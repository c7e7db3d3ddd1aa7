/*
 * Works out where the program's shipped files and the user's files live, and hands them out as an
 * AppPaths value whose five folders are fixed when it is built. Current picks the layout in order:
 * VOSTRA_HOME, then an installed bin/share tree, then a writable executable folder as portable,
 * else the executable folder as read-only shipped data. For an installed copy it runs
 * PrepareUserFolders once per config folder per process, which makes the private folders and
 * merges the shipped cnfg.ini, and services.ini when the user has one, through
 * MergeShippedProfile. The accessors join names onto those folders; ServicesFile and
 * WritableServicesFile also look at the disk.
 */
#include "AppPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ProfileFile.h"
#include "ProgramFolder.h"

namespace vostra {
namespace fs = std::filesystem;

namespace {

constexpr char kFolderName[] = "vostra";

// An installed tree: the executable in <prefix>/bin, the shipped data in <prefix>/share/vostra.
bool InInstalledTree(const fs::path& executableFolder) {
  std::error_code ec;
  // Both tests must pass: a folder named bin is not enough without a share/vostra folder beside
  // it, and an error while checking counts as false.
  return executableFolder.filename() == "bin" &&
         fs::is_directory(executableFolder.parent_path() / "share" / kFolderName, ec);
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status, so a dangling symbolic link counts as present.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The user's folders hold credentials: a folder made here is the user's alone.
bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  // Parents get the default mode with errors ignored; only the last folder gets 0700. EEXIST is
  // accepted because another process may make it meanwhile, and the final check turns away a plain
  // file of that name.
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return fs::is_directory(folder, ec);
}

// Each copy of this module (the program's and every plug-in's) prepares a user's folders once
// per process.
void PrepareOnce(const AppPaths& paths) {
  static std::mutex mutex;
  static std::vector<fs::path> prepared;
  std::lock_guard lock(mutex);
  const fs::path config = paths.ConfigFolder();
  // Keyed by the config folder, so a changed XDG_CONFIG_HOME within the process prepares the new
  // folders; the path is recorded before preparing, so a failed preparation is not tried again.
  if (std::find(prepared.begin(), prepared.end(), config) != prepared.end()) return;
  prepared.push_back(config);
  paths.PrepareUserFolders();
}

}  // namespace

fs::path XdgBaseFolder(const char* variable, std::string_view fallback) {
  // Relative values are invalid and ignored, as the XDG base directory rules ask.
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and without a password entry the root folder is used;
  // XDG_DATA_HOME unset and HOME=/home/a give /home/a/.local/share.
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/";
  }
  return fs::path(home) / fallback;
}

AppPaths AppPaths::Current() {
  // VOSTRA_HOME wins over everything and is taken as portable without checking that it is
  // writable.
  if (const char* home = std::getenv("VOSTRA_HOME"); home && *home) return Portable(home);
  const fs::path executable = ExecutableFolder();
  AppPaths paths;
  if (InInstalledTree(executable))
    paths = Installed(executable.parent_path() / "share" / kFolderName);
  else if (::access(executable.c_str(), W_OK) == 0)
    return Portable(executable);
  else
    paths = Installed(executable);
  PrepareOnce(paths);
  return paths;
}

AppPaths AppPaths::Portable(fs::path programFolder) {
  AppPaths paths;
  paths.layout_ = Layout::Portable;
  paths.shipped_ = std::move(programFolder);
  // Settings and data share files/, and the program folder itself serves as download and cache
  // folder.
  paths.config_ = paths.shipped_ / "files";
  paths.data_ = paths.shipped_ / "files";
  paths.state_ = paths.shipped_ / "logs";
  paths.cache_ = paths.shipped_;
  return paths;
}

AppPaths AppPaths::Installed(fs::path shippedFolder) {
  AppPaths paths;
  paths.layout_ = Layout::Installed;
  paths.shipped_ = std::move(shippedFolder);
  // Each folder reads its XDG variable at the moment Installed runs.
  paths.config_ = XdgBaseFolder("XDG_CONFIG_HOME", ".config") / kFolderName;
  paths.data_ = XdgBaseFolder("XDG_DATA_HOME", ".local/share") / kFolderName;
  paths.state_ = XdgBaseFolder("XDG_STATE_HOME", ".local/state") / kFolderName;
  paths.cache_ = XdgBaseFolder("XDG_CACHE_HOME", ".cache") / kFolderName;
  return paths;
}

fs::path AppPaths::PluginFolder() {
  const fs::path executable = ExecutableFolder();
  if (InInstalledTree(executable)) return executable.parent_path() / "lib" / kFolderName;
  return executable;
}

fs::path AppPaths::UiTextFile() const { return shipped_ / "UI.Dat"; }
fs::path AppPaths::PagesFolder() const { return shipped_ / "html"; }
fs::path AppPaths::PageTemplateFile() const { return shipped_ / "files" / "model.html"; }
fs::path AppPaths::ShippedSettingsFile() const { return shipped_ / "files" / "cnfg.ini"; }
fs::path AppPaths::ShippedServicesFile() const { return shipped_ / "files" / "services.ini"; }
fs::path AppPaths::ProgramDictionariesFolder() const { return shipped_ / "dicts"; }

fs::path AppPaths::ConfigFolder() const { return config_; }
fs::path AppPaths::SettingsFile() const { return config_ / "cnfg.ini"; }

fs::path AppPaths::ServicesFile() const {
  const fs::path user = config_ / "services.ini";
  // In the portable layout config_ is shipped_/files, so the user path and ShippedServicesFile are
  // the same file.
  return IsPortable() || Exists(user) ? user : ShippedServicesFile();
}

fs::path AppPaths::WritableServicesFile() const {
  const fs::path user = config_ / "services.ini";
  if (IsPortable() || Exists(user)) return user;
  // An empty path tells the caller nothing may be written; the copy goes through
  // MergeShippedProfile, which keeps the shipped bytes as they are.
  if (!MakePrivateFolder(config_) || !MergeShippedProfile(ShippedServicesFile(), user)) return {};
  return user;
}

fs::path AppPaths::KeysFile() const { return config_ / "keys.ini"; }

fs::path AppPaths::CredentialFile(std::string_view programName) const {
  const std::string name = std::string(programName) + ".Cfg";
  // Portable: beside UI.Dat rather than in files/; result pages below follow the same rule, so
  // index 0 gives result0.html in the program folder.
  return IsPortable() ? shipped_ / name : config_ / name;
}

fs::path AppPaths::DataFolder() const { return data_; }
fs::path AppPaths::DictHistoryFile() const { return data_ / "DictHis.dat"; }
fs::path AppPaths::ExamHistoryFile() const { return data_ / "ExamHis.dat"; }
fs::path AppPaths::TextHistoryFile() const { return data_ / "TSHis.dat"; }

fs::path AppPaths::ResultPageFile(int index) const {
  const std::string name = "result" + std::to_string(index) + ".html";
  return IsPortable() ? shipped_ / name : data_ / name;
}

fs::path AppPaths::WordBookFile() const { return data_ / "WordBook.db"; }
fs::path AppPaths::QueryHistoryFile() const { return data_ / "History.db"; }

fs::path AppPaths::UserDictionariesFolder() const {
  // Does not use data_: even a portable copy looks in the XDG data folder.
  return XdgBaseFolder("XDG_DATA_HOME", ".local/share") / kFolderName / "dicts";
}

fs::path AppPaths::LogFolder() const { return state_; }
fs::path AppPaths::DownloadFolder() const { return cache_; }

bool AppPaths::PrepareUserFolders() const {
  if (IsPortable()) return true;
  if (!MakePrivateFolder(config_) || !MakePrivateFolder(data_)) return false;
  bool ok = MergeShippedProfile(ShippedSettingsFile(), SettingsFile());
  // services.ini is the user's only once changed; a copy takes the addresses of new engines.
  const fs::path userServices = config_ / "services.ini";
  // The merge runs before && ok, so an earlier failure does not skip it.
  if (Exists(userServices)) ok = MergeShippedProfile(ShippedServicesFile(), userServices) && ok;
  return ok;
}

bool MergeShippedProfile(const fs::path& shipped, const fs::path& user) {
  ProfileFile from(shipped);
  if (!from.Load()) return false;
  ProfileFile to(user);
  if (!to.Load()) {
    if (!to.Missing()) return false;  // there but unreadable: never written over
    // A first copy keeps the shipped file as it is: comments, order and encoding.
    std::string bytes;
    return ReadSmallFile(shipped, kMaxProfileBytes, bytes, nullptr) &&
           ReplaceFileAtomically(user, bytes);
  }
  bool added = false;
  for (const auto& section : from.SectionNames()) {
    for (const auto& [key, value] : from.ReadSection(section)) {
      // Only keys missing by a case-insensitive match are added, each through WriteString, which
      // puts it at the end of its section or appends the section; nothing is written when every
      // key was present.
      if (to.HasKey(section, key)) continue;
      to.WriteString(section, key, value);
      added = true;
    }
  }
  return !added || to.Save();
}

}  // namespace vostra
