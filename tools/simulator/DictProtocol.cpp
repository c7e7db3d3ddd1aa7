/*
 * Serves a minimal DICT protocol on 127.0.0.1. Start binds an ephemeral port and runs an acceptor
 * thread, which gives each connection a worker thread running Serve. Serve splits the received
 * bytes into lines and sends back whatever Answer returns. The client fds, the worker list and the
 * stopping flag are shared between threads and guarded by mutex_. Stop shuts the sockets down so
 * that blocked accept and recv calls return, then joins every thread; the destructor calls it, so
 * a started server is always wound down.
 */
#include "tools/simulator/DictProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vostra::sim {
namespace {

constexpr char kBanner[] = "220 vostra-simulator dictd-like server <mime> <0@127.0.0.1>\r\n";
constexpr size_t kMaxLine = 1024;  // RFC 2229 allows 1024 octets per command line

// The next word of a command line: a run without blanks, or a quoted string ("..." or '...',
// a backslash keeping the next character). False when none is left or a quote is not closed.
bool NextWord(std::string_view& rest, std::string& word) {
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
  if (rest.empty()) return false;
  word.clear();
  if (rest[0] == '"' || rest[0] == '\'') {
    const char quote = rest[0];
    for (size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        word += rest[++i];
      } else if (rest[i] == quote) {
        rest.remove_prefix(i + 1);
        return true;
      } else {
        word += rest[i];
      }
    }
    // An unclosed quote consumes nothing from rest. Answer turns this failure into 501 for the
    // database or word argument.
    return false;
  }
  // An unquoted word runs up to the next blank or tab, or to the end of the line when there is
  // none (npos).
  const size_t end = rest.find_first_of(" \t");
  word = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return true;
}

// Compares command names in ASCII case-insensitively, so "define" matches DEFINE. The cast to
// unsigned char keeps std::tolower defined for bytes above 127.
bool SameCommand(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One text line of a definition: a line that starts with a dot gets another.
std::string TextLine(std::string_view text) {
  // Dot-stuffing: the text block ends at a line holding a single ".", so ".net" is sent as "..net"
  // and a client strips the extra dot again.
  return (text.starts_with('.') ? "." : "") + std::string(text) + "\r\n";
}

}  // namespace

DictProtocolServer::DictProtocolServer(const Vocabulary& vocabulary, std::function<void()> delay)
    : vocabulary_(vocabulary), delay_(std::move(delay)) {}

DictProtocolServer::~DictProtocolServer() { Stop(); }

int DictProtocolServer::Start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address has port 0, so the kernel picks a free port. getsockname then reads that
  // port back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, SOMAXCONN) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(std::string("the DICT server cannot listen: ") + std::strerror(errno));
  port_ = ntohs(address.sin_port);
  // The thread starts only after port_ is set, so Port() already holds the real port when Start
  // returns.
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return port_;
}

void DictProtocolServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call to Stop, including the one from the destructor, returns here. So does a call
    // on a server that never started. stopping_ is never reset.
    if (stopping_ || listenFd_ < 0) return;
    stopping_ = true;
    // Wakes the threads blocked in accept and recv.
    ::shutdown(listenFd_, SHUT_RDWR);
    for (const int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor is joined before workers_ is walked, because AcceptLoop is the only thread that
  // appends to workers_.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  ::close(listenFd_);
  listenFd_ = -1;
}

void DictProtocolServer::AcceptLoop() {
  for (;;) {
    // The lock is taken only after accept returns, so Stop is never blocked behind a waiting
    // accept. A connection that races with Stop is closed here instead of getting a worker.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      if (stopping_) return;
      continue;
    }
    clients_.insert(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// A connection ends on QUIT, a failed send, a recv that returns 0 or an error (including the
// 10-second timeout), or more than kMaxLine bytes without a newline.
void DictProtocolServer::Serve(int fd) {
  const auto send = [fd](const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  };
  timeval timeout{10, 0};  // a silent client is let go
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string buffer;
  bool quit = !send(kBanner);
  char chunk[512];
  while (!quit) {
    // Handles one complete line per pass. Bytes that arrive after it stay in buffer for the next
    // pass, so several pipelined commands in one recv are all answered.
    const size_t end = buffer.find('\n');
    if (end == std::string::npos) {
      if (buffer.size() > kMaxLine) break;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!send(Answer(line, quit))) break;
  }
  // fd leaves clients_ under the lock before it is closed. Stop therefore never shuts down a
  // descriptor number that the system may already have reused.
  std::lock_guard lock(mutex_);
  clients_.erase(fd);
  ::close(fd);
}

// For "DEFINE * hello", with hello in the vocabulary, the reply is: 150, then a 151 line naming
// the word and database, the word with its reading, indented sense lines, a lone ".", and 250.
std::string DictProtocolServer::Answer(std::string_view line, bool& quit) const {
  std::string_view rest = line;
  std::string command;
  if (!NextWord(rest, command)) return "500 syntax error, command not recognized\r\n";
  if (SameCommand(command, "QUIT")) {
    quit = true;
    return "221 bye\r\n";
  }
  if (SameCommand(command, "CLIENT")) return "250 ok\r\n";
  if (!SameCommand(command, "DEFINE")) return "500 syntax error, command not recognized\r\n";
  std::string database, word;
  if (!NextWord(rest, database) || !NextWord(rest, word))
    return "501 syntax error, illegal parameters\r\n";
  // "*" and "!" stand for all databases and the first match. Both are accepted because this server
  // has a single database.
  if (database != "*" && database != "!" && database != kDictDatabase)
    return "550 invalid database, use SHOW DB for list\r\n";
  // The delay runs only for well-formed DEFINE requests on an accepted database, whether or not
  // the word is found.
  if (delay_) delay_();
  const Entry* entry = vocabulary_.Find(word);
  if (!entry) return "552 no match\r\n";
  std::string answer = "150 1 definitions retrieved\r\n151 \"" + entry->word + "\" " +
                       kDictDatabase + " \"" + kDictDatabaseName + "\"\r\n";
  answer += TextLine(entry->word + (entry->reading.empty() ? "" : " [" + entry->reading + "]"));
  for (const auto& sense : entry->SenseLines()) answer += TextLine("  " + sense);
  return answer + ".\r\n250 ok\r\n";
}

}  // namespace vostra::sim
