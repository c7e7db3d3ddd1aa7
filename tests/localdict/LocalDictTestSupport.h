// Shared by the local dictionary tests: temporary folders, dictionaries written into them,
// running the real peers (sdcv, dictd, dict, dictzip) and a line-protocol fixture server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TextCodec.h"
#include "localdict/StarDictWriter.h"

// environ is the process's current environment: Run copies it with overrides, and DictdProcess
// passes it on unchanged.
extern char** environ;

namespace vostra::test {

namespace fs = std::filesystem;

// A fresh directory that lasts as long as the object; its whole tree is deleted when the object
// goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in the buffer itself, so the pattern is passed as
    // writable data and its final contents become the path.
    std::string pattern = (fs::temp_directory_path() / "vostra-dicts-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    ::chmod(path_.c_str(), 0755);  // dictd reads it as its own user
  }
  ~TempDir() {
    // The error_code overload keeps remove_all from throwing inside a destructor; a tree that
    // cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The whole file as bytes, opened in binary mode so line ends are not translated.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates any missing parent folders first, then replaces the whole file with the given bytes.
inline void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A StarDict dictionary of plain-text articles at <folder>/<base>.*.
inline void WriteStarDict(const fs::path& folder, const std::string& base, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& articles,
                          const std::vector<std::pair<std::string, std::string>>& synonyms = {},
                          localdict::StarDictWriterOptions options = {}) {
  // options arrives by value, so setting the bookname here leaves the caller's options untouched.
  options.bookname = name;
  localdict::StarDictWriter writer(options);
  for (const auto& [word, article] : articles) writer.Add(word, article);
  for (const auto& [synonym, word] : synonyms) writer.AddSynonym(synonym, word);
  fs::create_directories(folder);
  std::string error;
  // A failed write becomes a std::runtime_error carrying the writer's message, which ends the
  // calling test.
  if (!writer.Write(folder / base, &error)) throw std::runtime_error(error);
}

// Where a program is installed (PATH, then the system folders that PATH may lack).
inline std::optional<fs::path> FindProgram(const std::string& name) {
  // Search order is each PATH entry from left to right, then the four fixed folders; a folder
  // named twice is simply checked twice.
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string dir; std::getline(s, dir, ':');) dirs.push_back(dir);
  }
  for (const char* extra : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) dirs.emplace_back(extra);
  for (const auto& dir : dirs) {
    const fs::path candidate = fs::path(dir) / name;
    // Empty PATH entries are skipped rather than read as the current folder, and the first
    // executable match wins.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// status is the exit code when the program exited; out and err hold everything it wrote to stdout
// and stderr.
struct RunResult {
  int status = -1;  // exit status, -1 when it did not end normally
  std::string out, err;
};

// Runs a program (no shell) with extra environment variables, its output collected; killed
// after the time limit.
inline RunResult Run(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
  // Output goes to files in a private scratch folder rather than to pipes. The loop below only
  // polls and never reads, and a file never fills up and blocks the child.
  TempDir scratch;
  const fs::path outPath = scratch / "out", errPath = scratch / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so a program that reads input sees end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> envStrings;
  // Inherited variables are copied unless the caller overrides them, so each overridden name
  // appears once with the caller's value. For example, env {"LANG","C"} drops the inherited LANG
  // entry and appends LANG=C.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key)) envStrings.push_back(entry);
  }
  for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawn takes char* arrays, so the arguments are copied into strings this function owns
  // and can hand out writable pointers to.
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  // args[0] is used as the path itself (posix_spawn, not posix_spawnp), so there is no PATH search
  // and argv[0] has to be a path such as the one FindProgram returns.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn call reports an error, status stays -1 and err names the program that could not
  // be started.
  if (rc != 0) {
    result.err = "cannot start " + argv[0];
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 2 ms. Past the deadline the child gets SIGKILL and the blocking waitpid reaps it,
  // so no zombie is left.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by a signal, including the time-limit kill, is not WIFEXITED and reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads which one. The
  // socket is closed so the caller can bind that port; another process can take it in between, and
  // DictdProcess tries up to five ports for that reason.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool Connectable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Debian's dictd in the foreground on a free local port, with a configuration of its own that
// serves the given databases (name -> index and data file).
class DictdProcess {
 public:
  DictdProcess(const fs::path& dictd,
               const std::vector<std::tuple<std::string, fs::path, fs::path>>& databases) {
    // The configuration goes into this object's own TempDir. dir_ is a member, already constructed
    // before this body runs.
    std::string config =
        "global {\n  listen_to 127.0.0.1\n  pid_file " + (dir_ / "dictd.pid").string() + "\n}\n";
    // Each database becomes a block naming its files, with the tuple's second path as the index
    // and its third as the data.
    for (const auto& [name, index, data] : databases)
      config += "database " + name + " {\n  data \"" + data.string() + "\"\n  index \"" +
                index.string() + "\"\n}\n";
    WriteFile(dir_ / "dictd.conf", config);
    ::chmod((dir_ / "dictd.conf").c_str(), 0644);
    // Up to five attempts, each on a newly chosen port, stopping at the first one Start marks as
    // running through pid_. After five failures Running() is false.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      port_ = FreePort();
      Start(dictd);
    }
  }
  // dictd is stopped and reaped here. dir_, with the configuration and the log, is destroyed only
  // after this body has run, so the files outlive the process.
  ~DictdProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  // dictd's stderr, which Start redirects into dictd.err in the private folder.
  std::string Log() const { return ReadFile(dir_ / "dictd.err"); }

 private:
  void Start(const fs::path& dictd) {
    const std::string port = std::to_string(port_);
    const std::string conf = (dir_ / "dictd.conf").string();
    const std::string err = (dir_ / "dictd.err").string();
    // nodetach keeps dictd in the foreground, so the spawned pid is the server itself and can be
    // waited on and killed.
    std::vector<std::string> argv = {dictd.string(), "-d",       "nodetach", "--config",
                                     conf,           "-p",       port,       "--listen-to",
                                     "127.0.0.1",    "--locale", "C.UTF-8"};
    std::vector<char*> args;
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // stdout is discarded, and stderr is kept in dictd.err for Log().
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    // Ready once it accepts connections; it loads its indexes first.
    for (int i = 0; i < 1500; ++i) {
      int status;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // it gave up (port taken?)
      // pid_ is set only once a connection succeeds, so Running() means the server answered, not
      // merely that it started.
      if (Connectable(port_)) {
        pid_ = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    // The server never became reachable in time: it is killed and reaped, and pid_ stays -1 for
    // the constructor's next attempt.
    int status;
    ::waitpid(pid, &status, 0);
  }

  // Holds dictd.conf, dictd.pid and dictd.err for this process.
  TempDir dir_;
  // -1 until Start sees the server accept a connection.
  pid_t pid_ = -1;
  int port_ = 0;
};

// A TCP server on 127.0.0.1 that runs a script per connection: the test writes what the server
// says and reads what the client sent.
class LineServer {
 public:
  // One accepted socket as the script sees it, with buffered line reading and complete sends. It
  // does not own the descriptor; the worker thread that made it closes it.
  class Connection {
   public:
    explicit Connection(int fd) : fd_(fd) {}
    void Send(std::string_view text) {
      while (!text.empty()) {
        // send may take only part of the text, so the loop sends the rest. MSG_NOSIGNAL makes
        // writing to a closed peer return an error instead of raising SIGPIPE, and any error ends
        // the send quietly.
        const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
      }
    }
    // One line without CR LF; false when the client closed the connection.
    bool ReadLine(std::string& line) {
      while (true) {
        // Bytes after the first newline stay in buffer_ for the next call, so lines split across
        // recv calls, or several lines in one, come out one at a time.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
          line = buffer_.substr(0, nl);
          // Only one trailing CR is removed, so "a\r\n" gives "a".
          if (!line.empty() && line.back() == '\r') line.pop_back();
          buffer_.erase(0, nl + 1);
          return true;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // On close or error, a partial line without its newline stays unread in buffer_ and false
        // is returned.
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
      }
    }
    // Waits until the client closes the connection (or the server stops).
    void WaitForClose() {
      char chunk[256];
      // Discards whatever the client still sends. recv returns 0 at close, or fails once the
      // destructor shuts the socket down.
      while (::recv(fd_, chunk, sizeof chunk, 0) > 0) {
      }
    }

   private:
    int fd_;
    std::string buffer_;
  };
  using Script = std::function<void(Connection&)>;

  explicit LineServer(Script script) : script_(std::move(script)) {
    // SOCK_CLOEXEC keeps the listening socket out of the programs started by Run or DictdProcess.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The socket is bound to port 0 and stays open, so the port getsockname reports remains this
    // server's, unlike the one FreePort returns.
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listen_, 16);
    // The accept thread starts last, once port_ and the listening socket are ready.
    thread_ = std::thread([this] { Serve(); });
  }
  ~LineServer() {
    // Shutdown runs in this order. The flag and the shut listening socket make accept4 fail, so
    // Serve returns. Shutting the open connections wakes scripts blocked in recv, so ReadLine
    // returns false and WaitForClose ends.
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // The accept thread is joined before the workers because it is the only thread that adds to
    // workers_; after the join that list no longer changes.
    thread_.join();
    for (auto& t : workers_) t.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  std::string Address() const { return "dict://127.0.0.1:" + std::to_string(port_); }
  // Every line the clients sent, in order.
  std::vector<std::string> Received() {
    // A copy taken under the lock, so the caller can read it while workers are still recording.
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Scripts call this for each line they want kept; lines from different connections interleave in
  // the order of these calls.
  void Record(const std::string& line) {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
  }
  // Counts every accepted connection, including those whose script has finished.
  int Connections() const { return connections_.load(); }

 private:
  void Serve() {
    // Each accepted connection gets its own thread running the script, so a script that waits does
    // not hold up later clients.
    while (!stopping_) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      // accept4 fails once the destructor shuts the listening socket down, which ends this loop.
      if (fd < 0) return;
      ++connections_;
      {
        std::lock_guard lock(mutex_);
        // Registered under the lock so the destructor can shut the connection down while its
        // script is still reading.
        open_.push_back(fd);
      }
      workers_.emplace_back([this, fd] {
        Connection connection(fd);
        script_(connection);
        {
          std::lock_guard lock(mutex_);
          // The descriptor is removed from open_ before it is closed, so the destructor never
          // shuts down a descriptor number that may already be reused.
          std::erase(open_, fd);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
      });
    }
  }

  Script script_;
  int listen_ = -1;
  int port_ = 0;
  // Set by the destructor and read by the accept thread.
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
  // Guards open_ and received_.
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::string> received_;
};

// A dictd dictionary at <folder>/<base>.index and .dict, the index lines in the given order
// (dictd wants them sorted: callers give them so).
inline std::string DictdNumber(uint64_t value) {
  // Writes value in base 64, most significant digit first, with each digit taken from this table.
  // The do loop gives zero a single digit: 0 gives "A". For 64, 64 % 64 = 0 gives "A", then 1 puts
  // "B" in front, giving "BA".
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 64]);
    value /= 64;
  } while (value);
  return out;
}
inline void WriteDictd(const fs::path& folder, const std::string& base,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string index, data;
  for (const auto& [headword, article] : entries) {
    // Offsets count bytes into the concatenated article file. Entries ("a","xyz") and ("b","hi")
    // give the lines "a\tA\tD" and "b\tD\tC": the second article starts where the first one's
    // three bytes end.
    index += headword + "\t" + DictdNumber(data.size()) + "\t" + DictdNumber(article.size()) + "\n";
    data += article;
  }
  WriteFile(folder / (base + ".index"), index);
  WriteFile(folder / (base + ".dict"), data);
}

// Converts each UTF-16 line to UTF-8, so expectations can be written as plain string literals.
inline std::vector<std::string> Utf8Lines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(ToUtf8(line));
  return out;
}

}  // namespace vostra::test
