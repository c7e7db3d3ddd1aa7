// The word book straight into a running Anki, through its add-on AnkiConnect (JSON over HTTP,
// http://127.0.0.1:8765 by default): each word becomes a note of the chosen note type in the
// chosen deck, its fields the word, the answers and the direction, in the note type's field
// order. Words the deck has already are skipped and counted. Nothing in the word book changes.
//
// Typical use:
//   AnkiSettings settings = LoadAnkiSettings(SysCfg.SettingsPath);   // [Anki] in cnfg.ini
//   AnkiConnect anki(settings.Address);
//   AnkiPushResult r = PushToAnki(anki, book.List(), settings.Deck, settings.NoteType);
//   // throws AnkiError: not running, refused, unknown deck ... (what() says it in Chinese)
#pragma once
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/records/WordBook.h"

namespace vostra::host {

inline constexpr const char* kDefaultAnkiAddress = "http://127.0.0.1:8765";

struct AnkiSettings {
  std::string Address = kDefaultAnkiAddress;  // [Anki] Address
  std::u16string Deck;                        // [Anki] Deck: the deck chosen last
  std::u16string NoteType;                    // [Anki] NoteType: the note type chosen last
};
AnkiSettings LoadAnkiSettings(const std::filesystem::path& settingsFile);
// False when the file could not be written (or read: it is never written over).
bool SaveAnkiSettings(const std::filesystem::path& settingsFile, const AnkiSettings& settings);

// Why a push could not be done, as the user reads it (Chinese).
class AnkiError : public std::runtime_error {
 public:
  enum class Kind { NotRunning, Refused, UnknownDeck, UnknownNoteType, BadAddress, BadAnswer };
  AnkiError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind GetKind() const { return kind_; }

 private:
  Kind kind_;
};

// One AnkiConnect: every call is one request; a failure is an AnkiError.
class AnkiConnect {
 public:
  // Only http:// and https:// addresses are taken (BadAddress otherwise, at the first call).
  explicit AnkiConnect(std::string address);

  const std::string& Address() const { return address_; }
  int Version();
  std::vector<std::u16string> DeckNames();
  std::vector<std::u16string> ModelNames();
  std::vector<std::u16string> ModelFieldNames(const std::u16string& model);
  // The ids of the notes the search finds (Anki's search syntax).
  std::vector<long long> FindNotes(const std::u16string& query);
  struct Note {
    std::u16string deck, model;
    std::vector<std::pair<std::u16string, std::u16string>> fields;  // name, HTML value
  };
  // For each note, whether it was added.
  std::vector<bool> AddNotes(const std::vector<Note>& notes);

 private:
  std::string Call(const char* action, const std::string& params);

  std::string address_;
};

struct AnkiPushResult {
  size_t added = 0;
  size_t skipped = 0;  // already in the deck
  size_t failed = 0;   // refused by Anki one by one
};

// The note type used when none was chosen: "Basic" when Anki has it, else its first one.
std::u16string DefaultNoteType(const std::vector<std::u16string>& noteTypes);

// Pushes the entries into `deck` as notes of `noteType` (empty: DefaultNoteType). Checks first
// that Anki answers, that the deck and the note type exist and that the note type has at least
// two fields. Throws AnkiError.
AnkiPushResult PushToAnki(AnkiConnect& anki, const std::vector<WordBookEntry>& entries,
                          const std::u16string& deck, const std::u16string& noteType);

// A term of Anki's search that matches `value` exactly in the field ("deck" for the deck):
// quoted, with Anki's special characters escaped.
std::u16string AnkiSearchTerm(std::u16string_view field, std::u16string_view value);

}  // namespace vostra::host
