// Where 本地词典 looks and what it leaves out, as the [LocalDicts] section of cnfg.ini keeps it:
// "Folder1=path", "Folder2=path", … add folders; "Disabled=name|name" turns dictionaries off (by
// name or by the path of their .ifo/.index file); "StandardFolders=0" leaves out the program's,
// the user's and the system's dictionary folders. Read by the engine, written by the settings.
#pragma once
#include "common/ProfileFile.h"
#include "localdict/LocalDictionaries.h"

namespace vostra::localdict {

inline constexpr std::u16string_view kLocalDictsSection = u"LocalDicts";

LocalDictionariesOptions ReadLocalDictSettings(const ProfileFile& settings);
// Replaces the folders and the switched-off dictionaries of the section; other keys stay.
void WriteLocalDictSettings(ProfileFile& settings, const LocalDictionariesOptions& options);

}  // namespace vostra::localdict
