// HTTP on libcurl, in the three forms the engines use: a browser-like page fetch, a request object
// in the manner of XMLHTTP (open / setRequestHeader / send / abort), and a form post; and answers
// that arrive as a stream (a language model's server-sent events), handed over piece by piece.
// Every transfer obeys the [network] limits of services.ini and ends within about 100 ms when
// its run is aborted (RunControl) or abort() is called from another thread.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/RunControl.h"

namespace vostra::web {

class XmlDocument;

// Transport failure, abort, time-out, oversized answer or HTTP error status.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& what, TransferFailure failure = TransferFailure::Other,
                     long status = 0)
      : std::runtime_error(what), failure_(failure), status_(status) {}
  TransferFailure Failure() const { return failure_; }
  long Status() const { return status_; }  // the HTTP error status, 0 for transport failures

 private:
  TransferFailure failure_;
  long status_;
};

struct NetworkLimits {
  long connectTimeoutSec = 10;
  long totalTimeoutSec = 20;
  size_t maxBodyBytes = 8u << 20;
  std::string proxy;      // empty: the environment's proxy variables, as libcurl reads them
  std::string proxyUser;  // the proxy's credentials (keys.ini [network]); secrets
  std::string proxyPassword;
  long modelTimeoutSec = 60;  // a language model's whole streamed answer ([network] ModelTimeout)
};

struct HttpResponse {
  long status = 0;
  std::string contentType;  // the Content-Type header as sent, empty when none
  std::string body;         // raw bytes
  std::string effectiveUrl;
};

// The largest request sent: an address (servers refuse far shorter ones) and a body (services
// limit the text of one request far below it). A longer one fails before anything is sent, with
// a reason that says the text is too long.
inline constexpr size_t kMaxRequestUrlBytes = 64u << 10;
inline constexpr size_t kMaxRequestBodyBytes = 2u << 20;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool followRedirects = false;  // at most 5 when set
  long timeoutSec = 0;           // the whole transfer; 0: the [network] Timeout
  bool direct = false;           // past every proxy: a service on this computer
};

// One curl easy handle with its cookie store: the requests of one session share cookies.
class HttpSession {
 public:
  explicit HttpSession(RunControl* control = nullptr);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Performs one request. Throws HttpError on transport failure, abort, time-out, a request or an
  // answer larger than its limit; HTTP error statuses are returned, not thrown. Every request is
  // noted in the run's transfer log (RunControl) when the session has one.
  HttpResponse Perform(const HttpRequest& request);

  // Takes one piece of an answer as it arrives; false ends the transfer there, the answer then
  // counting as complete. It must not throw.
  using ChunkReceiver = std::function<bool(std::string_view chunk)>;
  // Perform for answers that come as a stream: the body of an answer with a status below 400
  // goes to onChunk piece by piece as it arrives (the response's body stays empty); an error
  // answer is kept whole in the body, as Perform keeps it. Time limits, aborts, the size limit
  // (over all pieces) and the transfer log as for Perform.
  HttpResponse PerformStreaming(const HttpRequest& request, const ChunkReceiver& onChunk);
  // Ends a transfer in progress from any thread; the session stays aborted.
  void Abort();

 private:
  HttpResponse Transfer(const HttpRequest& request, const ChunkReceiver* receiver);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A GET of a page as a desktop browser asks for it: its default headers, redirects followed.
HttpRequest PageRequest(std::string url);

// PageRequest performed, redirects followed (at most 5). Throws HttpError as Perform does, and
// for a status of 400 or above.
HttpResponse FetchPage(const std::string& url, RunControl* control = nullptr);

// The request object of the XML HTTP kind. Synchronous only; one object keeps its cookies across
// its requests.
class XmlHttpRequest {
 public:
  explicit XmlHttpRequest(RunControl* control = nullptr);
  ~XmlHttpRequest();

  // The method text is sent upper-cased ("post" -> POST).
  void open(const std::u16string& method, const std::u16string& url, bool async = false);
  void setRequestHeader(const std::u16string& name, const std::u16string& value);
  // Sends the body as UTF-8 and waits for the whole answer. Throws HttpError on transport
  // failure, abort, time-out or a status of 400 or above.
  void send(const std::u16string& body = {});
  void abort();  // from any thread

  long status() const;
  // The answer decoded by its charset (Content-Type, else an XML declaration), default UTF-8.
  std::u16string responseText() const;
  // The answer parsed as XML; an empty document when it is not well-formed.
  XmlDocument responseXML() const;

 private:
  HttpSession session_;
  HttpRequest pending_;
  HttpResponse response_;
};

// Form posts of name=value lines, as a plain HTTP client component sends them.
class FormPoster {
 public:
  explicit FormPoster(RunControl* control = nullptr);
  ~FormPoster();

  std::u16string ContentType;   // request content type; empty or "text/html" send a form type
  std::u16string CacheControl;  // sent as Cache-Control when not empty

  // Posts the lines as a form body; no redirects are followed. Returns the answer decoded by the
  // charset its content type declares (GBK and GB2312 read as GB18030); without a declared (or
  // with an unknown) charset, byte per character. Throws HttpError on failure or a status of
  // 400 or above.
  std::u16string Post(const std::u16string& url, const std::vector<std::u16string>& lines);
  void Abort();

  // Lines with "=" get their value (after the first "=") encoded with EncodeUrlParam, names
  // unchanged; lines without "=" stay; one line is the body trimmed, more are joined with "&".
  static std::string BuildFormBody(const std::vector<std::u16string>& lines);

 private:
  HttpSession session_;
};

// The [network] limits currently in force (services.ini).
NetworkLimits CurrentLimits();

}  // namespace vostra::web
