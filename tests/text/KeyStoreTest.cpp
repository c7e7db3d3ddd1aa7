// keys.ini, the user's own keys of the services: read by the text library (again after
// UpdateConfig), written by the host owner-only whether the file existed or not, other lines kept,
// and a file that is not a readable regular file neither read nor written over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../support/PluginHarness.h"
#include "web/ServiceKeys.h"

namespace vostra::test {
namespace {

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ServiceKeys::Reload(); }
  std::filesystem::path Keys() const { return folder_.Path() / "files" / "keys.ini"; }
  TempProgramFolder folder_;
};

TEST_F(KeyStoreTest, TheFileLivesBesideTheSettings) {
  EXPECT_EQ(ServiceKeysFile(), folder_.Path() / "files" / "keys.ini");
}

// A section per engine display name; names without case, values trimmed; read again only after
// a reload (UpdateConfig).
TEST_F(KeyStoreTest, KeysAreReadBySectionAndReloaded) {
  folder_.WriteFile("files/keys.ini",
                    "[百度翻译]\nappid = 2015063000000001 \nkey=secret\n[DeepL]\nKEY=abc:fx\n");
  EXPECT_EQ(ServiceKeys::Get(u"百度翻译", u"appid"), u"2015063000000001");
  EXPECT_EQ(ServiceKeys::Get(u"DeepL", u"key"), u"abc:fx");
  EXPECT_EQ(ServiceKeys::Get(u"DeepL", u"secret"), u"");
  EXPECT_EQ(ServiceKeys::Get(u"微软翻译", u"key"), u"");
  folder_.WriteFile("files/keys.ini", "[DeepL]\nkey=changed\n");
  EXPECT_EQ(ServiceKeys::Get(u"DeepL", u"key"), u"abc:fx");
  ServiceKeys::Reload();
  EXPECT_EQ(ServiceKeys::Get(u"DeepL", u"key"), u"changed");
}

// Written owner-only: a new file is 0600, and so is one that was open to others before.
TEST_F(KeyStoreTest, SavingMakesTheFileOwnerOnly) {
  ASSERT_TRUE(SaveServiceKeys({{u"DeepL", u"key", u"abc:fx"}}));
  EXPECT_EQ(ModeOf(Keys()), 0600);
  EXPECT_EQ(ReadAll(Keys()), "[DeepL]\nkey=abc:fx\n");

  folder_.WriteFile("files/keys.ini", "; my keys\n[彩云小译]\ntoken=t1\nextra=kept\n");
  ASSERT_EQ(::chmod(Keys().c_str(), 0644), 0);
  std::string error;
  ASSERT_TRUE(SaveServiceKeys({{u"彩云小译", u"token", u"t2"}, {u"DeepL", u"key", u""}}, &error))
      << error;
  EXPECT_EQ(ModeOf(Keys()), 0600);
  EXPECT_EQ(ReadAll(Keys()), "; my keys\n[彩云小译]\ntoken=t2\nextra=kept\n[DeepL]\nkey=\n");
  // Saving reloads what the library reads.
  EXPECT_EQ(ServiceKeys::Get(u"彩云小译", u"token"), u"t2");
}

// A keys.ini that is a FIFO, a folder or too large is not read (no hang) and not written over.
TEST_F(KeyStoreTest, ASpecialFileIsNeitherReadNorReplaced) {
  ASSERT_EQ(::mkfifo(Keys().c_str(), 0600), 0);
  EXPECT_EQ(ServiceKeys::Get(u"DeepL", u"key"), u"");
  std::string error;
  EXPECT_FALSE(SaveServiceKeys({{u"DeepL", u"key", u"x"}}, &error));
  EXPECT_FALSE(error.empty());
  struct stat st {};
  ASSERT_EQ(::stat(Keys().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  std::filesystem::remove(Keys());
  folder_.WriteFile("files/keys.ini", "[DeepL]\nkey=" + std::string(5u << 20, 'x') + "\n");
  ServiceKeys::Reload();
  EXPECT_EQ(ServiceKeys::Get(u"DeepL", u"key"), u"");
  EXPECT_FALSE(SaveServiceKeys({{u"DeepL", u"key", u"x"}}));
  EXPECT_GT(std::filesystem::file_size(Keys()), 5u << 20);
}

}  // namespace
}  // namespace vostra::test
