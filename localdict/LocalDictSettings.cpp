/*
 * Converts between the [LocalDicts] section of a profile and LocalDictionariesOptions. Reading
 * fills the folders, the standard-folders switch and the disabled names; writing rewrites the
 * folder keys and the Disabled list and leaves other keys alone.
 */
#include "localdict/LocalDictSettings.h"

#include <algorithm>

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::localdict {
namespace {

constexpr std::u16string_view kFolderPrefix = u"Folder";
constexpr char16_t kSeparator = u'|';

// A folder key is "Folder" plus at least one more character, in any ASCII case: "folder2" and
// "FolderX" count, "Folder" alone does not.
bool IsFolderKey(std::u16string_view key) {
  return key.size() > kFolderPrefix.size() &&
         EqualsIgnoreAsciiCase(key.substr(0, kFolderPrefix.size()), kFolderPrefix);
}

}  // namespace

LocalDictionariesOptions ReadLocalDictSettings(const ProfileFile& settings) {
  LocalDictionariesOptions options;
  for (const auto& [key, value] : settings.ReadSection(kLocalDictsSection)) {
    // Empty values are skipped for every key, so a FolderN emptied by WriteLocalDictSettings adds
    // no folder.
    if (value.empty()) continue;
    if (IsFolderKey(key)) {
      options.extraFolders.emplace_back(ToUtf8(value));
    } else if (EqualsIgnoreAsciiCase(key, u"StandardFolders")) {
      options.standardFolders = value != u"0";
    } else if (EqualsIgnoreAsciiCase(key, u"Disabled")) {
      // Splits on '|', trims each name and drops empty ones: " a|| b|" gives "a" and "b". The last
      // pass has end at the size and moves start past it, which ends the loop.
      size_t start = 0;
      while (start <= value.size()) {
        const size_t end = std::min(value.find(kSeparator, start), value.size());
        const std::u16string name = Trim(std::u16string_view(value).substr(start, end - start));
        if (!name.empty()) options.disabled.push_back(name);
        start = end + 1;
      }
    }
  }
  return options;
}

void WriteLocalDictSettings(ProfileFile& settings, const LocalDictionariesOptions& options) {
  // Folder keys beyond the new count are emptied rather than removed: the profile never removes
  // lines, and an empty value is no folder.
  size_t oldFolders = 0;
  for (const auto& [key, value] : settings.ReadSection(kLocalDictsSection))
    if (IsFolderKey(key)) ++oldFolders;
  // Three folder keys on disk and one new folder give Folder1=path, Folder2= and Folder3=.
  const size_t count = std::max(oldFolders, options.extraFolders.size());
  for (size_t i = 0; i < count; ++i) {
    const std::u16string key =
        std::u16string(kFolderPrefix) + IntToStr(static_cast<long long>(i + 1));
    settings.WriteString(kLocalDictsSection, key,
                         i < options.extraFolders.size()
                             ? FromUtf8(options.extraFolders[i].string())
                             : std::u16string());
  }
  std::u16string disabled;
  for (const auto& name : options.disabled) {
    if (!disabled.empty()) disabled += kSeparator;
    disabled += name;
  }
  settings.WriteString(kLocalDictsSection, u"Disabled", disabled);
}

}  // namespace vostra::localdict
