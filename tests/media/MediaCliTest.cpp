// `vostra ocr` and `vostra speak` as a user runs them: the program of the program folder, its
// output and its exit status.
#include <QImage>

#include <gtest/gtest.h>

#include "tests/media/MediaTestSupport.h"
#include "tests/media/TextImages.h"

namespace vostra::host {
namespace {

using vostra::test::ParseWav;
using vostra::test::ProgramRun;
using vostra::test::RunProgram;
using vostra::test::TempDir;

// Runs the built binary from VOSTRA_APP_DIR, named by a path, so PATH plays no part; args is taken
// by value, so the caller's list stays unchanged, and environment goes straight to RunProgram.
ProgramRun Vostra(std::vector<std::string> args, const std::vector<std::string>& environment = {}) {
  args.insert(args.begin(), VOSTRA_APP_DIR "/vostra");
  return RunProgram(args, environment);
}

// Each test gets a fresh temporary folder holding three pictures: a line of English, two lines of
// Chinese and a plain white image with no text.
class VostraOcr : public testing::Test {
 protected:
  void SetUp() override {
    vostra::test::TextPicture picture;
    picture.lines = {"Read me from the command line."};
    picture.pixelSize = 28;
    english_ = Save(vostra::test::RenderText(picture), "english.png");
    // picture keeps the pixel size 28 set above; only its lines change for the Chinese image.
    picture.lines = {"屏幕取词", "命令行也能识别"};
    chinese_ = Save(vostra::test::RenderText(picture), "chinese.png");
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    blank_ = Save(blank, "blank.png");
  }
  // Writes image into the test's folder and returns the path; a failed save is recorded but the
  // path is still returned, so the later run shows the problem too.
  std::string Save(const QImage& image, const std::string& name) {
    const std::string file = (dir_.Path() / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(file)));
    return file;
  }

  TempDir dir_;
  std::string english_, chinese_, blank_;
};

// A successful read prints exactly the recognised text and one newline to stdout, with status 0.
TEST_F(VostraOcr, PrintsTheTextAndSaysWhetherThereWasAny) {
  ProgramRun run = Vostra({"ocr", "--lang", "eng", english_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Read me from the command line.\n");

  // The default languages read Chinese; --lang=zh names them by the query language.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ocr", chinese_},
                                               {"ocr", "--lang=zh", chinese_},
                                               {"ocr", chinese_, "--lang", "chi_sim"}}) {
    // The two Chinese lines come back joined without a space; the option is accepted before or
    // after the file, with = or as a separate argument.
    run = Vostra(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "屏幕取词命令行也能识别\n");
  }

  // An image without text is status 1, apart from the usage status 2, with nothing on stdout and
  // the reason on stderr.
  run = Vostra({"ocr", blank_});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no text found"), std::string::npos) << run.err;
}

TEST_F(VostraOcr, UsageErrorsAndBadInputEndWithStatusTwo) {
  // A text file with a .png name, so the extension alone must not make it an image.
  const std::string notAnImage = (dir_.Path() / "notes.png").string();
  std::ofstream(notAnImage) << "just words\n";
  // A PNG whose header reads but whose image data is damaged: the image library complains on
  // stderr in its own words unless the program keeps it quiet.
  std::string png = vostra::test::ReadFileBytes(english_);
  // Inverts every seventh byte from 40 bytes past the IDAT tag to 40 bytes before the end, leaving
  // the header and the final chunks readable so that only decoding fails.
  for (size_t i = png.find("IDAT") + 40; i < png.size() - 40; i += 7)
    png[i] = static_cast<char>(~png[i]);
  const std::string damaged = (dir_.Path() / "damaged.png").string();
  vostra::test::WriteFileBytes(damaged, png);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Every case must end with status 2, nothing on stdout and the listed text in stderr. The
  // missing language case shows the package name derived from a code: jpn_missing_here becomes
  // tesseract-ocr-jpn-missing-here. In the escape case the escape byte must appear written out as
  // text.
  const Case cases[] = {
      {{"ocr"}, "no image given"},
      {{"ocr", english_, blank_}, "one image at a time"},
      {{"ocr", "--lang"}, "--lang needs a value"},
      {{"ocr", "--colour", english_}, "unknown option --colour"},
      {{"ocr", notAnImage}, "not an image"},
      {{"ocr", (dir_.Path() / "absent.png").string()}, "no such file"},
      {{"ocr", "--lang", "jpn_missing_here", english_}, "tesseract-ocr-jpn-missing-here"},
      {{"ocr", "--lang", "../eng", english_}, "not a list of language codes"},
      {{"ocr", "--lang", "x\x1b[2J", english_}, "x\\x1b[2J"},
      {{"ocr", damaged}, "could not be decoded"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Vostra(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The program's own message comes first, and nothing in it drives the terminal.
    EXPECT_TRUE(run.err.starts_with("vostra: ")) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  }
  // Help is not an error: status 0 and the usage on stdout.
  const ProgramRun help = Vostra({"ocr", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: vostra ocr"), std::string::npos);
}

// Three texts of growing length must give ever longer speech; previous starts at 0, so the first
// file only needs some length.
TEST(VostraSpeak, WritesAWavThatGrowsWithTheText) {
  TempDir dir;
  double previous = 0;
  const std::vector<std::vector<std::string>> texts = {
      {"Hello."},
      {"Hello,", "and", "welcome", "to", "the", "program."},
      {"Hello, and welcome to the program. It reads aloud whatever text you give it."}};
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string file = (dir.Path() / ("speech" + std::to_string(i) + ".wav")).string();
    std::vector<std::string> args = {"speak", "--output", file};
    // The second text passes each word as its own argument, so the words must be joined into one
    // text.
    args.insert(args.end(), texts[i].begin(), texts[i].end());
    const ProgramRun run = Vostra(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(file), std::string::npos) << run.out;
    const auto wav = ParseWav(vostra::test::ReadFileBytes(file));
    ASSERT_TRUE(wav.valid) << file;
    // Format 1 is uncompressed PCM; the output is fixed as mono, 16-bit, 22050 Hz.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.sampleRate, 22050);
    EXPECT_GT(wav.Seconds(), previous) << file;
    // An RMS above 300 on the 16-bit scale rules out silence or near-silence.
    EXPECT_GT(wav.Rms(), 300) << file;  // speech, not silence
    previous = wav.Seconds();
  }

  // Chinese, by the text's script and by --lang.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"speak", "--output", (dir.Path() / "zh.wav").string(),
                                 "你好，世界"},
        {"speak", "--lang", "yue", "--output=" + (dir.Path() / "yue.wav").string(), "你好"}}) {
    // Han text alone must find a voice, and so must --lang yue; the second run gives --output=FILE
    // as one argument.
    const ProgramRun run = Vostra(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Writing to /dev/null still reports the chosen voice on stdout, and Han text without --lang
  // must select cmn.
  EXPECT_NE(Vostra({"speak", "--output", "/dev/null", "你好"}).out.find("cmn"), std::string::npos);
  EXPECT_GT(ParseWav(vostra::test::ReadFileBytes(dir.Path() / "yue.wav")).Rms(), 300);
}

// Only status and stderr are checked; a 30000-letter text is over the length limit, and a file in
// a folder that does not exist cannot be written.
TEST(VostraSpeak, UsageErrorsEndWithStatusTwo) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"speak"}, "nothing to speak"},
      {{"speak", "  "}, "nothing to speak"},
      {{"speak", "--lang", "xx", "hello"}, "no voice for \"xx\""},
      {{"speak", "--output"}, "--output needs a value"},
      {{"speak", "--output=", "hello"}, "--output needs a file name"},
      {{"speak", "--volume", "9", "hello"}, "unknown option --volume"},
      {{"speak", "--output", (dir.Path() / "long.wav").string(), std::string(30000, 'a')},
       "too long to speak"},
      {{"speak", "--output", (dir.Path() / "no" / "folder" / "x.wav").string(), "hello"},
       "could not be written"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Vostra(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// Without a sound server only the command's own message reaches the terminal; what Qt
// Multimedia says about it shows with VOSTRA_LOG.
TEST(VostraSpeak, WithoutASoundServerSaysSoAlone) {
  // An empty runtime folder and a PulseAudio socket path that does not exist leave no sound server
  // to reach; each run starts from a fresh copy of these two entries.
  TempDir runtime;
  const std::vector<std::string> noServer = {
      "XDG_RUNTIME_DIR=" + runtime.Path().string(),
      "PULSE_SERVER=unix:" + (runtime.Path() / "no-server").string()};
  auto environment = noServer;
  // An empty VOSTRA_LOG must give exactly the one-line message; with VOSTRA_LOG=1 the stderr text
  // must be longer.
  environment.push_back("VOSTRA_LOG=");
  const ProgramRun quiet = Vostra({"speak", "hello"}, environment);
  EXPECT_EQ(quiet.status, 2);
  EXPECT_EQ(quiet.err,
            "vostra: no audio output found; write the speech to a file with --output FILE.wav\n");
  environment = noServer;
  environment.push_back("VOSTRA_LOG=1");
  const ProgramRun logged = Vostra({"speak", "hello"}, environment);
  EXPECT_EQ(logged.status, 2);
  EXPECT_GT(logged.err.size(), quiet.err.size()) << logged.err;
}

// ESPEAK_DATA_PATH points at an empty folder, so there is no speech data; the message must name
// espeak-ng-data and no WAV may be left behind.
TEST(VostraSpeak, MissingSpeechDataIsNamed) {
  TempDir empty;
  const ProgramRun run = Vostra({"speak", "--output", (empty.Path() / "x.wav").string(), "hello"},
                                {"ESPEAK_DATA_PATH=" + empty.Path().string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("espeak-ng-data"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(empty.Path() / "x.wav"));
}

TEST(VostraUsage, NamesEveryCommand) {
  // Top-level help must show the usage line of each command group.
  const ProgramRun run = Vostra({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* usage :
       {"usage: vostra dict|examples|text", "usage: vostra ocr", "usage: vostra speak"})
    EXPECT_NE(run.out.find(usage), std::string::npos) << usage;
}

}  // namespace
}  // namespace vostra::host
