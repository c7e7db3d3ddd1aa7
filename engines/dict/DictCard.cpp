/*
 * Holds the JSON and entry helpers that the cards share, and the two engines that run a card. Each
 * engine copies its name and language table from the card in Init, clears the entries and error
 * text in BeforeExecute, and in Execute hands the card and its run context to the runtime with the
 * dictionary section.
 */
#include "engines/dict/DictCard.h"

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::dict {

std::u16string StringMember(const nlohmann::ordered_json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return {};
  return Trim(FromUtf8(member->get_ref<const std::string&>()));
}

void AddLines(TDictInfoList& entries, std::vector<std::u16string> lines) {
  entries.push_back({std::u16string(), std::move(lines)});
}

void AddEntry(TDictInfoList& entries, std::u16string head, std::vector<std::u16string> lines) {
  // A head without lines is dropped, so an empty phonetics list adds nothing to the table.
  if (!lines.empty()) entries.push_back({std::move(head), std::move(lines)});
}

void TDictCardEngine::Init() {
  EngineName = card_.Name();
  Languages = card_.Languages();
}

void TDictCardEngine::BeforeExecute() {
  Entries.clear();
  LastErrorText.clear();
}

bool TDictCardEngine::Execute() {
  std::optional<TDictInfoList> entries = RunJsonCard(card_, Context(), kDictSection);
  // An answer without an entry is not found, unless the card said otherwise.
  if (!entries || entries->empty()) return false;
  Entries = std::move(*entries);
  return true;
}

void TDictPageEngine::Init() {
  EngineName = card_.Name();
  Languages = card_.Languages();
}

void TDictPageEngine::BeforeExecute() {
  Entries.clear();
  LastErrorText.clear();
}

bool TDictPageEngine::Execute() {
  try {
    return RunPageCard(card_, Context(), kDictSection, Entries);
  } catch (const std::exception& e) {
    // The message is stored before the rethrow so that the run's error text keeps it as the
    // exception leaves.
    LastErrorText = e.what();
    throw;
  }
}

}  // namespace vostra::dict
