#include "HttpClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <type_traits>

#include "common/EncodeUrl.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/Outcome.h"
#include "web/Charset.h"
#include "web/ServiceConfig.h"
#include "web/XmlDocument.h"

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
// libcurl's soname (the ABI of Debian's libcurl4, which the program is built against).
constexpr const char* kCurlLibrary = "libcurl.so.4";
// Upper bound of one wait in the transfer loop; an abort wakes the wait at once.
constexpr int kPollMs = 1000;

// libcurl, loaded when the first session is made: a program that asks no service (an offline
// lookup) loads neither it nor the many libraries it needs.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
};

// The library the program was built against (its soname), initialised once; throws HttpError
// when it cannot be loaded.
const CurlApi& Curl() {
  static std::once_flag once;
  static CurlApi api;
  static std::string error;
  std::call_once(once, [] {
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    const auto resolve = [library](auto& function, const char* name) {
      function =
          library
              ? reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name))
              : nullptr;
      if (!function && error.empty())
        error = std::string(kCurlLibrary) + " cannot be loaded: " +
                (library ? std::string(name) + " is missing" : std::string(dlerror()));
    };
    resolve(api.global_init, "curl_global_init");
    resolve(api.easy_init, "curl_easy_init");
    resolve(api.easy_cleanup, "curl_easy_cleanup");
    resolve(api.easy_setopt, "curl_easy_setopt");
    resolve(api.easy_getinfo, "curl_easy_getinfo");
    resolve(api.easy_strerror, "curl_easy_strerror");
    resolve(api.slist_append, "curl_slist_append");
    resolve(api.slist_free_all, "curl_slist_free_all");
    resolve(api.multi_init, "curl_multi_init");
    resolve(api.multi_cleanup, "curl_multi_cleanup");
    resolve(api.multi_add_handle, "curl_multi_add_handle");
    resolve(api.multi_remove_handle, "curl_multi_remove_handle");
    resolve(api.multi_perform, "curl_multi_perform");
    resolve(api.multi_poll, "curl_multi_poll");
    resolve(api.multi_wakeup, "curl_multi_wakeup");
    resolve(api.multi_info_read, "curl_multi_info_read");
    if (error.empty()) api.global_init(CURL_GLOBAL_DEFAULT);
  });
  if (!error.empty()) throw HttpError(error);
  return api;
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { Curl().slist_free_all(list); }
  void Add(const std::string& line) {
    if (curl_slist* next = Curl().slist_append(list, line.c_str())) list = next;
  }
};

TransferFailure ClassifyCurlResult(CURLcode result) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return TransferFailure::TimedOut;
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
    case CURLE_URL_MALFORMAT: return TransferFailure::CannotConnect;
    case CURLE_ABORTED_BY_CALLBACK: return TransferFailure::Aborted;
    default: return TransferFailure::Other;
  }
}

// curl's message, with whether a time-out happened before or after the connection stood.
std::string DescribeCurlFailure(CURL* easy, CURLcode result, const std::string& text) {
  if (result != CURLE_OPERATION_TIMEDOUT) return text;
  double connected = 0;
  Curl().easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connected);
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
  const std::string_view head(response.body.data(),
                              std::min<size_t>(response.body.size(), 64 << 10));
  for (const std::string_view marker :
       {"captcha", "unusual traffic", "challenge-platform", "cf-chl",
        "\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81" /* 验证码 */})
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
    size_t received = 0;  // bytes of the body, kept or handed on
    bool overflow = false;
    bool stopped = false;  // the receiver had what it wanted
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
      Curl().easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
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

  void Wake() { Curl().multi_wakeup(multi); }
};

HttpSession::HttpSession(RunControl* control) : impl_(std::make_unique<Impl>()) {
  impl_->control = control;
  impl_->easy = Curl().easy_init();
  impl_->multi = Curl().multi_init();
}

HttpSession::~HttpSession() {
  if (impl_->easy) Curl().easy_cleanup(impl_->easy);
  if (impl_->multi) Curl().multi_cleanup(impl_->multi);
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
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Paths go out as built: a word such as ".." is part of the address, not a step up.
    Curl().easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    Curl().easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    Curl().easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    Curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::Write);
    impl.configured = true;
  }
  Curl().easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // No proxy of our own leaves libcurl to the environment's http_proxy, https_proxy, no_proxy.
  Curl().easy_setopt(easy, CURLOPT_PROXY, limits.proxy.empty() ? nullptr : limits.proxy.c_str());
  Curl().easy_setopt(easy, CURLOPT_NOPROXY, request.direct ? "*" : nullptr);
  // The proxy's credentials come apart from its address; an address of an older services.ini
  // may still carry them itself.
  Curl().easy_setopt(easy, CURLOPT_PROXYUSERNAME,
                     limits.proxyUser.empty() ? nullptr : limits.proxyUser.c_str());
  Curl().easy_setopt(easy, CURLOPT_PROXYPASSWORD,
                     limits.proxyUser.empty() ? nullptr : limits.proxyPassword.c_str());
  Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSec);
  Curl().easy_setopt(easy, CURLOPT_TIMEOUT,
                     request.timeoutSec > 0 ? request.timeoutSec : limits.totalTimeoutSec);
  Curl().easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  Curl().easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);

  const std::string method = ToUpperAscii(request.method.empty() ? "GET" : request.method);
  Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  Curl().easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (method == "GET") {
    Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST") {
      Curl().easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method == "POST" || !request.body.empty()) {
      Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
      Curl().easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
  }

  CurlSlist headers;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    headers.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  // A body of a POST goes out at once, without waiting for "100 Continue".
  headers.Add("Expect:");
  Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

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

  if (request.url.size() > kMaxRequestUrlBytes || request.body.size() > kMaxRequestBodyBytes) {
    const bool address = request.url.size() > kMaxRequestUrlBytes;
    fail(TransferFailure::Other,
         "the text is too long for one request (" +
             std::to_string(address ? request.url.size() : request.body.size()) + " bytes of " +
             (address ? "address" : "request body") + "; at most " +
             std::to_string(address ? kMaxRequestUrlBytes : kMaxRequestBodyBytes) +
             "); nothing was sent");
  }
  if (Curl().multi_add_handle(impl.multi, easy) != CURLM_OK)
    fail(TransferFailure::Other, "HTTP transfer could not be started");
  struct HandleGuard {
    CURLM* multi;
    CURL* easy;
    ~HandleGuard() {
      Curl().multi_remove_handle(multi, easy);
      // The handle outlives this request's buffers and header list.
      Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
      Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
      Curl().easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    }
  } handleGuard{impl.multi, easy};

  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (impl.IsAborted()) fail(TransferFailure::Aborted, "transfer aborted");
    int running = 0;
    if (Curl().multi_perform(impl.multi, &running) != CURLM_OK)
      fail(TransferFailure::Other, "HTTP transfer failed");
    int queued = 0;
    while (CURLMsg* msg = Curl().multi_info_read(impl.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // Returns on socket activity, on curl's own timers (time limits) or when woken by an abort.
    Curl().multi_poll(impl.multi, nullptr, 0, kPollMs, nullptr);
  }

  Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  record.status = response.status;
  if (impl.IsAborted()) fail(TransferFailure::Aborted, "transfer aborted");
  if (sink.overflow || result == CURLE_FILESIZE_EXCEEDED)
    fail(TransferFailure::TooLarge,
         "answer larger than " + std::to_string(limits.maxBodyBytes) + " bytes");
  if (!done) fail(TransferFailure::Other, "HTTP transfer ended without a result");
  // A receiver that had what it wanted ends the transfer through a write error.
  if (result == CURLE_WRITE_ERROR && sink.stopped) result = CURLE_OK;
  if (result != CURLE_OK) {
    const std::string text = errorText[0] ? errorText : Curl().easy_strerror(result);
    fail(ClassifyCurlResult(result), DescribeCurlFailure(easy, result, text));
  }

  const char* contentType = nullptr;
  if (Curl().easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
    response.contentType = contentType;
  const char* effective = nullptr;
  if (Curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    response.effectiveUrl = effective;
  record.challenge = LooksLikeChallenge(response);
  note(TransferFailure::None,
       response.status >= 400 ? "HTTP " + std::to_string(response.status) : "");
  return response;
}

// --- page fetch ---

HttpRequest PageRequest(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.followRedirects = true;
  request.headers = {{"Accept", kPageAccept}, {"Accept-Language", kPageLanguage}};
  return request;
}

HttpResponse FetchPage(const std::string& url, RunControl* control) {
  HttpSession session(control);
  HttpResponse response = session.Perform(PageRequest(url));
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
    throw HttpError(
        "HTTP status " + std::to_string(response_.status) + " for " + RedactAddress(request.url),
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
  request.headers.emplace_back("Content-Type",
                               type.empty() || EqualsIgnoreAsciiCase(type, u"text/html")
                                   ? "application/x-www-form-urlencoded"
                                   : ToUtf8(type));
  if (!CacheControl.empty()) request.headers.emplace_back("Cache-Control", ToUtf8(CacheControl));
  const HttpResponse response = session_.Perform(request);
  if (response.status >= 400)
    throw HttpError(
        "HTTP status " + std::to_string(response.status) + " for " + RedactAddress(request.url),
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
