// Test support: a local HTTP server on 127.0.0.1 (ephemeral port) that answers like a web
// service and records every request it receives.
#pragma once
#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vostra::test {

struct RecordedRequest {
  std::string method;
  std::string path;                                        // without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::vector<std::pair<std::string, std::string>> form;  // decoded form fields of the body
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string Query(const std::string& name) const {
    for (auto& [k, v] : query)
      if (k == name) return v;
    return {};
  }
  std::string Form(const std::string& name) const {
    for (auto& [k, v] : form)
      if (k == name) return v;
    return {};
  }
};

class FixtureServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FixtureServer() { server_.set_keep_alive_max_count(100); }
  ~FixtureServer() { Stop(); }

  // Routes must be added before Start. The pattern is a regex over the path.
  // A request is recorded before its handler runs.
  void Get(const std::string& pattern, Handler h) { server_.Get(pattern, Recording(std::move(h))); }
  void Post(const std::string& pattern, Handler h) {
    server_.Post(pattern, Recording(std::move(h)));
  }
  // Any method.
  void Any(const std::string& pattern, Handler h) {
    Get(pattern, h);
    Post(pattern, h);
  }
  // Serves `body` with a content type for GET and POST on the pattern.
  void Serve(const std::string& pattern, std::string body, std::string contentType,
             int status = 200) {
    Any(pattern, [body, contentType, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, contentType.c_str());
    });
  }

  // A query's engines connect all at once; the library's listen backlog of 5 would leave the
  // rest waiting for a client retry, so the socket listens again with the system's maximum.
  void Start() {
    auto listening = std::make_shared<int>(-1);
    server_.set_socket_options([listening](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      *listening = sock;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (*listening >= 0) ::listen(*listening, SOMAXCONN);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  httplib::Server& Raw() { return server_; }

 private:
  Handler Recording(Handler h) {
    return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      h(req, res);
    };
  }
  void Record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // Parse the target's query ourselves so the order is the order sent.
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = Pairs(req.target.substr(q + 1));
    for (auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") !=
        std::string::npos)
      r.form = Pairs(req.body);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
  }
  static std::vector<std::pair<std::string, std::string>> Pairs(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos <= s.size()) {
      size_t amp = s.find('&', pos);
      if (amp == std::string::npos) amp = s.size();
      const std::string item = s.substr(pos, amp - pos);
      if (!item.empty()) {
        const size_t eq = item.find('=');
        out.emplace_back(httplib::detail::decode_url(item.substr(0, eq), false),
                         eq == std::string::npos
                             ? std::string()
                             : httplib::detail::decode_url(item.substr(eq + 1), false));
      }
      pos = amp + 1;
    }
    return out;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace vostra::test
