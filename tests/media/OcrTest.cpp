// Recognition with the real Tesseract on pictures that Qt draws with a Debian font: the text as
// a person reads it, whatever way the picture arrives, and a clear result for bad input.
#include "host/media/Ocr.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/TextCodec.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/media/TextImages.h"

namespace vostra::host {
namespace {

namespace fs = std::filesystem;
using vostra::test::RenderText;
using vostra::test::TextPicture;

// Converts image to format and hands its rows over with Qt's bytes per line as the stride, so
// padded rows are read correctly; layout must describe how format stores a pixel.
OcrImage Pixels(const QImage& image, QImage::Format format, PixelLayout layout) {
  const QImage converted = image.convertToFormat(format);
  return OcrImage::FromPixels(converted.width(), converted.height(), int(converted.bytesPerLine()),
                              layout, converted.constBits());
}

// Qt's RGB32 pixels are handed over as Bgrx8888, the layout most tests use.
OcrImage Pixels(const QImage& image) {
  return Pixels(image, QImage::Format_RGB32, PixelLayout::Bgrx8888);
}

// The recognised text in UTF-8, for comparison with string literals.
std::string Text(const OcrResult& result) { return ToUtf8(result.text); }

// One engine for the whole suite, as the program keeps one warm.
class OcrTest : public testing::Test {
 protected:
  // One engine serves every test of a suite; OcrPictures inherits these members, so each suite
  // makes and deletes its own engine through the one shared pointer.
  static void SetUpTestSuite() { engine_ = new OcrEngine(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  static OcrEngine& Engine() { return *engine_; }

 private:
  static OcrEngine* engine_;
};
OcrEngine* OcrTest::engine_ = nullptr;

// The ground of the white-on-dark pictures, which check that light ink on a dark ground is read as
// well as dark on light.
const QColor kDarkGround(0x1e, 0x24, 0x2c);

// One rendered picture and its expected reading: languages is the language string given to
// Recognise, and an empty string asks for the engine's default languages.
struct PictureCase {
  const char* name;
  QStringList lines;
  int pixelSize;
  bool whiteOnDark;
  const char* languages;
  const char* expected;
};

// Shown by name where a failure names its parameter.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class OcrPictures : public OcrTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(OcrPictures, ReadsTheTextAsWritten) {
  // Renders the case's lines, dark on white unless whiteOnDark, and expects a Recognised status
  // with exactly the expected text.
  const PictureCase& c = GetParam();
  TextPicture picture;
  picture.lines = c.lines;
  picture.pixelSize = c.pixelSize;
  if (c.whiteOnDark) {
    picture.ink = Qt::white;
    picture.ground = kDarkGround;
  }
  const OcrResult result = Engine().Recognise(Pixels(RenderText(picture)), c.languages);
  EXPECT_EQ(result.status, OcrStatus::Recognised) << result.message;
  EXPECT_EQ(Text(result), c.expected);
}

// The name generator turns each case's name into its test name, so names must be unique and use
// only letters, digits and underscores. The cases show the joining rules: lines of one paragraph
// join with a space for English and without one for Chinese, while an empty line keeps paragraphs
// apart with a newline.
INSTANTIATE_TEST_SUITE_P(
    Lines, OcrPictures,
    testing::Values(PictureCase{"english_line",
                                {"The quick brown fox jumps over the lazy dog."},
                                32,
                                false,
                                "eng",
                                "The quick brown fox jumps over the lazy dog."},
                    PictureCase{"chinese_line",
                                {"今天天气很好，我们去公园散步。"},
                                32,
                                false,
                                "chi_sim+eng",
                                "今天天气很好，我们去公园散步。"},
                    // Chinese first: the Latin words keep their spaces.
                    PictureCase{"english_line_default_languages",
                                {"Press the button to translate the selected text"},
                                32,
                                false,
                                "",
                                "Press the button to translate the selected text"},
                    PictureCase{"mixed_line",
                                {"使用 Qt 6 编写的桌面翻译程序 VostraDesk"},
                                28,
                                false,
                                "chi_sim+eng",
                                "使用 Qt 6 编写的桌面翻译程序 VostraDesk"},
                    PictureCase{
                        "english_paragraph_joined",
                        {"Recognition keeps the words of", "one paragraph on a single line."},
                        28,
                        false,
                        "eng",
                        "Recognition keeps the words of one paragraph on a single line."},
                    PictureCase{"chinese_paragraph_joined",
                                {"屏幕上的文字可以直接", "翻译成英文。"},
                                28,
                                false,
                                "chi_sim+eng",
                                "屏幕上的文字可以直接翻译成英文。"},
                    PictureCase{"paragraphs_stay_apart",
                                {"First paragraph ends here.", "", "A second paragraph follows."},
                                24,
                                false,
                                "eng",
                                "First paragraph ends here.\nA second paragraph follows."},
                    PictureCase{"small_english_scaled_up",
                                {"Small print on a screen", "is read after scaling."},
                                11,
                                false,
                                "eng",
                                "Small print on a screen is read after scaling."},
                    PictureCase{"small_chinese_scaled_up",
                                {"小字也能识别出来。"},
                                12,
                                false,
                                "chi_sim+eng",
                                "小字也能识别出来。"},
                    PictureCase{"white_on_dark_english",
                                {"White letters on a dark ground."},
                                24,
                                true,
                                "eng",
                                "White letters on a dark ground."},
                    PictureCase{"white_on_dark_chinese",
                                {"深色背景上的白色文字"},
                                24,
                                true,
                                "chi_sim+eng",
                                "深色背景上的白色文字"}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// The same picture read from every kind of source gives the same text.
TEST_F(OcrTest, EveryImageSourceGivesTheSameText) {
  TextPicture picture;
  picture.lines = {"Sources differ, text does not."};
  picture.pixelSize = 26;
  const QImage image = RenderText(picture);
  const std::string expected = "Sources differ, text does not.";
  vostra::test::TempDir dir;

  struct Source {
    std::string name;
    OcrImage image;
  };
  std::vector<Source> sources;
  // Four file formats saved by Qt and read back from disk; JPEG is lossy, so the text must survive
  // its compression artefacts.
  for (const char* format : {"png", "jpg", "bmp", "tiff"}) {
    const fs::path file = dir.Path() / (std::string("picture.") + format);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format)) << format;
    sources.push_back({std::string("file.") + format, OcrImage::FromFile(file)});
  }
  // The same picture encoded as PNG in memory and given to FromEncoded, with no file involved.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  sources.push_back({"encoded png", OcrImage::FromEncoded(png.toStdString())});
  // Raw pixels in each layout: one grey byte per pixel, three bytes per pixel, and two four-byte
  // orders.
  sources.push_back({"grey8", Pixels(image, QImage::Format_Grayscale8, PixelLayout::Grey8)});
  sources.push_back({"rgb888", Pixels(image, QImage::Format_RGB888, PixelLayout::Rgb888)});
  sources.push_back({"rgbx8888", Pixels(image, QImage::Format_RGBX8888, PixelLayout::Rgbx8888)});
  // Premultiplied ARGB32 shares the byte order of Bgrx8888; the picture is opaque, so its alpha
  // bytes carry nothing.
  sources.push_back({"bgrx8888 (ARGB32)",
                     Pixels(image, QImage::Format_ARGB32_Premultiplied, PixelLayout::Bgrx8888)});
  // A transparent ground counts as white, as a viewer shows it.
  QImage transparent(image.size(), QImage::Format_ARGB32);
  transparent.fill(Qt::transparent);
  {
    // Turns the opaque rendering into black ink over transparency: alpha is 255 minus the grey
    // level, so the white ground (255) becomes alpha 0 and black ink (0) becomes alpha 255.
    TextPicture inkOnly = picture;
    QImage drawn = RenderText(inkOnly);
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const int alpha = 255 - qGray(drawn.pixel(x, y));
        transparent.setPixelColor(x, y, QColor(0, 0, 0, alpha));
      }
  }
  const fs::path transparentFile = dir.Path() / "transparent.png";
  ASSERT_TRUE(transparent.save(QString::fromStdString(transparentFile.string()), "PNG"));
  sources.push_back({"transparent png", OcrImage::FromFile(transparentFile)});

  // Every source, read with the English data, must give the very same string.
  for (const auto& source : sources) {
    const OcrResult result = Engine().Recognise(source.image, "eng");
    EXPECT_EQ(result.status, OcrStatus::Recognised) << source.name << ": " << result.message;
    EXPECT_EQ(Text(result), expected) << source.name;
  }
}

TEST_F(OcrTest, BadInputGivesAClearResult) {
  vostra::test::TempDir dir;
  // Writes bytes to a named file in the test folder and returns its path.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const fs::path file = dir.Path() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  };
  TextPicture picture;
  // This picture only feeds the cut-short case, which keeps the first half of its encoded bytes.
  picture.lines = {"cut short"};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  RenderText(picture).save(&buffer, "PNG");
  // 8000 x 5001 is just over 40 megapixels; white compresses to a small file.
  QImage huge(8000, 5001, QImage::Format_Grayscale8);
  huge.fill(255);
  const fs::path hugeFile = dir.Path() / "huge.png";
  ASSERT_TRUE(huge.save(QString::fromStdString(hugeFile.string()), "PNG"));
  QImage blank(400, 120, QImage::Format_RGB32);
  blank.fill(Qt::white);
  // Even patches of background: the recogniser alone reads a dash or a tilde into them.
  QImage evenGrey(400, 120, QImage::Format_RGB32), evenDark(400, 120, QImage::Format_RGB32);
  evenGrey.fill(QColor(0xdd, 0xdd, 0xdd));
  evenDark.fill(QColor(0x30, 0x30, 0x38));
  // 64 zero bytes, four rows of 16 bytes; in the short case the stride of 8 is less than the 16
  // bytes that a row of four Bgrx8888 pixels takes.
  const std::vector<uint8_t> pixels(64, 0);

  struct Case {
    std::string name;
    OcrImage image;
    OcrStatus expected;
  };
  // Input that does not decode, even a folder or a missing path, is NotAnImage; a zero size is
  // EmptyImage; over 40 megapixels is TooLarge, from a file or from raw pixels; plain and even
  // grounds are NoText.
  const std::vector<Case> cases = {
      {"text file", OcrImage::FromFile(write("notes.png", "these are notes, not a picture\n")),
       OcrStatus::NotAnImage},
      {"empty file", OcrImage::FromFile(write("empty.png", "")), OcrStatus::NotAnImage},
      {"missing file", OcrImage::FromFile(dir.Path() / "absent.png"), OcrStatus::NotAnImage},
      {"folder", OcrImage::FromFile(dir.Path()), OcrStatus::NotAnImage},
      {"png cut short",
       OcrImage::FromFile(write("cut.png", png.left(png.size() / 2).toStdString())),
       OcrStatus::NotAnImage},
      {"garbage bytes", OcrImage::FromEncoded(std::string(1000, '\x07')), OcrStatus::NotAnImage},
      {"empty selection", OcrImage::FromPixels(0, 0, 0, PixelLayout::Bgrx8888, nullptr),
       OcrStatus::EmptyImage},
      {"no height", OcrImage::FromPixels(16, 0, 64, PixelLayout::Bgrx8888, pixels.data()),
       OcrStatus::EmptyImage},
      {"buffer too short", OcrImage::FromPixels(4, 4, 8, PixelLayout::Bgrx8888, pixels.data()),
       OcrStatus::NotAnImage},
      {"over 40 megapixels (file)", OcrImage::FromFile(hugeFile), OcrStatus::TooLarge},
      {"over 40 megapixels (pixels)", Pixels(huge, QImage::Format_Grayscale8, PixelLayout::Grey8),
       OcrStatus::TooLarge},
      {"blank picture", Pixels(blank), OcrStatus::NoText},
      {"even grey picture", Pixels(evenGrey), OcrStatus::NoText},
      {"even dark picture", Pixels(evenDark), OcrStatus::NoText},
  };
  // Every refusal returns no text, and each status but NoText must carry a message saying why.
  for (const auto& c : cases) {
    const OcrResult result = Engine().Recognise(c.image, "eng");
    EXPECT_EQ(result.status, c.expected) << c.name << ": " << result.message;
    EXPECT_TRUE(result.text.empty()) << c.name;
    if (c.expected != OcrStatus::NoText) {
      EXPECT_FALSE(result.message.empty()) << c.name;
    }
  }
}

TEST_F(OcrTest, LanguagesThatCannotBeLoadedAreNamed) {
  // A data folder with English only.
  vostra::test::TempDir tessdata;
  // A data folder holding only the English file stands for a machine without the other languages.
  fs::copy_file(DefaultTessdataDir() / "eng.traineddata", tessdata.Path() / "eng.traineddata");
  OcrEngine engine(tessdata.Path());
  TextPicture picture;
  picture.lines = {"English is there."};
  const OcrImage image = Pixels(RenderText(picture));

  // Asking for chi_sim+eng reports the one missing code and its package, whose name turns the
  // underscore into a hyphen.
  OcrResult result = engine.Recognise(image, "chi_sim+eng");
  EXPECT_EQ(result.status, OcrStatus::MissingLanguage);
  EXPECT_EQ(result.missingLanguages, std::vector<std::string>{"chi_sim"});
  EXPECT_EQ(result.missingPackages, std::vector<std::string>{"tesseract-ocr-chi-sim"});
  EXPECT_NE(result.message.find("tesseract-ocr-chi-sim"), std::string::npos) << result.message;

  // The default languages need Chinese too.
  EXPECT_EQ(engine.Recognise(image, "").status, OcrStatus::MissingLanguage);

  // Each string is refused as BadLanguage instead of being looked up: path parts, an empty code
  // beside a plus, and a space in place of a plus.
  for (const char* bad : {"../eng", "eng+", "+", "eng chi_sim", "eng/../eng"})
    EXPECT_EQ(engine.Recognise(image, bad).status, OcrStatus::BadLanguage) << bad;

  // The engine still serves what is there after the refusals.
  result = engine.Recognise(image, "eng");
  EXPECT_EQ(result.status, OcrStatus::Recognised) << result.message;
  EXPECT_EQ(Text(result), "English is there.");
}

TEST(OcrLanguages, FollowTheQuerysSourceLanguage) {
  // Each locale id maps to a language string; 0 and 1025 both give the default chi_sim+eng.
  const std::pair<int32_t, const char*> cases[] = {
      {2052, "chi_sim+eng"}, {1028, "chi_tra+eng"}, {3076, "chi_tra+eng"}, {1033, "eng"},
      {2057, "eng"},         {1041, "jpn+eng"},     {1042, "kor+eng"},     {1036, "fra"},
      {1031, "deu"},         {1049, "rus"},         {3082, "spa"},         {0, "chi_sim+eng"},
      {1025, "chi_sim+eng"}};
  for (const auto& [locale, languages] : cases)
    EXPECT_EQ(OcrLanguagesFor(locale), languages) << locale;
}

TEST(OcrLanguages, ListTheInstalledDataAndThePackagesOfTheRest) {
  vostra::test::TempDir tessdata;
  // The files hold a single byte, so the installed flag rests on the file names alone; osd and
  // notes.txt do not appear in the list.
  for (const char* file : {"eng.traineddata", "chi_sim.traineddata", "deu.traineddata",
                           "osd.traineddata", "notes.txt"})
    std::ofstream(tessdata.Path() / file) << "x";
  const auto languages = OcrLanguages(tessdata.Path());
  std::vector<std::string> seen;
  for (const auto& l : languages)
    seen.push_back(l.code + (l.installed ? "+" : "-") + " " + l.package);
  // The list has a fixed order, deu last although its file was made third, and names the package
  // of every language, installed or not.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"eng+ tesseract-ocr-eng", "chi_sim+ tesseract-ocr-chi-sim",
                                      "chi_tra- tesseract-ocr-chi-tra", "jpn- tesseract-ocr-jpn",
                                      "kor- tesseract-ocr-kor", "fra- tesseract-ocr-fra",
                                      "deu+ tesseract-ocr-deu"}));
  // What the machine has: install-deps brings English and simplified Chinese.
  const auto installed = OcrLanguages();
  EXPECT_TRUE(installed[0].installed && installed[1].installed);
}

TEST(OcrLineJoining, SpacesOnlyBetweenWordsThatTakeThem) {
  struct Case {
    std::vector<std::u16string> lines;
    std::u16string joined;
  };
  // Joined lines get one space, except that a break beside Han or kana is dropped, as are spaces
  // the recogniser put between Han characters; spaces beside Latin inside a line stay, Korean
  // keeps its spaces, and blank lines and outer whitespace vanish.
  const Case cases[] = {
      {{u"words at the end of", u"a line"}, u"words at the end of a line"},
      {{u"屏幕上的", u"文字"}, u"屏幕上的文字"},
      {{u"你 好 ， 世 界"}, u"你好，世界"},  // spaces the recogniser put between Han
      {{u"翻译", u"Qt"}, u"翻译Qt"},         // a break beside a Han character
      {{u"使用 Qt 编写"}, u"使用 Qt 编写"},  // spaces inside a line beside Latin stay
      {{u"한국어는", u"띄어 쓴다"}, u"한국어는 띄어 쓴다"},  // Korean writes spaces
      {{u"  lots   of\tspace  ", u"", u" here\n"}, u"lots of space here"},
      {{u"かな", u"カナ"}, u"かなカナ"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(JoinParagraphLines(c.lines)), ToUtf8(c.joined));
}

// The worker answers on its own thread, in order, and keeps its engine between requests.
TEST(OcrWorkerTest, AnswersOffTheCallersThread) {
  // One worker takes three requests, the first answered through a callback and the other two
  // through futures.
  OcrWorker worker;
  TextPicture english, chinese;
  english.lines = {"Warm engines answer fast."};
  chinese.lines = {"引擎保持加载"};
  const auto callerThread = std::this_thread::get_id();
  std::thread::id answeredOn;
  std::promise<OcrResult> viaCallback;
  worker.Recognise(Pixels(RenderText(english)), "eng", [&](OcrResult result) {
    answeredOn = std::this_thread::get_id();
    viaCallback.set_value(std::move(result));
  });
  auto second = worker.Recognise(Pixels(RenderText(chinese)), "chi_sim+eng");
  auto third = worker.Recognise(Pixels(RenderText(english)), "eng");
  // Waits on the callback's result first; the checks expect the answers in order, each with its
  // own picture's text.
  const OcrResult first = viaCallback.get_future().get();
  // The callback must have run on a thread other than the test's.
  EXPECT_NE(answeredOn, callerThread);
  EXPECT_EQ(Text(first), "Warm engines answer fast.");
  EXPECT_EQ(Text(second.get()), "引擎保持加载");
  EXPECT_EQ(Text(third.get()), "Warm engines answer fast.");
}

TEST(OcrWorkerTest, CancelAnswersTheWaitingRequests) {
  TextPicture picture;
  picture.lines = {"Waiting in line."};
  const OcrImage image = Pixels(RenderText(picture));
  {
    // The worker lives in this block, so it is destroyed only after every answer below has been
    // taken.
    OcrWorker worker;
    // The first answer holds the worker, so that the others wait behind it while CancelAll runs.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    std::promise<OcrResult> first;
    // The callback flags entered, then blocks until release, keeping the worker busy with the
    // first request while the other two wait.
    worker.Recognise(image, "eng", [&](OcrResult result) {
      std::unique_lock lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      first.set_value(std::move(result));
    });
    auto second = worker.Recognise(image, "eng");
    auto third = worker.Recognise(image, "eng");
    {
      // Waits until the worker is inside the first callback, so both later requests are still
      // queued when CancelAll runs.
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return entered; });
    }
    worker.CancelAll();
    // Both queued requests must be answered Cancelled rather than dropped, so their futures
    // resolve while the first callback is still blocked.
    EXPECT_EQ(second.get().status, OcrStatus::Cancelled);
    EXPECT_EQ(third.get().status, OcrStatus::Cancelled);
    {
      // release is set under the mutex so the waiting callback cannot miss it before the notify.
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    // The request already being served finishes normally despite the cancel.
    EXPECT_EQ(first.get_future().get().status, OcrStatus::Recognised);

    // Requests after a cancel are served again.
    EXPECT_EQ(Text(worker.Recognise(image, "eng").get()), "Waiting in line.");
  }
}

}  // namespace
}  // namespace vostra::host
