/*
 * Runs every simulated service on one loopback HTTP server, plus a separate DICT protocol server,
 * from a single engine table. The constructor registers each engine's routes under its prefix,
 * adds the site and order server, and installs a pre-routing hook. That hook delays every request
 * and randomly fails service requests with 503. Bind chooses the port, widens the listen backlog
 * and stores the root in the shared context that handlers read at request time; it then starts the
 * DICT server. Start, Run and Stop manage serving. ServicesIni walks the same table to write the
 * configuration that points each engine at this instance.
 */
#include "tools/simulator/Simulator.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tools/simulator/Markup.h"

namespace vostra::sim {
namespace {

// These prefixes lie outside /text/, /dict/ and /examples/, so failure injection never reaches the
// platform routes. ServicesIni publishes them under [host].
constexpr char kSitePrefix[] = "/site";
constexpr char kOrderPrefix[] = "/order";
// Enough workers that every engine of a query is answered at the same time, latency included.
constexpr size_t kWorkerThreads = 64;

// Each worker thread has its own generator. The distribution yields values in [low, high).
double Uniform(double low, double high) {
  thread_local std::mt19937 random{std::random_device{}()};
  return std::uniform_real_distribution<double>(low, high)(random);
}

// Covers the first path segment of every engine prefix in the table. A prefix under any other
// segment would receive delays but never injected failures.
bool IsServicePath(const std::string& path) {
  return path.starts_with("/text/") || path.starts_with("/dict/") || path.starts_with("/examples/");
}

}  // namespace

// Each section's entries must stay contiguous: AllEnginesOnSwitches and ServicesIni write a
// section header whenever the section changes, so a split section would appear twice. One routes
// function may serve several prefixes (Youdao, Hujiang, Dictcn, QQ, YoudaoJsonApi), registering
// its routes once per prefix. A null routes entry is still listed in the ini but gets no handlers.
const std::vector<SimulatedEngine>& SimulatedEngines() {
  static const std::vector<SimulatedEngine> engines = {
      {"TextTS", "必应", "/text/bing", &AddBingTranslator},
      {"TextTS", "谷歌", "/text/google", &AddGoogleAjaxLanguage},
      {"TextTS", "百度", "/text/baidu", &AddYoudaoTranslate},  // asks Youdao's endpoint
      {"TextTS", "Excite翻译", "/text/excite", &AddExciteJiantizi},
      {"TextTS", "有道", "/text/youdao", &AddYoudaoTranslate},
      {"TextTS", "爱上翻译网", "/text/icooc", &AddIcoocFanyi},
      {"TextTS", "Babylon", "/text/babylon", nullptr},  // never asks its service
      {"TextTS", "Worldlingo", "/text/worldlingo", &AddWorldlingo},
      {"TextTS", "谷歌翻译", "/text/google-translate", &AddGoogleTranslateSingle},
      {"TextTS", "必应翻译", "/text/bing-translator", &AddBingTranslatorWeb},
      {"TextTS", "Yandex", "/text/yandex", &AddYandexTranslateApi},
      {"TextTS", "腾讯交互翻译", "/text/transmart", &AddTransmartImt},
      // Services with the user's own key (the demo keys), a language model, LibreTranslate.
      {"TextTS", "DeepL", "/text/deepl", &AddDeepLApi},
      {"TextTS", "微软翻译", "/text/microsoft", &AddMicrosoftTranslatorApi},
      {"TextTS", "谷歌云翻译", "/text/google-cloud", &AddGoogleCloudTranslation},
      {"TextTS", "百度翻译", "/text/baidu-fanyi", &AddBaiduFanyiApi},
      {"TextTS", "有道智云", "/text/youdao-openapi", &AddYoudaoOpenApi},
      {"TextTS", "腾讯翻译君", "/text/tencent-tmt", &AddTencentTmtApi},
      {"TextTS", "彩云小译", "/text/caiyun", &AddCaiyunTranslator},
      {"TextTS", "火山翻译", "/text/volcengine", &AddVolcengineTranslate},
      {"TextTS", "AI翻译", "/text/chat/v1", &AddChatCompletions},
      {"TextTS", "LibreTranslate", "/text/libretranslate", &AddLibreTranslate},
      {"DictTS", "爱词霸", "/dict/iciba", &AddIcibaWordPages},
      {"DictTS", "海词", "/dict/dictcn", &AddDictcnWebService},
      {"DictTS", "百度", "/dict/baidu", &AddBaiduDict},
      {"DictTS", "有道", "/dict/youdao", &AddYoudaoDictSearch},
      {"DictTS", "文国词霸", "/dict/veduchina", &AddVeduchinaMini},
      {"DictTS", "英库", "/dict/engkoo", &AddEngkooWap},
      {"DictTS", "QQ词典", "/dict/qq", &AddQQDict},
      {"DictTS", "沪江小D", "/dict/hjdict", &AddHujiangApp},
      {"DictTS", "法语助手", "/dict/frdic", &AddFrdic},
      {"DictTS", "BabyLon", "/dict/babylon", &AddBabylonOnlinebox},
      {"DictTS", "有道词典", "/dict/youdao-web", &AddYoudaoJsonApi},
      {"DictTS", "必应词典", "/dict/bing-dict", &AddBingDictionaryWords},
      {"DictTS", "金山词霸", "/dict/iciba-word", &AddIcibaWordData},
      {"ExamTS", "有道", "/examples/youdao", &AddYoudaoDeskdict},
      {"ExamTS", "句酷", "/examples/jukuu", &AddJukuuSearch},
      {"ExamTS", "爱词霸", "/examples/iciba", &AddIcibaClientSentences},
      {"ExamTS", "沪江小D", "/examples/hjdict", &AddHujiangApp},
      {"ExamTS", "英库", "/examples/engkoo", &AddEngkooIo},
      {"ExamTS", "海词", "/examples/dictcn", &AddDictcnWebService},
      {"ExamTS", "QQ例句", "/examples/qq", &AddQQDict},
      {"ExamTS", "有道双语例句", "/examples/youdao-web", &AddYoudaoJsonApi},
      {"ExamTS", "Tatoeba", "/examples/tatoeba", &AddTatoebaSearch},
  };
  return engines;
}

std::string AllEnginesOnSwitches() {
  std::string text;
  // Starts empty, so the first engine always opens a header. The result is "[TextTS]", one
  // "NAME=1" line per text engine, then "[DictTS]" and so on.
  std::string_view section;
  for (const SimulatedEngine& engine : SimulatedEngines()) {
    if (engine.section != section) text += "[" + std::string(section = engine.section) + "]\n";
    text += std::string(engine.name) + "=1\n";
  }
  return text;
}

// The context copies only what handlers read. Its root stays empty until Bind.
Simulator::Simulator(SimulatorOptions options) : options_(std::move(options)) {
  context_.vocabulary = &Vocabulary::BuiltIn();
  context_.updateVersion = options_.updateVersion;
  context_.accounts = options_.accounts;
  // The library calls this factory to replace its default pool with kWorkerThreads workers.
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_.set_keep_alive_timeout(2);
  // The library's own options would let a second server share the port (SO_REUSEPORT); the
  // listening socket is also needed to widen its backlog after the bind.
  server_.set_socket_options([this](socket_t sock) {
    int yes = 1;
    // SO_REUSEADDR allows binding a port that an earlier run left in TIME_WAIT. The socket is kept
    // so that Bind can call listen on it again.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenSocket_ = sock;
  });
  AddRoutes();
}

Simulator::~Simulator() { Stop(); }

void Simulator::AddRoutes() {
  for (const SimulatedEngine& engine : SimulatedEngines())
    if (engine.routes) engine.routes(server_, std::string(engine.prefix), context_);
  AddSite(server_, kSitePrefix, context_);
  AddOrderServer(server_, kOrderPrefix, context_);

  // Runs before routing for every request, so the delay also covers platform pages and 404s.
  // Returning Unhandled passes the request on to the normal routes.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Delay();
    if (IsServicePath(req.path) && ShouldFail()) {
      res.status = 503;
      res.set_content(HtmlPage("503 Service Unavailable", "<h1>Service Unavailable</h1>"), kHtml);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Bodies that a handler already set, such as the 404 page, are left alone. An empty one, like
  // the order server's POST 404, is replaced by an HTML page named after the status.
  server_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&,
                                                                    httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.set_content(
        HtmlPage(std::to_string(res.status), "<h1>" + std::to_string(res.status) + "</h1>"), kHtml);
    return httplib::Server::HandlerResponse::Handled;
  }));
  if (options_.verbose)
    server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.target.c_str(), res.status);
    });
}

void Simulator::Delay() const {
  // Returns early so the generator is not drawn when there is no delay to apply.
  if (options_.latencyMs <= 0 && options_.jitterMs <= 0) return;
  double ms = options_.latencyMs;
  // With latency 100 and jitter 30, ms falls in [70, 130). With latency 0 and jitter 50, it falls
  // in [-50, 50), and negative values skip the sleep, so about half of the requests wait.
  if (options_.jitterMs > 0) ms += Uniform(-options_.jitterMs, options_.jitterMs);
  // Sleeping in microseconds keeps the fractional milliseconds.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

bool Simulator::ShouldFail() const {
  // A rate of 0 never draws; a rate of 1 or more always fails, since Uniform(0, 1) stays below 1.
  // With 0.2, about one service request in five gets the 503.
  return options_.failRate > 0 && Uniform(0, 1) < options_.failRate;
}

int Simulator::Bind() {
  // Loopback only: the simulator stands in for the internet on this machine, for nobody else.
  port_ = options_.port == 0
              ? server_.bind_to_any_port("127.0.0.1")
              : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port_ <= 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  // The library listens with a backlog of 5: the connections of a query's 25 engines arrive at
  // once, and the ones beyond the backlog would wait a second for the client to try again.
  if (listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
  // Set only now, after the routes were added; this is why the handlers read the context by
  // reference. Root, DictAddress and ServicesIni report port 0 before Bind.
  context_.root = Root();
  // The DICT server shares the vocabulary and the same Delay, but not the 503 injection. Its
  // callback captures this, and Stop stops it before the Simulator goes away.
  dict_ = std::make_unique<DictProtocolServer>(*context_.vocabulary, [this] { Delay(); });
  dict_->Start();
  return port_;
}

// Blocks until Stop, and needs a prior successful Bind.
void Simulator::Run() { server_.listen_after_bind(); }

void Simulator::Start() {
  Bind();
  // Bind throws before the thread exists. The wait below means requests can be served once Start
  // returns.
  thread_ = std::thread([this] { Run(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Simulator::Stop() {
  // Stopping the server first lets listen_after_bind return, so the join below can finish.
  server_.stop();
  if (thread_.joinable()) thread_.join();
  if (dict_) dict_->Stop();
}

std::string Simulator::Root() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string Simulator::DictAddress() const {
  return "dict://127.0.0.1:" + std::to_string(dict_ ? dict_->Port() : 0);
}

std::string Simulator::ServicesIni() const {
  const std::string root = Root();
  std::string worldlingo;
  for (const SimulatedEngine& engine : SimulatedEngines())
    if (engine.routes == &AddWorldlingo) worldlingo = root + std::string(engine.prefix);
  std::string ini = "; Written by vostra-simulator: every service at " + root + ".\n";
  const auto& engines = SimulatedEngines();
  for (size_t i = 0; i < engines.size(); ++i) {
    const SimulatedEngine& engine = engines[i];
    // Same grouping rule as AllEnginesOnSwitches: a header whenever the section changes from the
    // previous entry.
    if (i == 0 || engine.section != engines[i - 1].section)
      ini += "[" + std::string(engine.section) + "]\n";
    ini += std::string(engine.name) + "=" + root + std::string(engine.prefix) + "\n";
    // The dictionary server, last of the dictionaries.
    if (engine.section == "DictTS" &&
        (i + 1 == engines.size() || engines[i + 1].section != "DictTS"))
      ini += std::string(kDictServerEngine) + "=" + DictAddress() + "\n";
  }
  // The constants that the simulated services check for, from Services.h; WorldlingoPage combines
  // the Worldlingo prefix with its page path.
  ini += "[keys]\nBingAppId=" + std::string(kBingAppId) + "\nWorldlingoToken=" + kWorldlingoToken +
         "\nWorldlingoForm=" + kWorldlingoForm + "\nWorldlingoPage=" + worldlingo +
         kWorldlingoPagePath + "\nYoudaoClientId=" + kYoudaoClientId +
         "\nYoudaoWebKey=" + kYoudaoWebKey + "\nBingDictAppId=" + kBingDictAppId + "\n";
  ini +=
      "[host]\nSiteRoot=" + root + kSitePrefix + "\nOrderServerRoot=" + root + kOrderPrefix + "\n";
  ini += "[network]\nTimeout=20\nConnectTimeout=10\n";
  return ini;
}

void Simulator::WriteServicesIni(const std::filesystem::path& path) const {
  // Creates missing folders first, so writing into a fresh program folder works.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Binary mode writes the "\n" line ends unchanged; trunc replaces any earlier file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ServicesIni();
  // A failure to open or write surfaces at the flush and is reported as an exception.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace vostra::sim
