#include "host/media/Ocr.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "common/TextCodec.h"

namespace vostra::host {
namespace {

namespace fs = std::filesystem;

// A file this large is no screen shot or scan a person would read; it is refused unread.
constexpr uintmax_t kMaxFileBytes = 512u << 20;
// Text whose lines are lower than this (in pixels, ascender to descender) is scaled up towards
// kTargetLineHeight: Tesseract reads screen-sized text (12-16 px) poorly at its own size.
constexpr int kSmallLineHeight = 28;
constexpr double kTargetLineHeight = 40.0;
constexpr double kMaxScale = 4.0;
// Scaling never makes an image larger than this.
constexpr double kMaxScaledPixels = 16e6;
// The resolution Tesseract is told; it only steers its layout analysis' size thresholds.
constexpr int kAssumedPpi = 300;
// Grey levels an image must span to hold any text: an even patch of background has none, and the
// recogniser tends to read a stray dash or tilde into one.
constexpr int kMinContrast = 24;

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

OcrResult Failure(OcrStatus status, std::string message) {
  OcrResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// A step that went well; the next one decides the result.
OcrResult Passed() { return Failure(OcrStatus::Recognised, {}); }

// Leptonica reports every failed read on stderr; the caller gets a result of its own instead.
void QuietLeptonica() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

std::string MegaPixels(int64_t pixels) {
  return std::to_string(pixels / 1'000'000) + "." + std::to_string(pixels / 100'000 % 10) +
         " megapixels";
}

// --- images to grey ---

// An encoded image as 8-bit grey; transparent parts count as white.
OcrResult DecodeToGrey(const std::string& bytes, const std::string& name, PixPtr& grey) {
  QuietLeptonica();
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  if (bytes.empty()) return Failure(OcrStatus::NotAnImage, name + " is empty, not an image");
  l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
  if (pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bps, &spp, &colormap) != 0)
    return Failure(OcrStatus::NotAnImage, name + " is not an image in a known format");
  if (width <= 0 || height <= 0) return Failure(OcrStatus::EmptyImage, name + " has no pixels");
  const int64_t pixels = int64_t{width} * height;
  if (pixels > kMaxOcrPixels)
    return Failure(OcrStatus::TooLarge, name + " has " + MegaPixels(pixels) + " (" +
                                            std::to_string(width) + "x" + std::to_string(height) +
                                            "); at most " + MegaPixels(kMaxOcrPixels) +
                                            " are read");
  PixPtr pix(pixReadMem(data, bytes.size()));
  if (!pix) return Failure(OcrStatus::NotAnImage, name + " could not be decoded");
  if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4)
    pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));
  if (pix) grey.reset(pixConvertTo8(pix.get(), 0));
  if (!grey) return Failure(OcrStatus::NotAnImage, name + " could not be converted to grey");
  return Passed();
}

OcrResult RawToGrey(const RawImage& raw, PixPtr& grey) {
  if (raw.width <= 0 || raw.height <= 0)
    return Failure(OcrStatus::EmptyImage, "the image is empty");
  const int64_t pixels = int64_t{raw.width} * raw.height;
  if (pixels > kMaxOcrPixels)
    return Failure(OcrStatus::TooLarge, "the image has " + MegaPixels(pixels) + "; at most " +
                                            MegaPixels(kMaxOcrPixels) + " are read");
  const int bytesPerPixel = raw.layout == PixelLayout::Grey8    ? 1
                            : raw.layout == PixelLayout::Rgb888 ? 3
                                                                : 4;
  if (raw.bytesPerLine < int64_t{raw.width} * bytesPerPixel ||
      raw.pixels.size() < size_t(raw.bytesPerLine) * size_t(raw.height))
    return Failure(OcrStatus::NotAnImage, "the pixel buffer is smaller than its size says");
  grey.reset(pixCreate(raw.width, raw.height, 8));
  if (!grey) return Failure(OcrStatus::Failed, "out of memory for the image");
  l_uint32* data = pixGetData(grey.get());
  const l_int32 wpl = pixGetWpl(grey.get());
  // Offsets of red, green and blue inside one pixel.
  const std::array<int, 3> rgb =
      raw.layout == PixelLayout::Bgrx8888 ? std::array{2, 1, 0} : std::array{0, 1, 2};
  for (int y = 0; y < raw.height; ++y) {
    const uint8_t* in = raw.pixels.data() + size_t(y) * raw.bytesPerLine;
    l_uint32* out = data + size_t(y) * wpl;
    for (int x = 0; x < raw.width; ++x) {
      l_int32 value;
      if (raw.layout == PixelLayout::Grey8) {
        value = in[x];
      } else {
        const uint8_t* p = in + size_t(x) * bytesPerPixel;
        // Rec. 601 luma, as Leptonica converts colour to grey.
        value = (77 * p[rgb[0]] + 150 * p[rgb[1]] + 29 * p[rgb[2]] + 128) >> 8;
      }
      SET_DATA_BYTE(out, x, value);
    }
  }
  return Passed();
}

OcrResult LoadGrey(const OcrImage& image, PixPtr& grey) {
  if (const auto* raw = std::get_if<RawImage>(&image.source)) return RawToGrey(*raw, grey);
  if (const auto* bytes = std::get_if<std::string>(&image.source))
    return DecodeToGrey(*bytes, "the image", grey);
  const fs::path& path = std::get<fs::path>(image.source);
  const std::string name = path.string();
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return Failure(OcrStatus::NotAnImage, name + ": no such file");
  if (!fs::is_regular_file(status)) return Failure(OcrStatus::NotAnImage, name + " is not a file");
  const uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kMaxFileBytes)
    return Failure(OcrStatus::TooLarge,
                   name + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return Failure(OcrStatus::NotAnImage, name + " could not be read");
  return DecodeToGrey(bytes, name, grey);
}

// --- preparing for recognition ---

uint32_t MedianGrey(Pix* grey) {
  const int64_t pixels = int64_t{pixGetWidth(grey)} * pixGetHeight(grey);
  const int factor = std::max(1, int(std::sqrt(double(pixels) / 250'000.0)));
  l_uint32 median = 255;
  pixGetRankValue(grey, factor, 0.5f, &median);
  return median;
}

// True when the grey image is not all one level (within kMinContrast), looking at a grid of at
// most about a million pixels.
bool HasContrast(Pix* grey) {
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const int step = std::max(1, int(std::sqrt(double(width) * height / 1e6)));
  const l_uint32* data = pixGetData(grey);
  const l_int32 wpl = pixGetWpl(grey);
  int darkest = 255, lightest = 0;
  for (int y = 0; y < height; y += step) {
    const l_uint32* row = data + size_t(y) * wpl;
    for (int x = 0; x < width; x += step) {
      const int level = GET_DATA_BYTE(row, x);
      darkest = std::min(darkest, level);
      lightest = std::max(lightest, level);
      if (lightest - darkest >= kMinContrast) return true;
    }
  }
  return false;
}

// Otsu's threshold of a grey image: the level that best splits it into two classes.
int OtsuThreshold(Pix* grey) {
  std::array<double, 256> histogram{};
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const l_uint32* data = pixGetData(grey);
  const l_int32 wpl = pixGetWpl(grey);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ++histogram[GET_DATA_BYTE(data + size_t(y) * wpl, x)];
  const double total = double(width) * height;
  double sumAll = 0;
  for (int i = 0; i < 256; ++i) sumAll += i * histogram[i];
  double below = 0, sumBelow = 0, best = -1;
  int threshold = 128;
  for (int t = 0; t < 256; ++t) {
    below += histogram[t];
    if (below == 0) continue;
    const double above = total - below;
    if (above == 0) break;
    sumBelow += t * histogram[t];
    const double meanBelow = sumBelow / below, meanAbove = (sumAll - sumBelow) / above;
    const double between = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
    if (between > best) {
      best = between;
      threshold = t;
    }
  }
  return threshold;
}

// The usual height of the image's text lines: the median height of the bands of rows that hold
// dark (text) pixels. 0 when there is none.
int TypicalLineHeight(Pix* grey) {
  const int threshold = OtsuThreshold(grey);
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const l_uint32* data = pixGetData(grey);
  const l_int32 wpl = pixGetWpl(grey);
  std::vector<int> bands;
  int run = 0;
  for (int y = 0; y <= height; ++y) {
    bool inked = false;
    if (y < height) {
      const l_uint32* row = data + size_t(y) * wpl;
      for (int x = 0; x < width && !inked; ++x) inked = int(GET_DATA_BYTE(row, x)) <= threshold;
    }
    if (inked) {
      ++run;
    } else if (run > 0) {
      if (run >= 3) bands.push_back(run);  // thinner bands are rules or specks, not text
      run = 0;
    }
  }
  if (bands.empty()) return 0;
  std::nth_element(bands.begin(), bands.begin() + bands.size() / 2, bands.end());
  return bands[bands.size() / 2];
}

// Dark text on a light ground, small text scaled up, and a margin of ground around it.
PixPtr PrepareForRecognition(PixPtr grey) {
  const uint32_t ground = MedianGrey(grey.get());
  if (ground < 128) pixInvert(grey.get(), grey.get());

  const int lineHeight = TypicalLineHeight(grey.get());
  if (lineHeight > 0 && lineHeight < kSmallLineHeight) {
    const double pixels = double(pixGetWidth(grey.get())) * pixGetHeight(grey.get());
    double scale = std::min(kMaxScale, kTargetLineHeight / lineHeight);
    scale = std::min(scale, std::sqrt(kMaxScaledPixels / pixels));
    if (scale > 1.2) {
      if (PixPtr scaled{pixScaleGrayLI(grey.get(), float(scale), float(scale))})
        grey = std::move(scaled);
    }
  }
  // A selection cut close to the glyphs leaves Tesseract's line finder too little ground.
  const int margin = std::max(12, std::min(lineHeight > 0 ? lineHeight : 12, 48));
  const l_uint32 light = std::max<uint32_t>(ground < 128 ? 255 - ground : ground, 200);
  if (PixPtr framed{pixAddBorderGeneral(grey.get(), margin, margin, margin, margin, light)})
    grey = std::move(framed);
  pixSetResolution(grey.get(), kAssumedPpi, kAssumedPpi);
  return grey;
}

// --- languages ---

std::vector<std::string> SplitLanguages(std::string_view languages) {
  std::vector<std::string> codes;
  size_t pos = 0;
  while (pos <= languages.size()) {
    size_t plus = languages.find('+', pos);
    if (plus == std::string_view::npos) plus = languages.size();
    codes.emplace_back(languages.substr(pos, plus - pos));
    pos = plus + 1;
  }
  return codes;
}

// A language code names a file in the data folder: letters, digits and "_" only.
bool IsLanguageCode(std::string_view code) {
  return !code.empty() && code.size() <= 32 && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool HasLanguageData(const fs::path& tessdata, std::string_view code) {
  std::error_code ec;
  return fs::is_regular_file(tessdata / (std::string(code) + ".traineddata"), ec);
}

// Checks every code and that its data is installed.
OcrResult CheckLanguages(const fs::path& tessdata, std::string_view languages) {
  for (const auto& code : SplitLanguages(languages))
    if (!IsLanguageCode(code))
      return Failure(OcrStatus::BadLanguage, "\"" + std::string(languages) +
                                                 "\" is not a list of language codes " +
                                                 "(such as eng or chi_sim+eng)");
  OcrResult result = Passed();
  for (const auto& code : SplitLanguages(languages)) {
    if (HasLanguageData(tessdata, code)) continue;
    result.status = OcrStatus::MissingLanguage;
    result.missingLanguages.push_back(code);
    result.missingPackages.push_back(OcrLanguagePackage(code));
  }
  if (result.status == OcrStatus::MissingLanguage) {
    std::string codes, packages;
    for (size_t i = 0; i < result.missingLanguages.size(); ++i) {
      codes += (i ? ", " : "") + result.missingLanguages[i];
      packages += (i ? " " : "") + result.missingPackages[i];
    }
    result.message = "no recognition data for " + codes + " in " + tessdata.string() +
                     " (Debian package " + packages + ")";
  }
  return result;
}

// --- text ---

// Characters written without spaces between them: Han, kana, CJK punctuation and symbols,
// full-width forms, and characters beyond the BMP (mostly rarer Han). Hangul is not among them:
// Korean puts spaces between words.
bool IsUnspacedChar(char16_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x30FF) ||
         (c >= 0x3100 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0xD800 && c <= 0xDFFF);
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
         c == 0x00A0 || c == 0x3000;
}

bool CancelRequested(void* flag, int /*words*/) {
  return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

}  // namespace

// --- public helpers ---

OcrImage OcrImage::FromFile(std::filesystem::path path) { return {std::move(path)}; }

OcrImage OcrImage::FromEncoded(std::string bytes) { return {std::move(bytes)}; }

OcrImage OcrImage::FromPixels(int width, int height, int bytesPerLine, PixelLayout layout,
                              const void* pixels) {
  RawImage raw;
  raw.width = width;
  raw.height = height;
  raw.bytesPerLine = bytesPerLine;
  raw.layout = layout;
  // An image that will be refused as too large is not copied.
  if (width > 0 && height > 0 && bytesPerLine > 0 && pixels &&
      int64_t{width} * height <= kMaxOcrPixels)
    raw.pixels.assign(static_cast<const uint8_t*>(pixels),
                      static_cast<const uint8_t*>(pixels) + size_t(bytesPerLine) * size_t(height));
  return {std::move(raw)};
}

std::string_view OcrStatusName(OcrStatus status) {
  switch (status) {
    case OcrStatus::Recognised: return "recognised";
    case OcrStatus::NoText: return "no text found";
    case OcrStatus::NotAnImage: return "not an image";
    case OcrStatus::EmptyImage: return "empty image";
    case OcrStatus::TooLarge: return "image too large";
    case OcrStatus::BadLanguage: return "bad language";
    case OcrStatus::MissingLanguage: return "language data missing";
    case OcrStatus::Cancelled: return "cancelled";
    case OcrStatus::Failed: return "recognition failed";
  }
  return "recognition failed";
}

std::string OcrLanguagesFor(int32_t localeId) {
  // Traditional Chinese: Taiwan, Hong Kong, Macao.
  if (localeId == 1028 || localeId == 3076 || localeId == 5124) return "chi_tra+eng";
  switch (localeId & 0x3FF) {  // the primary language of the locale id
    case 0x04: return "chi_sim+eng";
    case 0x09: return "eng";
    case 0x11: return "jpn+eng";
    case 0x12: return "kor+eng";
    case 0x0C: return "fra";
    case 0x07: return "deu";
    case 0x19: return "rus";
    case 0x0A: return "spa";
    default: return std::string(kDefaultOcrLanguages);
  }
}

std::filesystem::path DefaultTessdataDir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata",
                          "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::string OcrLanguagePackage(std::string_view code) {
  std::string package = "tesseract-ocr-";
  for (const char c : code)
    package += c == '_' ? '-' : char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return package;
}

std::vector<OcrLanguageInfo> OcrLanguages(const std::filesystem::path& tessdata) {
  std::vector<OcrLanguageInfo> languages;
  std::set<std::string> listed;
  for (const char* code : {"eng", "chi_sim", "chi_tra", "jpn", "kor", "fra"}) {
    languages.push_back({code, OcrLanguagePackage(code), HasLanguageData(tessdata, code)});
    listed.insert(code);
  }
  std::vector<OcrLanguageInfo> others;
  std::error_code ec;
  for (fs::directory_iterator it(tessdata, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".traineddata") continue;
    const std::string code = it->path().stem().string();
    // osd finds the orientation and script of a page; it reads no text.
    if (code == "osd" || !IsLanguageCode(code) || listed.count(code)) continue;
    others.push_back({code, OcrLanguagePackage(code), true});
  }
  std::sort(others.begin(), others.end(),
            [](const auto& a, const auto& b) { return a.code < b.code; });
  languages.insert(languages.end(), others.begin(), others.end());
  return languages;
}

std::u16string TidyRecognisedLine(std::u16string_view line) {
  std::u16string out;
  out.reserve(line.size());
  bool pendingSpace = false;
  for (const char16_t c : line) {
    if (IsBlank(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace && !(IsUnspacedChar(out.back()) && IsUnspacedChar(c))) out += u' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

std::u16string JoinParagraphLines(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const auto& raw : lines) {
    const std::u16string line = TidyRecognisedLine(raw);
    if (line.empty()) continue;
    if (!text.empty() && !IsUnspacedChar(text.back()) && !IsUnspacedChar(line.front()))
      text += u' ';
    text += line;
  }
  return text;
}

// --- OcrEngine ---

namespace {

using TessPtr = std::unique_ptr<tesseract::TessBaseAPI>;

// A Tesseract engine for the languages, or nothing (the reason in *error).
TessPtr StartTesseract(const fs::path& tessdata, const std::string& languages, OcrResult* error) {
  QuietLeptonica();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's diagnostics would otherwise go to stderr.
  std::vector<std::string> names = {"debug_file"}, values = {"/dev/null"};
  const std::string folder = tessdata.string();
  if (api->Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                &values, false) != 0) {
    if (error)
      *error = Failure(OcrStatus::Failed,
                       "the recognition engine could not load " + languages + " from " + folder);
    return nullptr;
  }
  return api;
}

// The model of a language written without spaces barely predicts the spaces of Latin words
// ("foxjumps overthe"), and Tesseract takes the word breaks of a line from its first language.
// With such a language first, a line that comes out without any Chinese or Japanese character is
// read again by the list's first language that writes spaces; "" when there is none.
std::string SpacedCompanion(std::string_view languages) {
  const auto codes = SplitLanguages(languages);
  const auto unspaced = [](std::string_view code) {
    return code.starts_with("chi_") || code.starts_with("jpn");
  };
  if (codes.empty() || !unspaced(codes.front())) return {};
  for (const auto& code : codes)
    if (!unspaced(code)) return code;
  return {};
}

bool HasUnspacedChar(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), IsUnspacedChar);
}

struct RecognisedLine {
  std::u16string text;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool startsParagraph = false;
};

int MedianLineHeight(const std::vector<RecognisedLine>& lines) {
  std::vector<int> heights;
  for (const auto& line : lines) heights.push_back(line.bottom - line.top);
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

}  // namespace

struct OcrEngine::Impl {
  fs::path tessdata;
  TessPtr api;
  std::string loadedLanguages;  // of api; empty when none is loaded
  TessPtr companion;            // for SpacedCompanion(loadedLanguages), when there is one
};

OcrEngine::OcrEngine(std::filesystem::path tessdata) : impl_(std::make_unique<Impl>()) {
  impl_->tessdata = std::move(tessdata);
}

OcrEngine::~OcrEngine() = default;

bool OcrEngine::Load(std::string_view languages, OcrResult* error) {
  const std::string wanted(languages.empty() ? kDefaultOcrLanguages : languages);
  if (impl_->api && impl_->loadedLanguages == wanted) return true;
  OcrResult checked = CheckLanguages(impl_->tessdata, wanted);
  if (checked.status != OcrStatus::Recognised) {
    if (error) *error = std::move(checked);
    return false;
  }
  impl_->api.reset();
  impl_->companion.reset();
  impl_->loadedLanguages.clear();
  impl_->api = StartTesseract(impl_->tessdata, wanted, error);
  if (!impl_->api) return false;
  // A selection is one block of text. Tesseract's page layout analysis (PSM_AUTO) drops a
  // single clear line now and then ("empty page") and makes blocks of the lines of a paragraph.
  impl_->api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  if (const std::string companion = SpacedCompanion(wanted); !companion.empty()) {
    impl_->companion = StartTesseract(impl_->tessdata, companion, error);
    if (!impl_->companion) {
      impl_->api.reset();
      return false;
    }
    impl_->companion->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  }
  impl_->loadedLanguages = wanted;
  return true;
}

OcrResult OcrEngine::Recognise(const OcrImage& image, std::string_view languages,
                               const std::atomic<bool>* cancel) {
  // Tesseract's network asks OpenMP for four threads. On a machine with few free cores their
  // waiting for one another costs several times the work itself (a line took 150 ms instead of
  // 25 on two busy cores), so this thread lets OpenMP give it only the cores that are idle.
  omp_set_dynamic(1);
  try {
    // Languages first: a request that cannot be served fails before the image is decoded.
    OcrResult result;
    if (!Load(languages, &result)) return result;
    PixPtr grey;
    result = LoadGrey(image, grey);
    if (result.status != OcrStatus::Recognised) return result;
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (cancelled()) return Failure(OcrStatus::Cancelled, "cancelled");
    if (!HasContrast(grey.get())) return Failure(OcrStatus::NoText, {});
    PixPtr prepared = PrepareForRecognition(std::move(grey));

    tesseract::TessBaseAPI& api = *impl_->api;
    api.SetImage(prepared.get());
    api.SetSourceResolution(kAssumedPpi);
    tesseract::ETEXT_DESC monitor;
    if (cancel) {
      monitor.cancel = &CancelRequested;
      monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
    }
    const int failed = api.Recognize(&monitor);
    if (cancelled()) {
      api.Clear();
      return Failure(OcrStatus::Cancelled, "cancelled");
    }
    if (failed != 0) {
      api.Clear();
      return Failure(OcrStatus::Failed, "the recognition engine failed on the image");
    }

    // Lines in reading order, with where Tesseract starts a paragraph.
    std::vector<RecognisedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
      do {
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!utf8) continue;
        RecognisedLine line;
        line.text = FromUtf8(utf8.get());
        line.startsParagraph = lines.empty() || it->IsAtBeginningOf(tesseract::RIL_PARA);
        it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
        lines.push_back(std::move(line));
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    api.Clear();

    if (impl_->companion) {
      tesseract::TessBaseAPI& spaced = *impl_->companion;
      bool imageSet = false;
      const int width = pixGetWidth(prepared.get()), height = pixGetHeight(prepared.get());
      for (auto& line : lines) {
        if (cancelled()) break;
        if (HasUnspacedChar(line.text) || TidyRecognisedLine(line.text).empty()) continue;
        if (!imageSet) {
          spaced.SetImage(prepared.get());
          spaced.SetSourceResolution(kAssumedPpi);
          imageSet = true;
        }
        const int pad = std::max(4, (line.bottom - line.top) / 4);
        const int left = std::max(0, line.left - pad), top = std::max(0, line.top - pad);
        spaced.SetRectangle(left, top, std::min(width, line.right + pad) - left,
                            std::min(height, line.bottom + pad) - top);
        std::unique_ptr<char[]> utf8(spaced.GetUTF8Text());
        if (utf8 && !TidyRecognisedLine(FromUtf8(utf8.get())).empty())
          line.text = FromUtf8(utf8.get());
      }
      if (imageSet) spaced.Clear();
      if (cancelled()) return Failure(OcrStatus::Cancelled, "cancelled");
    }

    std::vector<std::vector<std::u16string>> paragraphs;
    const int lineHeight = MedianLineHeight(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Tesseract finds a paragraph by indents and line ends; a blank line between two lines
      // (a gap taller than most of a line) is one too.
      const bool afterGap = i > 0 && lines[i].top - lines[i - 1].bottom > lineHeight * 4 / 5;
      if (paragraphs.empty() || lines[i].startsParagraph || afterGap) paragraphs.emplace_back();
      paragraphs.back().push_back(std::move(lines[i].text));
    }
    result = {};
    for (const auto& paragraph : paragraphs) {
      const std::u16string text = JoinParagraphLines(paragraph);
      if (text.empty()) continue;
      if (!result.text.empty()) result.text += u'\n';
      result.text += text;
    }
    result.status = result.text.empty() ? OcrStatus::NoText : OcrStatus::Recognised;
    return result;
  } catch (const std::bad_alloc&) {
    return Failure(OcrStatus::Failed, "out of memory");
  } catch (const std::exception& e) {
    return Failure(OcrStatus::Failed, e.what());
  }
}

// --- OcrWorker ---

OcrWorker::OcrWorker(std::filesystem::path tessdata)
    : tessdata_(std::move(tessdata)), thread_([this] { Run(); }) {}

OcrWorker::~OcrWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  CancelAll();
  wake_.notify_all();
  thread_.join();
}

std::future<OcrResult> OcrWorker::Recognise(OcrImage image, std::string languages) {
  auto promise = std::make_shared<std::promise<OcrResult>>();
  auto future = promise->get_future();
  Recognise(std::move(image), std::move(languages),
            [promise](OcrResult result) { promise->set_value(std::move(result)); });
  return future;
}

void OcrWorker::Recognise(OcrImage image, std::string languages, Callback done) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    if (done) done(Failure(OcrStatus::Cancelled, "cancelled"));
    return;
  }
  queue_.push_back({false, std::move(image), std::move(languages), std::move(done)});
  wake_.notify_all();
}

void OcrWorker::Warm(std::string languages) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  queue_.push_back({true, {}, std::move(languages), {}});
  wake_.notify_all();
}

void OcrWorker::CancelAll() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    cancelCurrent_.store(true);
  }
  for (auto& job : dropped)
    if (job.done) job.done(Failure(OcrStatus::Cancelled, "cancelled"));
}

void OcrWorker::Run() {
  OcrEngine engine(tessdata_);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      job = std::move(queue_.front());
      queue_.pop_front();
      // A cancel raised before this job was taken belongs to earlier ones.
      cancelCurrent_.store(false);
    }
    if (job.warmOnly) {
      engine.Load(job.languages);
      continue;
    }
    OcrResult result = engine.Recognise(job.image, job.languages, &cancelCurrent_);
    if (job.done) job.done(std::move(result));
  }
}

}  // namespace vostra::host
