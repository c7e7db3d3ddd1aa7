/*
 * Looks a word up on a DICT server, with every wait bounded by one overall deadline and cut short
 * by the run control's abort. A numeric host is taken as is; a name is resolved on a detached
 * thread. The socket is non-blocking, and WaitFor polls it beside the eventfd that Wakeup signals
 * on abort. DictDefine connects, expects the 220 banner and sends CLIENT and DEFINE together.
 * Conversation then reads CR LF lines with size limits, and ReadDefinitions turns the 150/151/250
 * answer into entries before a QUIT with a short grace. Each step reports trouble as a Failure,
 * which becomes the answer's outcome and detail.
 */
#include "localdict/DictClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::localdict {
namespace {

using Clock = std::chrono::steady_clock;

// DictDefineCommand refuses a command longer than this, counting the added quotes, the escapes and
// the CR LF.
constexpr size_t kMaxCommand = 1024;  // the protocol's limit on a command line
// ReadLine fails once this many bytes sit in the buffer without a line feed; one more chunk may be
// appended before the check, so the buffer can reach this plus one chunk.
constexpr size_t kMaxLine = 64 * 1024;
// Counted over the whole conversation, banner and status lines included, not per definition.
constexpr size_t kMaxAnswer = 32 * 1024 * 1024;
// Every line becomes a string of its own: a flood of short lines costs far more than its bytes.
constexpr size_t kMaxAnswerLines = 100000;
// Upper bound on waiting for the reply to QUIT; it never extends the overall deadline.
constexpr auto kQuitGrace = std::chrono::milliseconds(200);

// What a failed step hands back; DictDefine copies both fields into the DictAnswer.
struct Failure {
  DictOutcome outcome;
  std::string detail;
};

// Sole owner of one descriptor (-1 for none): it is closed on destruction or when Reset replaces
// it. Copying is deleted so that no descriptor is closed twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The abort signal as a descriptor that poll() can watch beside the socket.
class Wakeup {
 public:
  // The listener writes 1 to the eventfd, which makes it readable for poll() until read. If
  // eventfd fails, the descriptor is -1, the write does nothing and WaitFor polls the watched
  // descriptor alone.
  explicit Wakeup(RunControl* control)
      : control_(control), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (control_) {
      const int fd = fd_.Get();
      listener_ = control_->AddListener([fd] {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
      });
    }
  }
  // The destructor body runs before fd_ is destroyed, so the listener is removed while its
  // descriptor is still open.
  ~Wakeup() {
    // Once RemoveListener returns, the listener is not running and will not run again.
    if (control_) control_->RemoveListener(listener_);
  }
  // Without a run control nothing can abort, and this is always false.
  bool Aborted() const { return control_ && control_->Aborted(); }
  int Fd() const { return fd_.Get(); }

 private:
  RunControl* control_;
  FileDescriptor fd_;
  int listener_ = 0;
};

enum class WaitResult { Ready, TimedOut, Aborted, Failed };

// Waits until `fd` has one of `events`, the deadline passes or the run is aborted.
WaitResult WaitFor(int fd, short events, Clock::time_point deadline, const Wakeup& wakeup) {
  while (true) {
    if (wakeup.Aborted()) return WaitResult::Aborted;
    // Rounded up, so a remainder under a millisecond still polls once instead of timing out early:
    // 1500.2 ms left gives a 1501 ms poll.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return WaitResult::TimedOut;
    pollfd fds[2] = {{fd, events, 0}, {wakeup.Fd(), POLLIN, 0}};
    // Each poll is capped at 60 s so the count fits an int; a longer wait simply loops. With no
    // wakeup descriptor only the first entry is polled, and fds[1].revents stays 0.
    const int n = ::poll(fds, wakeup.Fd() >= 0 ? 2 : 1,
                         static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (fds[1].revents) return WaitResult::Aborted;
    if (fds[0].revents) return WaitResult::Ready;
  }
}

// Name resolution may block for long in the resolver; it runs on a thread of its own that the
// caller stops waiting for at the deadline or on abort (the thread ends on its own later).
struct Resolution {
  std::mutex mutex;
  bool done = false;
  int rc = 0;
  addrinfo* result = nullptr;
  FileDescriptor ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  ~Resolution() {
    if (result) freeaddrinfo(result);
  }
};

struct AddrInfoDeleter {
  void operator()(addrinfo* p) const {
    if (p) freeaddrinfo(p);
  }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// An address literal resolves at once through AI_NUMERICHOST, with no lookup and no thread. Only
// when that fails is a name lookup started on a detached thread that copies the host, port and
// hints. The caller then waits on the eventfd up to the deadline. On timeout or abort the thread
// keeps running, and its result is freed with the Resolution.
bool Resolve(const DictServer& server, Clock::time_point deadline, const Wakeup& wakeup,
             AddrInfoList& list, Failure& failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string port = std::to_string(server.port);
  addrinfo* result = nullptr;
  if (::getaddrinfo(server.host.c_str(), port.c_str(), &hints, &result) == 0) {
    list.reset(result);
    return true;
  }
  auto resolution = std::make_shared<Resolution>();
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  std::thread([resolution, host = server.host, port, hints] {
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    std::lock_guard lock(resolution->mutex);
    resolution->rc = rc;
    resolution->result = found;
    resolution->done = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(resolution->ready.Get(), &one, sizeof one);
  }).detach();
  switch (WaitFor(resolution->ready.Get(), POLLIN, deadline, wakeup)) {
    case WaitResult::Ready: break;
    case WaitResult::Aborted: failure = {DictOutcome::Cancelled, "cancelled"}; return false;
    case WaitResult::TimedOut:
      failure = {DictOutcome::TimedOut, "the name " + server.host + " did not resolve in time"};
      return false;
    case WaitResult::Failed:
      failure = {DictOutcome::CannotConnect, "cannot wait for the name"};
      return false;
  }
  // The thread writes the eventfd while holding the lock, so taking it here waits until the result
  // is complete.
  std::lock_guard lock(resolution->mutex);
  if (resolution->rc != 0 || !resolution->result) {
    failure = {DictOutcome::CannotConnect,
               "cannot resolve " + server.host + ": " + ::gai_strerror(resolution->rc)};
    return false;
  }
  // The list passes to the caller, and the Resolution's destructor, seeing null, leaves it alone.
  list.reset(std::exchange(resolution->result, nullptr));
  return true;
}

// Tries the addresses in the resolver's order with one non-blocking socket each; Reset closes the
// previous attempt's socket. An immediate error moves on to the next address. A timeout or an
// abort ends the whole attempt, since the deadline covers resolution and every address. On failure
// the detail carries the last address's error.
bool Connect(const DictServer& server, Clock::time_point deadline, const Wakeup& wakeup,
             FileDescriptor& socketFd, Failure& failure) {
  AddrInfoList addresses;
  if (!Resolve(server, deadline, wakeup, addresses, failure)) return false;
  std::string lastError = "no address";
  for (addrinfo* a = addresses.get(); a; a = a->ai_next) {
    socketFd.Reset(
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (socketFd.Get() < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    if (::connect(socketFd.Get(), a->ai_addr, a->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) {
      lastError = std::strerror(errno);
      continue;
    }
    // A non-blocking connect in progress becomes writable once it has succeeded or failed;
    // SO_ERROR below tells which.
    switch (WaitFor(socketFd.Get(), POLLOUT, deadline, wakeup)) {
      case WaitResult::Ready: break;
      case WaitResult::Aborted: failure = {DictOutcome::Cancelled, "cancelled"}; return false;
      case WaitResult::TimedOut:
        failure = {DictOutcome::TimedOut, "no connection to " + server.host + ":" +
                                              std::to_string(server.port) + " in time"};
        return false;
      case WaitResult::Failed: lastError = std::strerror(errno); continue;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socketFd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      return true;
    // If getsockopt itself failed, `error` is still 0 and errno holds its reason.
    lastError = std::strerror(error ? error : errno);
  }
  failure = {DictOutcome::CannotConnect, "cannot connect to " + server.host + ":" +
                                             std::to_string(server.port) + ": " + lastError};
  return false;
}

// Line-oriented conversation over the connected socket.
class Conversation {
 public:
  Conversation(int fd, Clock::time_point deadline, const Wakeup& wakeup)
      : fd_(fd), deadline_(deadline), wakeup_(wakeup) {}

  // Sends all of `text`, looping over partial sends and waiting for POLLOUT when the socket buffer
  // is full. MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
  bool Send(std::string_view text, Failure& failure) {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n > 0) {
        text.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!Wait(POLLOUT, failure)) return false;
        continue;
      }
      failure = {DictOutcome::CannotConnect,
                 std::string("connection lost: ") + std::strerror(errno)};
      return false;
    }
    return true;
  }

  // One line without its CR LF.
  bool ReadLine(std::string& line, Failure& failure) {
    while (true) {
      const size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        line.assign(buffer_, 0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        return true;
      }
      // Remembers how far the buffer has been searched, so a line that spans several chunks is
      // scanned once. After a line is taken the rest is unscanned again, hence the reset to 0
      // above.
      scanned_ = buffer_.size();
      if (buffer_.size() > kMaxLine) {
        failure = {DictOutcome::ProtocolError, "the server sent a line too long"};
        return false;
      }
      char chunk[16384];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        received_ += static_cast<size_t>(n);
        if (received_ > kMaxAnswer) {
          failure = {DictOutcome::ProtocolError, "the answer is too large"};
          return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        // Once the server has greeted, its closing is a broken answer, not a failed connection.
        failure = greeted_
                      ? Failure{DictOutcome::ProtocolError,
                                "the server closed the connection before its answer was complete"}
                      : Failure{DictOutcome::CannotConnect, "the server closed the connection"};
        return false;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!Wait(POLLIN, failure)) return false;
        continue;
      }
      failure = {DictOutcome::CannotConnect,
                 std::string("connection lost: ") + std::strerror(errno)};
      return false;
    }
  }

  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  // The banner came: the connection stands.
  void Greeted() { greeted_ = true; }

 private:
  // Turns a wait's result into a Failure; a failed poll reports the errno that poll() left.
  bool Wait(short events, Failure& failure) {
    switch (WaitFor(fd_, events, deadline_, wakeup_)) {
      case WaitResult::Ready: return true;
      case WaitResult::Aborted: failure = {DictOutcome::Cancelled, "cancelled"}; return false;
      case WaitResult::TimedOut:
        failure = {DictOutcome::TimedOut, "no complete answer in time"};
        return false;
      case WaitResult::Failed: break;
    }
    failure = {DictOutcome::CannotConnect, std::string("connection lost: ") + std::strerror(errno)};
    return false;
  }

  int fd_;
  Clock::time_point deadline_;
  const Wakeup& wakeup_;
  std::string buffer_;
  // Offset into buffer_ up to which no line feed was found.
  size_t scanned_ = 0;
  // Total bytes received, checked against kMaxAnswer.
  size_t received_ = 0;
  bool greeted_ = false;
};

// Returns the three-digit code only when the line is three digits alone or followed by a space:
// "250 ok" gives 250, while "25", "2500" and "25x" give -1. from_chars accepts a minus sign, so
// "-12 x" gives -12; callers treat every negative code as unreadable.
int StatusCode(std::string_view line) {
  if (line.size() < 3) return -1;
  int code = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + 3, code);
  if (ec != std::errc() || end != line.data() + 3 || (line.size() > 3 && line[3] != ' ')) return -1;
  return code;
}

// The next parameter of a status line: a quoted string (backslash escapes) or an atom.
std::string NextParameter(std::string_view& rest) {
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  std::string value;
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    const char quote = rest[0];
    size_t i = 1;
    for (; i < rest.size() && rest[i] != quote; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    // min() keeps an unclosed quote from removing more than is there.
    rest.remove_prefix(std::min(rest.size(), i + 1));
    return value;
  }
  const size_t space = rest.find(' ');
  value = rest.substr(0, space);
  rest.remove_prefix(space == std::string_view::npos ? rest.size() : space);
  return value;
}

// The server's line is cut to 200 bytes so a long status line cannot swell the detail.
Failure Refused(std::string_view statusLine) {
  return {DictOutcome::ProtocolError,
          "the server answered: " + std::string(statusLine.substr(0, 200))};
}

// Reads the answer to DEFINE: 552 means NotFound, 150 opens a list of 151 blocks, and 250 closes
// it. Each block's text runs to a line holding a single dot. Entries read before a failure stay in
// `entries`, but DictDefine discards them. The kMaxAnswerLines limit counts text lines over all
// blocks together.
bool ReadDefinitions(Conversation& talk, std::vector<Entry>& entries, Failure& failure) {
  std::string line;
  if (!talk.ReadLine(line, failure)) return false;
  int code = StatusCode(line);
  if (code == 552) {
    failure = {DictOutcome::NotFound, "no match"};
    return false;
  }
  if (code != 150) {
    failure = code < 0 ? Failure{DictOutcome::ProtocolError, "unreadable answer"} : Refused(line);
    return false;
  }
  // The count from "150 n definitions retrieved" is kept only for the error message below, cut to
  // 20 characters.
  std::string_view count = std::string_view(line).substr(3);
  const std::string promised = NextParameter(count);
  size_t lines = 0;
  while (true) {
    if (!talk.ReadLine(line, failure)) return false;
    code = StatusCode(line);
    if (code == 250) {
      if (!entries.empty()) return true;
      // "150 n definitions" then nothing is not a "no match" (that is 552).
      failure = {DictOutcome::ProtocolError,
                 "the server announced " + promised.substr(0, 20) + " definitions and sent none"};
      return false;
    }
    if (code != 151) {
      failure = code < 0 ? Failure{DictOutcome::ProtocolError, "unreadable answer"} : Refused(line);
      return false;
    }
    std::string_view rest = std::string_view(line).substr(3);
    NextParameter(rest);  // the headword
    const std::string database = NextParameter(rest);
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    // The description is usually quoted; if not, the rest of the line is taken as it stands.
    std::string description = !rest.empty() && (rest[0] == '"' || rest[0] == '\'')
                                  ? NextParameter(rest)
                                  : std::string(rest);
    Entry entry;
    // An entry is named after the database's description, falling back to the database name when
    // the description is empty.
    entry.name = FromUtf8(description.empty() ? database : description);
    while (true) {
      if (!talk.ReadLine(line, failure)) return false;
      if (line == ".") break;
      if (++lines > kMaxAnswerLines) {
        failure = {DictOutcome::ProtocolError, "the answer is too large"};
        return false;
      }
      std::string_view text = line;
      if (text.starts_with("..")) text.remove_prefix(1);  // dot-stuffing
      entry.lines.push_back(FromUtf8(text));
    }
    while (!entry.lines.empty() && Trim(entry.lines.back()).empty()) entry.lines.pop_back();
    entries.push_back(std::move(entry));
  }
}

}  // namespace

// "?" for a value outside the enumeration.
const char* DictOutcomeName(DictOutcome outcome) {
  switch (outcome) {
    case DictOutcome::Answered: return "answered";
    case DictOutcome::NotFound: return "not found";
    case DictOutcome::InvalidWord: return "invalid word";
    case DictOutcome::CannotConnect: return "cannot connect";
    case DictOutcome::TimedOut: return "timed out";
    case DictOutcome::ProtocolError: return "protocol error";
    case DictOutcome::Cancelled: return "cancelled";
  }
  return "?";
}

bool ParseDictAddress(std::u16string_view address, DictServer& server, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  std::string text = ToUtf8(Trim(address));
  constexpr std::string_view kScheme = "dict://";
  if (text.size() < kScheme.size() ||
      !EqualsIgnoreAsciiCase(FromUtf8(text.substr(0, kScheme.size())), u"dict://"))
    return fail("not a dict:// address");
  std::string_view rest = std::string_view(text).substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host, port;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return fail("unclosed [ in the address");
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest[0] != ':') return fail("bad address after ]");
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port = rest.substr(colon + 1);
  }
  // Spaces and control characters would break the host name, so they are refused.
  if (host.empty()) return fail("no host in the address");
  for (char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return fail("bad host in the address");
  server.host = host;
  server.port = 2628;
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return fail("bad port in the address");
    server.port = static_cast<uint16_t>(value);
  }
  return true;
}

// Control bytes, CR and LF among them, are refused so the word cannot end the command line early.
// A quote or backslash is escaped, so the word a"b becomes DEFINE * "a\"b" followed by CR LF. The
// length is checked after escaping.
std::string DictDefineCommand(std::u16string_view word, std::string* error) {
  const std::string utf8 = ToUtf8(word);
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return std::string();
  };
  if (utf8.empty()) return fail("empty word");
  for (unsigned char c : utf8)
    if (c < 0x20 || c == 0x7F) return fail("the word holds a line break or a control character");
  std::string command = "DEFINE * \"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') command += '\\';
    command += c;
  }
  command += "\"\r\n";
  if (command.size() > kMaxCommand) return fail("the word is too long");
  return command;
}

// An invalid word is reported before any connection is made.
DictAnswer DictDefine(const DictServer& server, std::u16string_view word, const DictLimits& limits,
                      RunControl* control) {
  DictAnswer answer;
  std::string why;
  const std::string define = DictDefineCommand(word, &why);
  if (define.empty()) {
    answer.outcome = DictOutcome::InvalidWord;
    answer.detail = why;
    return answer;
  }
  const Wakeup wakeup(control);
  const auto start = Clock::now();
  const auto deadline = start + limits.total;
  // The connect deadline never passes the total one: with limits of 10 s and 20 s the connection
  // has 10 s, and with a 5 s total it has 5 s.
  const auto connectDeadline = start + std::min(limits.connect, limits.total);
  Failure failure{DictOutcome::ProtocolError, ""};
  // Entries are cleared so that a failed answer never carries partial definitions.
  auto finish = [&](const Failure& f) {
    answer.outcome = f.outcome;
    answer.detail = f.detail;
    answer.entries.clear();
    return answer;
  };
  if (wakeup.Aborted()) return finish({DictOutcome::Cancelled, "cancelled"});
  FileDescriptor socketFd;
  if (!Connect(server, connectDeadline, wakeup, socketFd, failure)) return finish(failure);
  Conversation talk(socketFd.Get(), deadline, wakeup);
  std::string line;
  if (!talk.ReadLine(line, failure)) return finish(failure);
  if (const int code = StatusCode(line); code != 220)
    return finish(code < 0 ? Failure{DictOutcome::ProtocolError, "no DICT server banner"}
                           : Refused(line));
  talk.Greeted();
  // CLIENT is informational: its answer is read but not required to be 250.
  if (!talk.Send("CLIENT vostra\r\n" + define, failure)) return finish(failure);
  if (!talk.ReadLine(line, failure)) return finish(failure);
  if (StatusCode(line) < 0) return finish({DictOutcome::ProtocolError, "unreadable answer"});
  std::vector<Entry> entries;
  const bool answered = ReadDefinitions(talk, entries, failure);
  // A 552 still ends with QUIT; any other failure returns at once, without it.
  if (!answered && failure.outcome != DictOutcome::NotFound) return finish(failure);
  // Say goodbye, but do not let a slow farewell hold up the answer.
  if (talk.Send("QUIT\r\n", failure)) {
    // With 18 s of a 20 s total gone, the QUIT reply gets 200 ms; with 19.9 s gone, only 100 ms.
    // Its failure is ignored, and the answer below no longer reads `failure`.
    talk.SetDeadline(std::min(deadline, Clock::now() + kQuitGrace));
    talk.ReadLine(line, failure);
  }
  if (!answered || entries.empty()) return finish({DictOutcome::NotFound, "no match"});
  answer.outcome = DictOutcome::Answered;
  answer.detail.clear();
  answer.entries = std::move(entries);
  return answer;
}

}  // namespace vostra::localdict
