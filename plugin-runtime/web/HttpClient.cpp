#include "HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "plugin-runtime/Outcome.h"
#include "plugin-runtime/web/Charset.h"
#include "plugin-runtime/web/ServiceConfig.h"
#include "plugin-runtime/web/XmlDocument.h"

namespace vostra::web {
namespace {

// What a desktop browser sends; some services answer other clients differently or not at all.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";
constexpr const char* kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kPageLanguage = "zh-CN,zh;q=0.9,en;q=0.8";
constexpr long kMaxRedirects = 5;
// Upper bound of one wait in the transfer loop; an abort wakes the wait at once.
constexpr int kPollMs = 1000;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  void Add(const std::string& line) {
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  }
};


TransferFailure ClassifyCurlResult(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransferFailure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransferFailure::CannotConnect;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransferFailure::Aborted;
    default:
      return TransferFailure::Other;
  }
}

// curl's message, with whether a time-out happened before or after the connection stood.
std::string DescribeCurlFailure(CURL* easy, CURLcode result, const std::string& text) {
  if (result != CURLE_OPERATION_TIMEDOUT) return text;
  double connected = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connected);
  return (connected > 0 ? "no answer in time: " : "no connection in time: ") + text;
}

// A page that stands between the client and the service: rate limiting, captchas and bot
// challenges. Only error statuses and pages reached through a captcha address are looked at, so
// that a dictionary entry for the word "captcha" is still an answer.
bool LooksLikeChallenge(const HttpResponse& response) {
  if (response.status == 429) return true;
  if (ContainsIgnoreAsciiCase(response.effectiveUrl, "captcha") ||
      ContainsIgnoreAsciiCase(response.effectiveUrl, "/sorry/"))
    return true;
  if (response.status != 403 && response.status != 503) return false;
  const std::string_view head(response.body.data(), std::min<size_t>(response.body.size(), 64 << 10));
  for (const std::string_view marker : {"captcha", "unusual traffic", "challenge-platform",
                                        "cf-chl", "\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81" /* 验证码 */})
    if (ContainsIgnoreAsciiCase(head, marker)) return true;
  return false;
}

}  // namespace

NetworkLimits CurrentLimits() { return ServiceConfig::Limits(); }

// --- HttpSession ---

struct HttpSession::Impl {
  RunControl* control = nullptr;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::atomic<bool> aborted{false};
  bool configured = false;  // the options that every request shares are set

  // Receives the body, refusing more than the limit; with a receiver, the pieces of a
  // successful answer go to it instead.
  struct Sink {
    std::string* body;
    size_t limit;
    const std::atomic<bool>* aborted;
    RunControl* control;
    CURL* easy = nullptr;
    const ChunkReceiver* receiver = nullptr;
    size_t received = 0;    // bytes of the body, kept or handed on
    bool overflow = false;
    bool stopped = false;   // the receiver had what it wanted
  };

  static size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->aborted->load() || (sink->control && sink->control->Aborted())) return 0;
    if (sink->received + n > sink->limit) {
      sink->overflow = true;
      return 0;
    }
    sink->received += n;
    if (sink->receiver) {
      long status = 0;
      curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 400) {
        if ((*sink->receiver)(std::string_view(data, n))) return n;
        sink->stopped = true;
        return 0;
      }
    }
    sink->body->append(data, n);
    return n;
  }

  bool IsAborted() const { return aborted.load() || (control && control->Aborted()); }

  void Wake() { curl_multi_wakeup(multi); }
};

HttpSession::HttpSession(RunControl* control) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->control = control;
  impl_->easy = curl_easy_init();
  impl_->multi = curl_multi_init();
}

HttpSession::~HttpSession() {
  if (impl_->easy) curl_easy_cleanup(impl_->easy);
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

void HttpSession::Abort() {
  impl_->aborted.store(true);
  if (impl_->multi) impl_->Wake();
}

HttpResponse HttpSession::Perform(const HttpRequest& request) { return Transfer(request, nullptr); }

HttpResponse HttpSession::PerformStreaming(const HttpRequest& request,
                                           const ChunkReceiver& onChunk) {
  return Transfer(request, &onChunk);
}

HttpResponse HttpSession::Transfer(const HttpRequest& request, const ChunkReceiver* receiver) {
  Impl& impl = *impl_;
  if (!impl.easy || !impl.multi) throw HttpError("HTTP client could not be created");

  // The run's abort wakes this transfer's wait; the listener is gone before the handles are.
  int listener = 0;
  if (impl.control) listener = impl.control->AddListener([&impl] { impl.Wake(); });
  struct ListenerGuard {
    RunControl* control;
    int id;
    ~ListenerGuard() {
      if (control) control->RemoveListener(id);
    }
  } guard{impl.control, listener};

  if (impl.IsAborted()) throw HttpError("transfer aborted", TransferFailure::Aborted);

  const NetworkLimits limits = CurrentLimits();
  HttpResponse response;
  CURL* easy = impl.easy;
  Impl::Sink sink{&response.body, limits.maxBodyBytes, &impl.aborted, impl.control, easy, receiver};
  char errorText[CURL_ERROR_SIZE] = {};

  // The handle is not reset between requests (a reset would leak the cookie-engine setting in
  // this libcurl): what stays the same is set once, what belongs to one request every time.
  if (!impl.configured) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Paths go out as built: a word such as ".." is part of the address, not a step up.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::Write);
    impl.configured = true;
  }
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // No proxy of our own leaves libcurl to the environment's http_proxy, https_proxy, no_proxy.
  curl_easy_setopt(easy, CURLOPT_PROXY, limits.proxy.empty() ? nullptr : limits.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, request.direct ? "*" : nullptr);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSec);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT,
                   request.timeoutSec > 0 ? request.timeoutSec : limits.totalTimeoutSec);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);

  const std::string method = ToUpperAscii(request.method.empty() ? "GET" : request.method);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method == "POST" || !request.body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
  }

  CurlSlist headers;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    headers.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  // A body of a POST goes out at once, without waiting for "100 Continue".
  headers.Add("Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

  const auto started = std::chrono::steady_clock::now();
  TransferRecord record;
  record.method = method;
  record.address = RedactAddress(request.url);
  // Every way out notes the transfer in the run's log; failures then throw.
  const auto note = [&](TransferFailure failure, const std::string& detail) {
    record.failure = failure;
    record.detail = detail;
    record.bytes = sink.received;
    record.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
    if (impl.control) impl.control->RecordTransfer(record);
  };
  const auto fail = [&](TransferFailure failure, const std::string& detail) {
    note(failure, detail);
    throw HttpError(detail, failure);
  };

  if (curl_multi_add_handle(impl.multi, easy) != CURLM_OK)
    fail(TransferFailure::Other, "HTTP transfer could not be started");
  struct HandleGuard {
    CURLM* multi;
    CURL* easy;
    ~HandleGuard() {
      curl_multi_remove_handle(multi, easy);
      // The handle outlives this request's buffers and header list.
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    }
  } handleGuard{impl.multi, easy};

  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (impl.IsAborted()) fail(TransferFailure::Aborted, "transfer aborted");
    int running = 0;
    if (curl_multi_perform(impl.multi, &running) != CURLM_OK)
      fail(TransferFailure::Other, "HTTP transfer failed");
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // Returns on socket activity, on curl's own timers (time limits) or when woken by an abort.
    curl_multi_poll(impl.multi, nullptr, 0, kPollMs, nullptr);
  }

  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  record.status = response.status;
  if (impl.IsAborted()) fail(TransferFailure::Aborted, "transfer aborted");
  if (sink.overflow || result == CURLE_FILESIZE_EXCEEDED)
    fail(TransferFailure::TooLarge,
         "answer larger than " + std::to_string(limits.maxBodyBytes) + " bytes");
  if (!done) fail(TransferFailure::Other, "HTTP transfer ended without a result");
  // A receiver that had what it wanted ends the transfer through a write error.
  if (result == CURLE_WRITE_ERROR && sink.stopped) result = CURLE_OK;
  if (result != CURLE_OK) {
    const std::string text = errorText[0] ? errorText : curl_easy_strerror(result);
    fail(ClassifyCurlResult(result), DescribeCurlFailure(easy, result, text));
  }

  const char* contentType = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
    response.contentType = contentType;
  const char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    response.effectiveUrl = effective;
  record.challenge = LooksLikeChallenge(response);
  note(TransferFailure::None, response.status >= 400 ? "HTTP " + std::to_string(response.status) : "");
  return response;
}

// --- page fetch ---

HttpResponse FetchPage(const std::string& url, RunControl* control) {
  HttpSession session(control);
  HttpRequest request;
  request.url = url;
  request.followRedirects = true;
  request.headers = {{"Accept", kPageAccept}, {"Accept-Language", kPageLanguage}};
  HttpResponse response = session.Perform(request);
  if (response.status >= 400)
    throw HttpError("HTTP status " + std::to_string(response.status) + " for " + RedactAddress(url),
                    TransferFailure::None, response.status);
  return response;
}

// --- XmlHttpRequest ---

XmlHttpRequest::XmlHttpRequest(RunControl* control) : session_(control) {}
XmlHttpRequest::~XmlHttpRequest() = default;

void XmlHttpRequest::open(const std::u16string& method, const std::u16string& url, bool /*async*/) {
  pending_ = HttpRequest();
  pending_.method = ToUpperAscii(ToUtf8(Trim(method)));
  pending_.url = ToUtf8(url);
  // The request object of a browser follows redirects on its own.
  pending_.followRedirects = true;
  response_ = HttpResponse();
}

void XmlHttpRequest::setRequestHeader(const std::u16string& name, const std::u16string& value) {
  pending_.headers.emplace_back(ToUtf8(name), ToUtf8(value));
}

void XmlHttpRequest::send(const std::u16string& body) {
  if (pending_.url.empty()) throw HttpError("request sent before open");
  HttpRequest request = pending_;
  if (request.method != "GET" && request.method != "HEAD") request.body = ToUtf8(body);
  response_ = session_.Perform(request);
  if (response_.status >= 400)
    throw HttpError("HTTP status " + std::to_string(response_.status) + " for " +
                        RedactAddress(request.url),
                    TransferFailure::None, response_.status);
}

void XmlHttpRequest::abort() { session_.Abort(); }

long XmlHttpRequest::status() const { return response_.status; }

std::u16string XmlHttpRequest::responseText() const {
  std::string charset = CharsetOfContentType(response_.contentType);
  // Without a charset in the header, an XML answer may name its encoding in its declaration.
  if (charset.empty()) charset = XmlDeclaredEncoding(response_.body);
  return DecodeText(response_.body, charset);
}

XmlDocument XmlHttpRequest::responseXML() const {
  XmlDocument doc;
  // The document's own byte-order mark or declaration decides; without them, the header's charset.
  const std::string charset = CharsetOfContentType(response_.contentType);
  if (!charset.empty() && CharsetOfBom(response_.body).empty() &&
      XmlDeclaredEncoding(response_.body).empty())
    doc.loadXML(DecodeText(response_.body, charset));
  else
    doc.loadXMLBytes(response_.body);
  return doc;
}

// --- FormPoster ---

FormPoster::FormPoster(RunControl* control) : session_(control) {}
FormPoster::~FormPoster() = default;

std::string FormPoster::BuildFormBody(const std::vector<std::u16string>& lines) {
  std::vector<std::u16string> encoded;
  encoded.reserve(lines.size());
  for (const auto& line : lines) {
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos)
      encoded.push_back(line);
    else
      encoded.push_back(line.substr(0, eq + 1) + EncodeUrlParam(line.substr(eq + 1)));
  }
  // One line is the body, trimmed; more are the list's text trimmed, its line breaks made "&".
  std::u16string joined;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (i) joined += u'&';
    joined += encoded[i];
  }
  return ToUtf8(Trim(joined));
}

std::u16string FormPoster::Post(const std::u16string& url,
                                const std::vector<std::u16string>& lines) {
  HttpRequest request;
  request.method = "POST";
  request.url = ToUtf8(url);
  request.body = BuildFormBody(lines);
  request.followRedirects = false;
  const std::u16string type = Trim(ContentType);
  request.headers.emplace_back("Content-Type", type.empty() || EqualsIgnoreAsciiCase(type, u"text/html")
                                                   ? "application/x-www-form-urlencoded"
                                                   : ToUtf8(type));
  if (!CacheControl.empty()) request.headers.emplace_back("Cache-Control", ToUtf8(CacheControl));
  const HttpResponse response = session_.Perform(request);
  if (response.status >= 400)
    throw HttpError("HTTP status " + std::to_string(response.status) + " for " +
                        RedactAddress(request.url),
                    TransferFailure::None, response.status);
  // A declared charset decides; without one, every byte is one character.
  const std::string charset = CharsetOfContentType(response.contentType);
  if (IsUtf8Name(charset)) return FromUtf8(response.body);
  if (!charset.empty()) {
    std::u16string decoded;
    if (DecodeCharset(response.body, charset, decoded)) return decoded;
  }
  return FromLatin1(response.body);
}

void FormPoster::Abort() { session_.Abort(); }

}  // namespace vostra::web
