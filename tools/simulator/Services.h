// The simulated services. Each function adds the routes of one service below a path prefix; a
// service that several engines share (the 海词 web service for a dictionary and an example engine,
// say) is added once per engine, under each engine's own prefix.
#pragma once
#include <httplib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/simulator/Vocabulary.h"

namespace vostra::sim {

// Constants that the services issued and the engines send back (services.ini [keys]).
inline constexpr char kBingAppId[] = "3C71D0E5A2B84F96C0D7E1A53B29F804C6E7D15A";
inline constexpr char kWorldlingoToken[] = "Rt7QmwLkPz3Xy8HbNc2VdJf5GsKa9WeUo4YiTl6MqBnD-";
inline constexpr char kWorldlingoForm[] = "text_translation";
inline constexpr char kWorldlingoPagePath[] = "/zh/microsoft/computer_translation.html";
inline constexpr char kYoudaoClientId[] = "a17f3e52c9b04d68";
inline constexpr char kBabylonClientId[] = "QX7305+";
inline constexpr char kYoudaoWebKey[] = "Mk6hqtUp33DGGtoS63tTJbMUYjRrG1Lu";
inline constexpr char kBingDictAppId[] = "371E7B2AF0F9B84EC491D731DF90A55719C7D209";

struct Account {
  std::string name;
  std::string password;
};

// What the services need besides the request.
struct ServiceContext {
  const Vocabulary* vocabulary = nullptr;
  std::string root;           // "http://127.0.0.1:PORT", set once the port is bound
  std::string updateVersion;  // offered in update.ini
  std::vector<Account> accounts;
};

using AddRoutes = void (*)(httplib::Server& server, const std::string& prefix,
                           const ServiceContext& context);

// Text translation services.
void AddBingTranslator(httplib::Server&, const std::string&, const ServiceContext&);
void AddGoogleAjaxLanguage(httplib::Server&, const std::string&, const ServiceContext&);
void AddYoudaoTranslate(httplib::Server&, const std::string&, const ServiceContext&);
void AddExciteJiantizi(httplib::Server&, const std::string&, const ServiceContext&);
void AddIcoocFanyi(httplib::Server&, const std::string&, const ServiceContext&);
void AddWorldlingo(httplib::Server&, const std::string&, const ServiceContext&);
// Today's text interfaces: Google's web client, Bing's translator page, Yandex's mobile client,
// Tencent's interactive translation.
void AddGoogleTranslateSingle(httplib::Server&, const std::string&, const ServiceContext&);
void AddBingTranslatorWeb(httplib::Server&, const std::string&, const ServiceContext&);
void AddYandexTranslateApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddTransmartImt(httplib::Server&, const std::string&, const ServiceContext&);
// Services with the user's own key, a language model (OpenAI chat interface) and a self-hosted
// LibreTranslate (KeyServices.cpp); they accept the demo keys.
void AddDeepLApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddMicrosoftTranslatorApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddGoogleCloudTranslation(httplib::Server&, const std::string&, const ServiceContext&);
void AddBaiduFanyiApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddYoudaoOpenApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddTencentTmtApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddCaiyunTranslator(httplib::Server&, const std::string&, const ServiceContext&);
void AddVolcengineTranslate(httplib::Server&, const std::string&, const ServiceContext&);
void AddChatCompletions(httplib::Server&, const std::string&, const ServiceContext&);
void AddLibreTranslate(httplib::Server&, const std::string&, const ServiceContext&);

// One key of the demo's keys.ini.
struct DemoKey {
  const char* engine;  // section: the engine's display name
  const char* name;
  const char* value;
};
// The keys the simulated services accept, as keys.ini lines and as a file (made owner-only).
const std::vector<DemoKey>& DemoKeys();
std::string DemoKeysIni();
void WriteDemoKeys(const std::filesystem::path& path);

// Dictionaries (some also serve example sentences).
void AddIcibaWordPages(httplib::Server&, const std::string&, const ServiceContext&);
void AddDictcnWebService(httplib::Server&, const std::string&, const ServiceContext&);
void AddBaiduDict(httplib::Server&, const std::string&, const ServiceContext&);
void AddYoudaoDictSearch(httplib::Server&, const std::string&, const ServiceContext&);
void AddVeduchinaMini(httplib::Server&, const std::string&, const ServiceContext&);
void AddEngkooWap(httplib::Server&, const std::string&, const ServiceContext&);
void AddQQDict(httplib::Server&, const std::string&, const ServiceContext&);
void AddHujiangApp(httplib::Server&, const std::string&, const ServiceContext&);
void AddFrdic(httplib::Server&, const std::string&, const ServiceContext&);
void AddBabylonOnlinebox(httplib::Server&, const std::string&, const ServiceContext&);
// Today's dictionary interfaces: Youdao's web client (its answers carry example sentences too),
// Bing's dictionary client, iCIBA's word page with its data script.
void AddYoudaoJsonApi(httplib::Server&, const std::string&, const ServiceContext&);
void AddBingDictionaryWords(httplib::Server&, const std::string&, const ServiceContext&);
void AddIcibaWordData(httplib::Server&, const std::string&, const ServiceContext&);

// Example sentences.
void AddYoudaoDeskdict(httplib::Server&, const std::string&, const ServiceContext&);
void AddJukuuSearch(httplib::Server&, const std::string&, const ServiceContext&);
void AddIcibaClientSentences(httplib::Server&, const std::string&, const ServiceContext&);
void AddEngkooIo(httplib::Server&, const std::string&, const ServiceContext&);
void AddTatoebaSearch(httplib::Server&, const std::string&, const ServiceContext&);

// The maker's platform: the web site (welcome pages, help, update.ini) and the account server
// (login, registration).
void AddSite(httplib::Server&, const std::string&, const ServiceContext&);
void AddOrderServer(httplib::Server&, const std::string&, const ServiceContext&);

}  // namespace vostra::sim
