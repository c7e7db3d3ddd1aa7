// Shared by the dictionary tests: where each engine's fixture service lives, the services.ini
// that points the engines at it, fixture files, and result documents read back into entries.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/FixtureServer.h"
#include "common/TextCodec.h"

namespace vostra::test {

// An engine's display name and the path prefix of its fixture service.
struct DictSite {
  std::string name;
  std::string prefix;
};

// In registration order.
inline const std::vector<DictSite>& DictSites() {
  static const std::vector<DictSite> sites = {
      {"爱词霸", "/iciba"},    {"海词", "/dictcn"},        {"百度", "/baidu"},
      {"有道", "/youdao"},     {"文国词霸", "/veduchina"}, {"英库", "/engkoo"},
      {"QQ词典", "/qq"},       {"沪江小D", "/hujiang"},    {"法语助手", "/frdic"},
      {"BabyLon", "/babylon"},
  };
  return sites;
}

inline const DictSite& DictSiteOf(const std::string& name) {
  for (const auto& site : DictSites())
    if (site.name == name) return site;
  throw std::invalid_argument("no engine " + name);
}

// services.ini with every engine's base at `base` + its prefix, except `without`.
inline std::string DictServicesIni(const std::string& base, int timeoutSec,
                                   const std::string& without = {}) {
  std::string ini = "[DictTS]\n";
  for (const auto& site : DictSites())
    if (site.name != without) ini += site.name + "=" + base + site.prefix + "\n";
  ini += "[network]\nTimeout=" + std::to_string(timeoutSec) + "\nConnectTimeout=1\n";
  return ini;
}

inline std::string ReadTestFile(const std::string& relative) {
  const std::string path = std::string(VOSTRA_SOURCE_DIR "/tests/dict/") + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Fixture(const std::string& name) { return ReadTestFile("fixtures/" + name); }

// One entry of a result document, in UTF-8 for readable comparisons.
struct Entry {
  std::string head;
  std::vector<std::string> lines;
  bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  out << "{" << entry.head << ": [";
  for (size_t i = 0; i < entry.lines.size(); ++i) out << (i ? "|" : "") << entry.lines[i];
  return out << "]}";
}

struct DictResult {
  int successed = -1;
  std::string engine;
  std::vector<Entry> entries;
};

// Reads a dictionary result document; throws when it is not one.
inline DictResult ReadDictResult(const std::u16string& document) {
  const auto json = nlohmann::json::parse(ToUtf8(document));
  if (json.at("tsType").get<int>() != 1) throw std::runtime_error("not a dictionary result");
  DictResult result;
  result.successed = json.at("Successed").get<int>();
  result.engine = json.at("EngineName").get<std::string>();
  for (const auto& element : json.at("result")) {
    Entry entry{element.at("Cixing").get<std::string>(), {}};
    for (const auto& line : element.at("Explain")) entry.lines.push_back(line.get<std::string>());
    result.entries.push_back(std::move(entry));
  }
  return result;
}

}  // namespace vostra::test
