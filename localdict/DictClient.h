// A client of dictionary servers (RFC 2229): DEFINE a word in every database of a server.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "localdict/Dictionary.h"
#include "web/RunControl.h"

namespace vostra::localdict {

struct DictServer {
  std::string host;  // a name, an IPv4 address or an IPv6 address (without brackets)
  uint16_t port = 2628;
};

// "dict://host", "dict://host:port", "dict://[::1]:port"; a path after the host is ignored.
bool ParseDictAddress(std::u16string_view address, DictServer& server, std::string* error);

enum class DictOutcome {
  Answered,       // one or more definitions
  NotFound,       // 552: no database has the word
  InvalidWord,    // empty, too long, or holding control characters (never sent)
  CannotConnect,  // the name does not resolve, the connection is refused or dropped
  TimedOut,       // no connection or no complete answer within the time limits
  ProtocolError,  // the server refused (its status line is the detail) or answered unreadably
  Cancelled,      // the run control was aborted
};

struct DictLimits {
  std::chrono::milliseconds connect{10000};  // name resolution and connection
  std::chrono::milliseconds total{20000};    // the whole exchange, connection included
};

struct DictAnswer {
  DictOutcome outcome = DictOutcome::ProtocolError;
  std::string detail;          // a short reason (the server's status line where it gave one)
  std::vector<Entry> entries;  // one per definition: the database's description and its lines
};

// Connects, reads the banner, sends CLIENT, DEFINE * "word" and QUIT. Every wait is bounded by
// the limits and ends within a few milliseconds of control->Abort().
DictAnswer DictDefine(const DictServer& server, std::u16string_view word, const DictLimits& limits,
                      RunControl* control = nullptr);

// The DEFINE command for the word, quoted as the protocol wants; empty with the reason when
// the word cannot be sent.
std::string DictDefineCommand(std::u16string_view word, std::string* error);

const char* DictOutcomeName(DictOutcome outcome);

}  // namespace vostra::localdict
