// Test support: a stand-in for Anki's add-on AnkiConnect on 127.0.0.1, in its JSON shape (protocol
// version 6), answering version, deckNames, modelNames, modelFieldNames, findNotes and addNotes
// from a small collection of its own.
#pragma once
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "FixtureServer.h"

namespace vostra::test {

// The collection: decks, note types with their fields, and notes ({deckName, fields}). `refuse`
// names an action answered with an error.
class AnkiStandIn {
 public:
  AnkiStandIn() {
    server_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const nlohmann::json request = nlohmann::json::parse(req.body);
      const std::string action = request.at("action");
      actions.push_back(action);
      nlohmann::json result = nullptr, error = nullptr;
      if (action == refuse) {
        error = "collection is not available";
      } else if (request.value("version", 0) != 6) {
        error = "unsupported version";
      } else if (action == "version") {
        result = 6;
      } else if (action == "deckNames") {
        result = decks;
      } else if (action == "modelNames") {
        result = nlohmann::json::array();
        for (const auto& [name, fields] : models.items()) result.push_back(name);
      } else if (action == "modelFieldNames") {
        result = models.at(request["params"].at("modelName").get<std::string>());
      } else if (action == "findNotes") {
        queries.push_back(request["params"].at("query"));
        result = nlohmann::json::array();
        for (size_t i = 0; i < notes.size(); ++i)
          if (Matches(notes[i], queries.back())) result.push_back(1000 + i);
      } else if (action == "addNotes") {
        result = nlohmann::json::array();
        for (const nlohmann::json& note : request["params"].at("notes")) {
          notes.push_back(note);
          result.push_back(1000 + notes.size());
        }
      } else {
        error = "unsupported action";
      }
      res.set_content(nlohmann::json{{"result", result}, {"error", error}}.dump(),
                      "application/json");
    });
    server_.Start();
  }
  std::string Url() const { return server_.Base(); }

  nlohmann::json decks = {"Default", "英语 单词"};
  nlohmann::json models = {{"Basic", {"Front", "Back"}},
                           {"Vocab", {"Word", "Meaning", "Direction"}}};
  nlohmann::json notes = nlohmann::json::array();
  std::vector<std::string> queries;
  std::vector<std::string> actions;
  std::string refuse;

 private:
  // The two terms the program sends: "deck:NAME" "FIELD:VALUE", each quoted.
  static bool Matches(const nlohmann::json& note, const std::string& query) {
    const std::string deck = "\"deck:" + note.at("deckName").get<std::string>() + "\"";
    if (query.find(deck) != 0) return false;
    for (const auto& [field, value] : note.at("fields").items())
      if (query == deck + " \"" + field + ":" + value.get<std::string>() + "\"") return true;
    return false;
  }
  std::mutex mutex_;
  FixtureServer server_;
};

}  // namespace vostra::test
