// The eight text services on one local server: each engine's base address is the server plus a
// prefix of its own (/bing, /google, ...), and every test says per service what it answers.
#pragma once
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support/FixtureServer.h"

namespace vostra::test {

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing file " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string Fixture(const std::string& name) {
  return ReadTextFile(VOSTRA_SOURCE_DIR "/tests/text/fixtures/" + name);
}

// One answer of a service.
struct Reply {
  Reply() = default;
  Reply(std::string fixtureName, std::string type = "text/html; charset=utf-8", int code = 200,
        std::vector<std::pair<std::string, std::string>> extraHeaders = {})
      : fixture(std::move(fixtureName)),
        contentType(std::move(type)),
        status(code),
        headers(std::move(extraHeaders)) {}
  // Never answers (until the test ends).
  static Reply Hang() {
    Reply reply;
    reply.hang = true;
    return reply;
  }

  std::string fixture;  // file under tests/text/fixtures; empty for an empty body
  std::string contentType = "text/html; charset=utf-8";
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hang = false;
};

struct Service {
  const char* engine;  // display name (UTF-8), the key in services.ini
  const char* prefix;  // path prefix of its base address
};

inline const std::vector<Service>& TextServiceList() {
  static const std::vector<Service> list = {{"必应", "bing"},       {"谷歌", "google"},
                                            {"百度", "baidu"},      {"Excite翻译", "excite"},
                                            {"有道", "youdao"},     {"爱上翻译网", "icooc"},
                                            {"Babylon", "babylon"}, {"Worldlingo", "worldlingo"}};
  return list;
}

inline const char* PrefixOf(const std::string& engine) {
  for (const auto& s : TextServiceList())
    if (engine == s.engine) return s.prefix;
  throw std::invalid_argument("unknown engine " + engine);
}

class TextServices {
 public:
  TextServices() {
    server_.Raw().new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.Any("/.*",
                [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    server_.Start();
    AnswerNormally();
  }
  ~TextServices() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    releasedCv_.notify_all();
    server_.Stop();
  }

  // Every service answers the way it does for hello 世界, English to Chinese.
  void AnswerNormally() {
    std::lock_guard lock(mutex_);
    replies_.clear();
    fallback_.reset();
    replies_["bing"] = {"bing-ok.xml", "application/xml; charset=utf-8"};
    replies_["google"] = {"google-ok.json", "text/javascript; charset=utf-8"};
    replies_["baidu"] = {"baidu-ok.xml", "text/xml;charset=UTF-8"};
    replies_["excite"] = {"excite-ok.html", "text/html"};
    replies_["youdao"] = {"youdao-ok.xml", "text/xml;charset=UTF-8"};
    replies_["icooc"] = {"icooc-ok.html", "text/html; charset=utf-8"};
    replies_["POST worldlingo"] = {"worldlingo-form.html",
                                   "text/html; charset=UTF-8",
                                   200,
                                   {{"Set-Cookie", "JSESSIONID=wl4711; Path=/"}}};
    replies_["GET worldlingo"] = {"worldlingo-object.js",
                                  "application/x-javascript; charset=utf-8"};
  }
  // Replaces the answer of a service ("bing") or of one method of it ("GET worldlingo").
  void Set(const std::string& key, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[key] = std::move(reply);
  }
  // Every request of every service gets this answer.
  void SetAll(const Reply& reply) {
    std::lock_guard lock(mutex_);
    replies_.clear();
    fallback_ = reply;
  }

  // The services.ini of a program folder whose engines all ask this server, apart from those
  // left out; `extra` is appended as it stands.
  std::string ServicesIni(int timeoutSec, const std::vector<std::string>& leaveOut = {},
                          const std::string& extra = "") const {
    std::string ini = "[TextTS]\n";
    for (const auto& s : TextServiceList()) {
      bool skip = false;
      for (const auto& name : leaveOut) skip = skip || name == s.engine;
      if (!skip) ini += std::string(s.engine) + "=" + Base(s.prefix) + "\n";
    }
    ini += "[network]\nTimeout=" + std::to_string(timeoutSec) + "\nConnectTimeout=2\n" + extra;
    return ini;
  }
  std::string Base(const std::string& prefix) const { return server_.Base() + "/" + prefix; }
  int Port() const { return server_.Port(); }

  std::vector<RecordedRequest> RequestsOf(const std::string& engine) {
    const std::string head = std::string("/") + PrefixOf(engine) + "/";
    std::vector<RecordedRequest> out;
    for (auto& r : server_.Requests())
      if (r.path.rfind(head, 0) == 0) out.push_back(r);
    return out;
  }
  size_t RequestCount() { return server_.Requests().size(); }
  void ClearRequests() { server_.ClearRequests(); }

 private:
  void Answer(const httplib::Request& req, httplib::Response& res) {
    const size_t end = req.path.find('/', 1);
    const std::string prefix = req.path.substr(1, end == std::string::npos ? end : end - 1);
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      auto it = replies_.find(req.method + " " + prefix);
      if (it == replies_.end()) it = replies_.find(prefix);
      if (it != replies_.end()) {
        reply = it->second;
      } else if (fallback_) {
        reply = *fallback_;
      } else {
        reply = Reply("", "text/html", 404);
      }
    }
    if (reply.hang) {
      std::unique_lock lock(mutex_);
      releasedCv_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.fixture.empty() ? std::string() : Fixture(reply.fixture),
                    reply.contentType);
  }

  FixtureServer server_;
  std::mutex mutex_;
  std::condition_variable releasedCv_;
  bool released_ = false;
  std::map<std::string, Reply> replies_;
  std::optional<Reply> fallback_;
};

}  // namespace vostra::test
