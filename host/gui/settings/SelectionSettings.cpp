/*
 * Loads and saves the selection-translation settings in the program's settings file through
 * host::Settings. The two shortcuts go in [Hotkeys] as portable text and the clipboard watch goes
 * in [Selection]. Loading starts from the struct's defaults and replaces each one only when its
 * key exists.
 */
#include "host/gui/settings/SelectionSettings.h"

#include "common/ProfileFile.h"
#include "host/core/Settings.h"
#include "host/gui/base/QtText.h"

namespace vostra::gui {
namespace {

constexpr std::u16string_view kHotkeys = u"Hotkeys";
constexpr std::u16string_view kSelection = u"Selection";

QKeySequence ReadSequence(const ProfileFile& ini, std::u16string_view key,
                          const QKeySequence& fallback) {
  // Only a missing key keeps the default; a present but empty value yields an empty sequence,
  // which is no shortcut.
  if (!ini.HasKey(kHotkeys, key)) return fallback;
  // Written in the portable form ("Ctrl+Alt+D"); one the program cannot read is no shortcut.
  return QKeySequence::fromString(Q(ini.ReadString(kHotkeys, key)), QKeySequence::PortableText);
}

}  // namespace

TSelectionSettings LoadSelectionSettings() {
  TSelectionSettings settings;
  const auto file = host::Settings::Instance().ProgramFile();
  const ProfileFile& ini = *file;
  settings.translateSelection =
      ReadSequence(ini, u"TranslateSelection", settings.translateSelection);
  settings.screenTranslate = ReadSequence(ini, u"ScreenTranslate", settings.screenTranslate);
  // Only the value 1 turns the watch on; any other number leaves it off.
  settings.watchClipboard = ini.ReadInteger(kSelection, u"WatchClipboard", 0) == 1;
  return settings;
}

bool SaveSelectionSettings(const TSelectionSettings& settings) {
  // All three keys are written every time, an empty sequence as an empty string.
  return host::Settings::Instance().EditProgramFile([&settings](ProfileFile& ini) {
    ini.WriteString(kHotkeys, u"TranslateSelection",
                    U(settings.translateSelection.toString(QKeySequence::PortableText)));
    ini.WriteString(kHotkeys, u"ScreenTranslate",
                    U(settings.screenTranslate.toString(QKeySequence::PortableText)));
    ini.WriteString(kSelection, u"WatchClipboard", settings.watchClipboard ? u"1" : u"0");
  });
}

}  // namespace vostra::gui
