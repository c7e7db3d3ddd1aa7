// Every file the program and its plug-ins read or write, named in one place.
//
// Two layouts:
// - Portable: everything in the program folder, as the build's program folder has it: UI.Dat,
//   html/, files/ (cnfg.ini, services.ini, keys.ini, model.html, the history files, the word
//   book), VostraDesk.Cfg, result0.html and result1.html, dicts/, logs/. Chosen when VOSTRA_HOME
//   names a program folder, or when the executable's folder is a writable program folder.
// - Installed: the executables in bin/, the plug-ins in lib/vostra/, the shipped data in
//   share/vostra/ (laid out like a program folder, never written), and per user:
//     $XDG_CONFIG_HOME/vostra  cnfg.ini, services.ini (once the user changes it), keys.ini,
//                              VostraDesk.Cfg
//     $XDG_DATA_HOME/vostra    history files, result pages, word book, query history, dicts/
//     $XDG_STATE_HOME/vostra   logs
//     $XDG_CACHE_HOME/vostra   downloads of the update check
//   (defaults ~/.config, ~/.local/share, ~/.local/state, ~/.cache). A program folder that is
//   not writable and not in such a tree (a read-only copy of a portable folder) is installed
//   too, its shipped data being the folder itself.
//
// The first time a process asks for the current paths of an installed copy, the user's folders
// are made and the shipped cnfg.ini is copied there, or the keys a newer shipped file brings
// (new engine switches) are added to the user's copy; no value of the user's changes. The
// plug-ins read their switches while they load, so this cannot wait for the program's main().
#pragma once
#include <filesystem>
#include <string_view>

namespace vostra {

class AppPaths {
 public:
  enum class Layout { Portable, Installed };

  // The paths of this process, from VOSTRA_HOME, the executable's place and the XDG variables
  // as they are now; an installed copy's user folders are prepared on the first call.
  static AppPaths Current();
  // Everything in programFolder.
  static AppPaths Portable(std::filesystem::path programFolder);
  // Shipped data in shippedFolder; the user's folders from the XDG variables and HOME.
  static AppPaths Installed(std::filesystem::path shippedFolder);

  // Where the plug-in libraries of the running executable are: beside it, or in lib/vostra of
  // an installed tree.
  static std::filesystem::path PluginFolder();

  Layout GetLayout() const { return layout_; }
  bool IsPortable() const { return layout_ == Layout::Portable; }

  // --- Shipped with the program (read only once installed) ---
  // The folder that holds UI.Dat, html/ and files/: the program folder, or share/vostra.
  const std::filesystem::path& ShippedFolder() const { return shipped_; }
  std::filesystem::path UiTextFile() const;                 // UI.Dat
  std::filesystem::path PagesFolder() const;                // html/ (about.htm, login.bmp)
  std::filesystem::path PageTemplateFile() const;           // files/model.html
  std::filesystem::path ShippedSettingsFile() const;        // files/cnfg.ini: the defaults
  std::filesystem::path ShippedServicesFile() const;        // files/services.ini: the defaults
  std::filesystem::path ProgramDictionariesFolder() const;  // dicts/

  // --- The user's settings ---
  std::filesystem::path ConfigFolder() const;
  std::filesystem::path SettingsFile() const;  // cnfg.ini
  // services.ini to read: the user's copy once there is one, otherwise the shipped file.
  std::filesystem::path ServicesFile() const;
  // services.ini to write: the user's copy, made from the shipped file first when missing. Empty
  // when that copy cannot be made.
  std::filesystem::path WritableServicesFile() const;
  std::filesystem::path KeysFile() const;  // keys.ini, the user's keys of the services
  // The credential file of a program: its name + ".Cfg" (VostraDesk.Cfg).
  std::filesystem::path CredentialFile(std::string_view programName) const;

  // --- The user's data ---
  std::filesystem::path DataFolder() const;
  std::filesystem::path DictHistoryFile() const;          // DictHis.dat
  std::filesystem::path ExamHistoryFile() const;          // ExamHis.dat
  std::filesystem::path TextHistoryFile() const;          // TSHis.dat
  std::filesystem::path ResultPageFile(int index) const;  // result0.html, result1.html
  std::filesystem::path WordBookFile() const;             // WordBook.db
  std::filesystem::path QueryHistoryFile() const;         // History.db, beside the word book
  // The user's dictionaries: $XDG_DATA_HOME/vostra/dicts in either layout.
  std::filesystem::path UserDictionariesFolder() const;
  std::filesystem::path LogFolder() const;
  // Where the update check puts update.ini and update.exe.
  std::filesystem::path DownloadFolder() const;
  // Files the program can make again (resources taken out of dictionaries).
  std::filesystem::path CacheFolder() const { return cache_; }

  // Installed: makes the user's folders and brings the shipped settings into the user's copies
  // (see above). False when a copy could not be made or updated; nothing for a portable copy.
  bool PrepareUserFolders() const;

 private:
  AppPaths() = default;

  Layout layout_ = Layout::Portable;
  std::filesystem::path shipped_;
  std::filesystem::path config_;
  std::filesystem::path data_;
  std::filesystem::path state_;
  std::filesystem::path cache_;
};

// Adds to `user` every section and key of `shipped` that it lacks, in the shipped order, and
// writes it only when something was added; a missing `user` becomes a copy of `shipped`. Values
// the user's file has are never changed, and a user's file that exists but cannot be read is
// left alone. False when the user's file could not be read or written, or `shipped` not read.
bool MergeShippedProfile(const std::filesystem::path& shipped, const std::filesystem::path& user);

// $XDG_<variable> when it is an absolute path, otherwise $HOME (or the account's home folder)
// followed by fallback: XdgBaseFolder("XDG_DATA_HOME", ".local/share").
std::filesystem::path XdgBaseFolder(const char* variable, std::string_view fallback);

}  // namespace vostra
