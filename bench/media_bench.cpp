// Screen text and speech: recognition of a rendered English and Chinese line with the warm
// engine (OcrWorker, as the program keeps it), beside the `tesseract` command on the same files
// as whole processes; and eSpeak NG from the request to the first piece of audio.
//
//   media_bench [--runs N]
#include <QGuiApplication>
#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TextCodec.h"
#include "host/media/Ocr.h"
#include "host/media/Speech.h"
#include "tests/media/TextImages.h"

// Handed to posix_spawnp so each tesseract process gets this process's environment, including
// anything set in main before it runs.
extern char** environ;

namespace {

using namespace vostra::host;
using Clock = std::chrono::steady_clock;

// Converts any clock duration to milliseconds as a double, so short timings keep their fraction:
// 1500 microseconds give 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy; for an even count it picks the upper of the two middle values, so {5, 1, 3,
// 2} sorts to {1, 2, 3, 5} and gives 3, and an empty list gives 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One run of a program with its output thrown away; milliseconds, negative when it failed.
double TimeProgram(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 of the child are opened on /dev/null, so the text tesseract writes to
  // stdout and its messages stay out of the printed table.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; the strings stay owned by argv, which outlives the
  // call, and the list ends with the null pointer the call requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The clock starts before the spawn, so each time covers process start, the whole run and the
  // wait.
  const auto start = Clock::now();
  pid_t pid = 0;
  int status = -1;
  // When the spawn fails there is no child to wait for and status stays -1, which WIFEXITED does
  // not report as a normal exit, so the result is -1.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  const double ms = Ms(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

struct Line {
  const char* name;
  QString text;
  const char* languages;      // for the warm engine
  const char* tesseractLang;  // for the command
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  // The i + 1 < argc bound ignores a trailing --runs with no value; a non-numeric or non-positive
  // count becomes 1, which also keeps the warm list non-empty for min_element below.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  // The last argument 0 keeps a platform already set; it has to be in place before QGuiApplication
  // is built.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);

  // mkdtemp rewrites the X's in place, so the template is a writable array rather than a string
  // literal.
  char pattern[] = "/tmp/vostra-media-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;

  const Line lines[] = {
      {"English line", "The quick brown fox jumps over the lazy dog.", "eng", "eng"},
      {"Chinese line", QString::fromUtf8("今天天气很好，我们去公园散步。"), "chi_sim+eng",
       "chi_sim+eng"},
      {"English line, chi_sim+eng", "The quick brown fox jumps over the lazy dog.", "chi_sim+eng",
       "chi_sim+eng"},
  };

  std::printf(
      "Recognition of one rendered line (Noto Sans CJK, 32 px, 1-2 KB PNG), ms, median of "
      "%d runs\n",
      runs);
  std::printf("%-28s %12s %12s %12s %16s  %s\n", "line", "first", "warm", "warm min",
              "tesseract cmd", "text");
  OcrWorker worker;
  for (const auto& line : lines) {
    vostra::test::TextPicture picture;
    picture.lines = {line.text};
    picture.pixelSize = 32;
    const QImage image = vostra::test::RenderText(picture);
    // &line - lines is the entry's index, which keeps the two chi_sim+eng entries apart as
    // chi_sim+eng-1.png and chi_sim+eng-2.png.
    const std::filesystem::path file =
        dir / (std::string(line.tesseractLang) + "-" + std::to_string(&line - lines) + ".png");
    image.save(QString::fromStdString(file.string()));

    auto start = Clock::now();
    const OcrResult first = worker.Recognise(OcrImage::FromFile(file), line.languages).get();
    const double firstMs = Ms(Clock::now() - start);
    std::vector<double> warm;
    for (int i = 0; i < runs; ++i) {
      start = Clock::now();
      worker.Recognise(OcrImage::FromFile(file), line.languages).get();
      warm.push_back(Ms(Clock::now() - start));
    }
    std::vector<double> command;
    // At most 10 command runs: with the default 20 the tesseract median comes from 10 whole
    // processes while the warm median comes from 20; a failed run adds -1.
    for (int i = 0; i < std::min(runs, 10); ++i)
      command.push_back(
          TimeProgram({"tesseract", file.string(), "stdout", "-l", line.tesseractLang}));
    std::printf("%-28s %12.1f %12.1f %12.1f %16.1f  %s\n", line.name, firstMs, Median(warm),
                *std::min_element(warm.begin(), warm.end()), Median(command),
                vostra::ToUtf8(first.text).c_str());
  }
  std::printf(
      "(first: the engine loads its languages, then reads; warm: the same file again, "
      "decoding included)\n\n");

  std::printf("Speech (eSpeak NG, warm), ms, median of %d runs\n", runs);
  std::printf("%-8s %-28s %16s %16s %12s %10s\n", "voice", "text", "to first audio",
              "to first sound", "whole text", "audio (s)");
  SpeechSynthesizer synthesizer;
  const std::pair<const char*, std::u16string> texts[] = {
      {"en", u"Hello, this is the local voice reading a sentence aloud."},
      {"cmn", u"你好，这是本地语音朗读的一句话。"},
  };
  for (const auto& [voice, text] : texts) {
    synthesizer.Speak(u"warm", voice).get();  // starts eSpeak NG and loads the voice
    std::vector<double> firstAudio, firstSound, whole;
    double seconds = 0;
    for (int i = 0; i < runs; ++i) {
      // A default time point means not seen yet; the callback below sets each at most once per
      // run.
      Clock::time_point firstPiece{}, firstLoud{};
      const auto start = Clock::now();
      const SpeechResult result =
          synthesizer
              .Speak(text, voice,
                     [&](int, const int16_t* samples, size_t count) {
                       const auto now = Clock::now();
                       if (firstPiece == Clock::time_point{}) firstPiece = now;
                       // The first piece may be the quiet start of the clause; this is the first
                       // one with a voice in it.
                       if (firstLoud == Clock::time_point{} &&
                           std::any_of(samples, samples + count,
                                       [](int16_t s) { return s > 1000 || s < -1000; }))
                         firstLoud = now;
                     })
              .get();
      whole.push_back(Ms(Clock::now() - start));
      firstAudio.push_back(Ms(firstPiece - start));
      firstSound.push_back(Ms(firstLoud - start));
      // Only the last run's audio length is printed.
      seconds = result.audio.Seconds();
    }
    // substr(0, 8) takes eight UTF-16 units, enough to name the text in the table.
    std::printf("%-8s %-28s %16.2f %16.2f %12.1f %10.2f\n", voice,
                vostra::ToUtf8(text.substr(0, 8)).c_str(), Median(firstAudio), Median(firstSound),
                Median(whole), seconds);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
