// Text recognition for screen regions and image files, on Tesseract and Leptonica.
//
// An image comes from a file, from the bytes of an encoded image (PNG, JPEG, BMP, TIFF and the
// other formats Leptonica reads) or from raw pixels (a captured screen region). It is turned
// grey, made dark-on-light, scaled up when its text is small and given a margin before Tesseract
// reads it. Line breaks inside a paragraph are joined: without a space between Chinese or
// Japanese characters, with one between Latin words; paragraphs stay on lines of their own.
//
// `OcrWorker` keeps one engine loaded on a thread of its own, so that recognition never runs on
// the caller's (GUI) thread and only the first request, or a change of languages, pays for
// loading the language data.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace vostra::host {

// Larger images are refused before they are decoded.
inline constexpr int64_t kMaxOcrPixels = 40'000'000;
// The languages used when the query's source language names none of its own.
inline constexpr std::string_view kDefaultOcrLanguages = "chi_sim+eng";

// Byte order of one pixel in a raw image. `Bgrx8888` is QImage's Format_RGB32 and
// Format_ARGB32(_Premultiplied) on a little-endian machine, `Rgbx8888` its Format_RGBX8888 and
// Format_RGBA8888; the fourth byte is ignored.
enum class PixelLayout : uint8_t { Grey8, Rgb888, Rgbx8888, Bgrx8888 };

struct RawImage {
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  PixelLayout layout = PixelLayout::Bgrx8888;
  std::vector<uint8_t> pixels;  // height * bytesPerLine bytes
};

// What to recognise. The pixels are copied, so the caller's buffer may go at once.
struct OcrImage {
  static OcrImage FromFile(std::filesystem::path path);
  static OcrImage FromEncoded(std::string bytes);
  static OcrImage FromPixels(int width, int height, int bytesPerLine, PixelLayout layout,
                             const void* pixels);

  std::variant<std::filesystem::path, std::string, RawImage> source;
};

enum class OcrStatus : uint8_t {
  Recognised,       // text was found
  NoText,           // the image was read and holds no text
  NotAnImage,       // the file is missing, unreadable or not an image in a known format
  EmptyImage,       // no pixels (an empty selection)
  TooLarge,         // more than kMaxOcrPixels
  BadLanguage,      // a language code that is no language name
  MissingLanguage,  // the language data is not installed
  Cancelled,
  Failed,  // the engine could not be started, or failed
};

struct OcrResult {
  OcrStatus status = OcrStatus::Failed;
  std::u16string text;  // paragraphs separated by "\n"; empty unless Recognised
  std::string message;  // what went wrong, for a message (empty for Recognised and NoText)
  // For MissingLanguage: the codes without data and the Debian packages that add them.
  std::vector<std::string> missingLanguages;
  std::vector<std::string> missingPackages;
};

// The short English name of a status ("no text found", "not an image", ...).
std::string_view OcrStatusName(OcrStatus status);

// The Tesseract languages for a query's source language (a Windows locale id): Chinese
// (simplified) "chi_sim+eng", Chinese (traditional) "chi_tra+eng", English "eng", Japanese
// "jpn+eng", Korean "kor+eng", French "fra", German "deu", Russian "rus", Spanish "spa";
// kDefaultOcrLanguages for any other id.
std::string OcrLanguagesFor(int32_t localeId);

// Where the language data is: $TESSDATA_PREFIX when set, else Debian's folder of Tesseract 5
// (or of 4 when only that exists).
std::filesystem::path DefaultTessdataDir();

// The Debian package that installs a language's data: "chi_sim" -> "tesseract-ocr-chi-sim".
std::string OcrLanguagePackage(std::string_view code);

struct OcrLanguageInfo {
  std::string code;     // "chi_sim"
  std::string package;  // "tesseract-ocr-chi-sim"
  bool installed = false;
};
// The languages a user may want (eng, chi_sim, chi_tra, jpn, kor, fra) with whether their data
// is installed, then any other installed language (osd excepted), sorted by code.
std::vector<OcrLanguageInfo> OcrLanguages(
    const std::filesystem::path& tessdata = DefaultTessdataDir());

// One line of recognised text tidied: runs of white space become one space, and a space between
// two Chinese or Japanese characters (or their punctuation) goes.
std::u16string TidyRecognisedLine(std::u16string_view line);
// The lines of one paragraph as one text: no space where either side of a break is a Chinese or
// Japanese character, one space otherwise.
std::u16string JoinParagraphLines(const std::vector<std::u16string>& lines);

// One Tesseract engine. Use it from one thread at a time; the engine is loaded on the first
// request and loaded again only when the languages change.
class OcrEngine {
 public:
  explicit OcrEngine(std::filesystem::path tessdata = DefaultTessdataDir());
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // Languages as Tesseract names them, joined with "+"; empty means kDefaultOcrLanguages.
  // `cancel`, when given, is watched during recognition.
  OcrResult Recognise(const OcrImage& image, std::string_view languages,
                      const std::atomic<bool>* cancel = nullptr);
  // Loads the engine for the languages ahead of the first request. False (with the reason in
  // *error) when it cannot be loaded.
  bool Load(std::string_view languages, OcrResult* error = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An OcrEngine on a thread of its own. Requests are answered in order; each answer comes
// through a future or a callback (called on the worker's thread).
class OcrWorker {
 public:
  using Callback = std::function<void(OcrResult)>;

  explicit OcrWorker(std::filesystem::path tessdata = DefaultTessdataDir());
  // Cancels the request in progress and those waiting (they answer Cancelled), then ends the
  // thread.
  ~OcrWorker();
  OcrWorker(const OcrWorker&) = delete;
  OcrWorker& operator=(const OcrWorker&) = delete;

  std::future<OcrResult> Recognise(OcrImage image, std::string languages);
  void Recognise(OcrImage image, std::string languages, Callback done);
  // Loads the engine for the languages on the worker now, so that the first request finds it
  // warm.
  void Warm(std::string languages);
  // Ends the request in progress and those waiting; each answers Cancelled.
  void CancelAll();

 private:
  struct Job {
    bool warmOnly = false;
    OcrImage image;
    std::string languages;
    Callback done;
  };
  void Run();

  std::filesystem::path tessdata_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::atomic<bool> cancelCurrent_{false};
  std::thread thread_;
};

}  // namespace vostra::host
