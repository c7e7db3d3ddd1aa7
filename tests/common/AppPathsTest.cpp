// Where the program's files live, portable and installed, and how a user's settings take in a
// newer shipped cnfg.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "../support/PluginHarness.h"
#include "common/AppPaths.h"
#include "common/ProfileFile.h"

namespace vostra {
namespace {

namespace fs = std::filesystem;

// Returns the whole file as raw bytes, so tests can compare exact content, including comments and
// order.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent folders first, so a test can write into a user folder that does not exist
// yet.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Sets an environment variable for the life of the object and puts back what was there.
class ScopedEnv {
 public:
  // Remembers the previous value and sets the new one; a null optional unsets the variable
  // instead.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Restores the earlier value, or unsets the variable if it had none before.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The portable layout is the program folder as it has always been: every name exactly.
TEST(AppPaths, PortableKeepsEverythingInTheProgramFolder) {
  const fs::path p = "/opt/vostra-portable";
  // Even the portable layout puts user dictionaries under XDG_DATA_HOME (see the expected list),
  // so the variable is pinned here.
  ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-data");
  const AppPaths paths = AppPaths::Portable(p);
  EXPECT_TRUE(paths.IsPortable());
  const std::pair<fs::path, fs::path> cases[] = {
      {paths.ShippedFolder(), p},
      {paths.UiTextFile(), p / "UI.Dat"},
      {paths.PagesFolder(), p / "html"},
      {paths.PageTemplateFile(), p / "files/model.html"},
      {paths.ShippedSettingsFile(), p / "files/cnfg.ini"},
      {paths.SettingsFile(), p / "files/cnfg.ini"},
      {paths.ServicesFile(), p / "files/services.ini"},
      {paths.WritableServicesFile(), p / "files/services.ini"},
      {paths.KeysFile(), p / "files/keys.ini"},
      {paths.CredentialFile("VostraDesk"), p / "VostraDesk.Cfg"},
      {paths.DictHistoryFile(), p / "files/DictHis.dat"},
      {paths.ExamHistoryFile(), p / "files/ExamHis.dat"},
      {paths.TextHistoryFile(), p / "files/TSHis.dat"},
      {paths.ResultPageFile(0), p / "result0.html"},
      {paths.ResultPageFile(1), p / "result1.html"},
      {paths.WordBookFile(), p / "files/WordBook.db"},
      {paths.QueryHistoryFile(), p / "files/History.db"},
      {paths.ProgramDictionariesFolder(), p / "dicts"},
      {paths.UserDictionariesFolder(), "/tmp/xdg-data/vostra/dicts"},
      {paths.LogFolder(), p / "logs"},
      {paths.DownloadFolder(), p},
  };
  // Each pair gets its own expectation, so a failure reports both the actual and the expected
  // path.
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// With VOSTRA_HOME set, Current() picks the portable layout rooted at that folder.
TEST(AppPaths, VostraHomeNamesAPortableProgramFolder) {
  ScopedEnv home("VOSTRA_HOME", "/srv/vostra");
  const AppPaths paths = AppPaths::Current();
  EXPECT_TRUE(paths.IsPortable());
  EXPECT_EQ(paths.SettingsFile(), fs::path("/srv/vostra/files/cnfg.ini"));
}

TEST(AppPaths, InstalledUsesTheXdgFoldersAndTheirDefaults) {
  const fs::path share = "/usr/share/vostra";
  {
    // These environment values live only in this block, so they are restored before the second
    // half of the test sets its own.
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config"), data("XDG_DATA_HOME", "/x/data"),
        state("XDG_STATE_HOME", "/x/state"), cache("XDG_CACHE_HOME", "/x/cache");
    const AppPaths paths = AppPaths::Installed(share);
    EXPECT_FALSE(paths.IsPortable());
    const std::pair<fs::path, fs::path> cases[] = {
        {paths.UiTextFile(), share / "UI.Dat"},
        {paths.PagesFolder(), share / "html"},
        {paths.PageTemplateFile(), share / "files/model.html"},
        {paths.ShippedSettingsFile(), share / "files/cnfg.ini"},
        {paths.ProgramDictionariesFolder(), share / "dicts"},
        {paths.SettingsFile(), "/x/config/vostra/cnfg.ini"},
        {paths.KeysFile(), "/x/config/vostra/keys.ini"},
        {paths.CredentialFile("VostraDesk"), "/x/config/vostra/VostraDesk.Cfg"},
        {paths.DictHistoryFile(), "/x/data/vostra/DictHis.dat"},
        {paths.ExamHistoryFile(), "/x/data/vostra/ExamHis.dat"},
        {paths.TextHistoryFile(), "/x/data/vostra/TSHis.dat"},
        {paths.ResultPageFile(1), "/x/data/vostra/result1.html"},
        {paths.WordBookFile(), "/x/data/vostra/WordBook.db"},
        {paths.QueryHistoryFile(), "/x/data/vostra/History.db"},
        {paths.UserDictionariesFolder(), "/x/data/vostra/dicts"},
        {paths.LogFolder(), "/x/state/vostra"},
        {paths.DownloadFolder(), "/x/cache/vostra"},
        // No copy of its own yet: the user reads the shipped services.ini.
        {paths.ServicesFile(), share / "files/services.ini"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
  }
  // Unset, empty or relative (invalid) variables: the defaults under HOME.
  ScopedEnv home("HOME", "/home/someone"), config("XDG_CONFIG_HOME", std::nullopt),
      data("XDG_DATA_HOME", ""), state("XDG_STATE_HOME", "relative/state"),
      cache("XDG_CACHE_HOME", std::nullopt);
  // Built after the second set of variables, so it sees HOME and the unset, empty or relative XDG
  // values.
  const AppPaths paths = AppPaths::Installed(share);
  EXPECT_EQ(paths.ConfigFolder(), fs::path("/home/someone/.config/vostra"));
  EXPECT_EQ(paths.DataFolder(), fs::path("/home/someone/.local/share/vostra"));
  EXPECT_EQ(paths.LogFolder(), fs::path("/home/someone/.local/state/vostra"));
  EXPECT_EQ(paths.DownloadFolder(), fs::path("/home/someone/.cache/vostra"));
}

// An installed tree on disk: shipped data in share/vostra, a user's XDG folders beside it.
class InstalledCopy : public ::testing::Test {
 protected:
  // Members are built in declaration order: folder_ exists before the environment paths are taken
  // from it, and paths_ is made after the XDG variables are set, so Installed() sees them.
  InstalledCopy()
      : config_("XDG_CONFIG_HOME", (folder_.Path() / "config").string()),
        data_("XDG_DATA_HOME", (folder_.Path() / "data").string()),
        paths_(AppPaths::Installed(folder_.Path() / "share")) {
    // Every test starts with a shipped cnfg.ini and services.ini under share/files.
    WriteBytes(Shipped("cnfg.ini"), kShippedSettings);
    WriteBytes(Shipped("services.ini"),
               "[DictTS]\n有道=http://dict.example\n[network]\nTimeout=20\n");
  }
  fs::path Shipped(const char* name) const { return folder_.Path() / "share/files" / name; }
  fs::path User(const char* name) const { return folder_.Path() / "config/vostra" / name; }

  // Holds a comment, a version key and two sections, so tests can check that content, order and
  // comments are carried into the user's copy.
  static constexpr char kShippedSettings[] =
      "; engine switches\n[cfg]\nver=1.0.0.2\nlangsrc=1033\n[DictTS]\n爱词霸=1\n有道=1\n新词典=1\n"
      "[ExamTS]\n句酷=1\n";

  test::TempProgramFolder folder_;
  ScopedEnv config_, data_;
  AppPaths paths_;
};

TEST_F(InstalledCopy, FirstStartCopiesTheShippedSettingsIntoPrivateFolders) {
  // On first start there is no user cnfg.ini, so the shipped one is copied byte for byte.
  ASSERT_TRUE(paths_.PrepareUserFolders());
  EXPECT_EQ(ReadBytes(User("cnfg.ini")), kShippedSettings);  // comments and order as shipped
  for (const fs::path& folder : {paths_.ConfigFolder(), paths_.DataFolder()}) {
    // The mode is masked with 0777 so only permission bits are compared; 0700 means only the owner
    // can enter.
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // services.ini stays the shipped one until the user changes it.
  EXPECT_FALSE(fs::exists(User("services.ini")));
  EXPECT_EQ(paths_.ServicesFile(), Shipped("services.ini"));
}

TEST_F(InstalledCopy, ANewerShippedFileAddsItsNewKeysAndKeepsTheUsersValues) {
  // The user's file has its own values, a missing key (ver), a missing section (ExamTS), a comment
  // and a section of its own.
  WriteBytes(User("cnfg.ini"),
             "[cfg]\nlangsrc=1041\n[DictTS]\n爱词霸=0\n; mine\n有道=0\n[mine]\na=b\n");
  ASSERT_TRUE(paths_.PrepareUserFolders());
  ProfileFile user(User("cnfg.ini"));
  ASSERT_TRUE(user.Load());
  // The user's langsrc stays, and ver, missing from the user's file, comes from the shipped file.
  EXPECT_EQ(user.ReadString(u"cfg", u"langsrc"), u"1041");
  EXPECT_EQ(user.ReadString(u"cfg", u"ver"), u"1.0.0.2");
  // Existing keys keep the user's values and order; the shipped-only key 新词典 is appended at the
  // end.
  EXPECT_EQ(user.ReadSectionLines(u"DictTS"),
            (std::vector<std::u16string>{u"爱词霸=0", u"有道=0", u"新词典=1"}));
  EXPECT_EQ(user.ReadSectionLines(u"ExamTS"), (std::vector<std::u16string>{u"句酷=1"}));
  EXPECT_EQ(user.ReadString(u"mine", u"a"), u"b");
  // The user's own comment survives the merge.
  EXPECT_NE(ReadBytes(User("cnfg.ini")).find("; mine\n"), std::string::npos);

  // Nothing new: the file is not written again.
  const auto before = fs::last_write_time(User("cnfg.ini"));
  // Merging a second time finds no new key or section.
  struct stat st1 {
  }, st2{};
  stat(User("cnfg.ini").c_str(), &st1);
  ASSERT_TRUE(MergeShippedProfile(Shipped("cnfg.ini"), User("cnfg.ini")));
  stat(User("cnfg.ini").c_str(), &st2);
  // The same inode shows the file was not replaced; the same write time shows it was not rewritten
  // in place.
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(fs::last_write_time(User("cnfg.ini")), before);
}

TEST_F(InstalledCopy, AUsersFileThatCannotBeReadIsNeverWrittenOver) {
  // Too large to be a settings file, and a folder in its place.
  const std::string huge = "[DictTS]\n" + std::string(kMaxProfileBytes, ';');
  WriteBytes(User("cnfg.ini"), huge);
  // Preparation reports failure and leaves the unreadable file's bytes as they were.
  EXPECT_FALSE(paths_.PrepareUserFolders());
  EXPECT_EQ(ReadBytes(User("cnfg.ini")), huge);
  fs::remove(User("cnfg.ini"));
  fs::create_directories(User("cnfg.ini"));
  // A directory at the file's path makes the merge fail, and the directory is left in place.
  EXPECT_FALSE(MergeShippedProfile(Shipped("cnfg.ini"), User("cnfg.ini")));
  EXPECT_TRUE(fs::is_directory(User("cnfg.ini")));
}

// Without a shipped cnfg.ini there is nothing to copy, so preparation fails and no user file
// appears.
TEST_F(InstalledCopy, NoShippedFileNoUserFile) {
  fs::remove(Shipped("cnfg.ini"));
  EXPECT_FALSE(paths_.PrepareUserFolders());
  EXPECT_FALSE(fs::exists(User("cnfg.ini")));
}

TEST_F(InstalledCopy, TheUsersServicesFileIsMadeOnFirstChangeAndTakesNewAddresses) {
  const fs::path writable = paths_.WritableServicesFile();
  ASSERT_EQ(writable, User("services.ini"));
  // Asking for the writable path creates the user's copy from the shipped file, byte for byte.
  EXPECT_EQ(ReadBytes(writable), ReadBytes(Shipped("services.ini")));
  // Once the user copy exists, ServicesFile() reads from it and no longer from the shipped file.
  ASSERT_TRUE(WriteProfileString(writable, u"network", u"Proxy", u"http://proxy:3128"));
  EXPECT_EQ(paths_.ServicesFile(), writable);
  // A newer package brings an engine: its address joins the user's copy, the proxy stays.
  WriteBytes(
      Shipped("services.ini"),
      "[DictTS]\n有道=http://new.example\n必应词典=https://bing.example\n[network]\nTimeout=20\n");
  ASSERT_TRUE(paths_.PrepareUserFolders());
  ProfileFile user(writable);
  ASSERT_TRUE(user.Load());
  // A key the user already has keeps its old address, even though the newer shipped file changed
  // it.
  EXPECT_EQ(user.ReadString(u"DictTS", u"有道"), u"http://dict.example");
  EXPECT_EQ(user.ReadString(u"DictTS", u"必应词典"), u"https://bing.example");
  // The user's own network setting survives the merge of the newer shipped file.
  EXPECT_EQ(user.ReadString(u"network", u"Proxy"), u"http://proxy:3128");
}

}  // namespace
}  // namespace vostra
