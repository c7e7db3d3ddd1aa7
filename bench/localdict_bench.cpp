// The local dictionaries on a StarDict dictionary (XMLittre by default): opening and the first
// lookup, then warm lookups per second; beside them sdcv, started once per word (sdcv -n -e)
// and once for all words. Prints a table; bench/run calls it.
//
//   localdict_bench [--folder DIR] [--name BASE] [--words N] [--runs N] [--sdcv PATH]
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TextCodec.h"
#include "localdict/LocalDictionaries.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vostra::localdict::LocalDictionaries;
using vostra::localdict::LocalDictionariesOptions;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Every n-th headword of the .idx (32-bit offsets), skipping those sdcv would take for options.
std::vector<std::string> SampleWords(const fs::path& idx, size_t count) {
  std::ifstream in(idx, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  std::vector<std::string> all;
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t nul = bytes.find('\0', pos);
    if (nul == std::string::npos) break;
    all.push_back(bytes.substr(pos, nul - pos));
    pos = nul + 9;
  }
  std::vector<std::string> words;
  const size_t step = std::max<size_t>(1, all.size() / count);
  for (size_t i = step / 2; i < all.size() && words.size() < count; i += step)
    if (!all[i].empty() && all[i][0] != '-') words.push_back(all[i]);
  return words;
}

// Runs a program with its output thrown away; returns the wall time, negative on failure.
double RunMs(const std::vector<std::string>& argv, const std::string& home) {
  std::vector<std::string> env = {"HOME=" + home, "XDG_CACHE_HOME=" + home + "/cache",
                                  "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Ms(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = "/usr/share/stardict/dic";
  std::string name = "XMLittre";
  size_t wordCount = 1000;
  int runs = 5;
  std::string sdcv = "/usr/bin/sdcv";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--folder")
      folder = value;
    else if (option == "--name")
      name = value;
    else if (option == "--words")
      wordCount = std::stoul(value);
    else if (option == "--runs")
      runs = std::stoi(value);
    else if (option == "--sdcv")
      sdcv = value;
  }
  if (!fs::exists(folder / (name + ".ifo"))) {
    std::fprintf(stderr, "no %s in %s\n", (name + ".ifo").c_str(), folder.c_str());
    return 1;
  }
  // A folder of its own holding only this dictionary.
  char pattern[] = "/tmp/vostra-localdict-bench-XXXXXX";
  const fs::path work = mkdtemp(pattern);
  const fs::path dicts = work / "dicts";
  fs::create_directories(dicts);
  for (const char* ext : {".ifo", ".idx", ".idx.gz", ".dict", ".dict.dz", ".syn"})
    if (fs::exists(folder / (name + ext)))
      fs::create_symlink(folder / (name + ext), dicts / (name + ext));
  const auto words = SampleWords(folder / (name + ".idx"), wordCount);
  if (words.empty()) {
    std::fprintf(stderr, "no words in %s.idx\n", name.c_str());
    return 1;
  }
  LocalDictionariesOptions options;
  options.standardFolders = false;
  options.extraFolders = {dicts};

  // Opening and the first lookup: a new collection each time (files in the page cache).
  std::vector<double> first;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    LocalDictionaries local(options);
    const auto result =
        local.Lookup(vostra::FromUtf8(words[static_cast<size_t>(r) % words.size()]));
    first.push_back(Ms(Clock::now() - start));
    if (result.entries.empty()) {
      std::fprintf(stderr, "first lookup found nothing\n");
      return 1;
    }
  }

  // Warm lookups: the sampled words in turn, for at least a second; once as the headwords are
  // written, once in lower case (found with the case folded or through another case).
  LocalDictionaries local(options);
  local.Lookup(vostra::FromUtf8(words[0]));
  auto warm = [&](bool lower, size_t& found) {
    std::vector<std::u16string> queries;
    for (const auto& w : words) {
      std::u16string q = vostra::FromUtf8(w);
      if (lower)
        for (auto& c : q)
          if (c >= u'A' && c <= u'Z') c += 32;
      queries.push_back(q);
    }
    size_t lookups = 0;
    found = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.0) {
      for (const auto& q : queries) found += !local.Lookup(q).entries.empty();
      lookups += queries.size();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return lookups / seconds;
  };
  size_t foundExact = 0, foundLower = 0;
  const double perSecond = warm(false, foundExact);
  const double perSecondLower = warm(true, foundLower);

  // sdcv: one process per word, and one process for all the words.
  const std::string home = (work / "home").string();
  fs::create_directories(home);
  std::vector<double> perWord;
  double allAtOnce = -1;
  const bool haveSdcv = fs::exists(sdcv);
  if (haveSdcv) {
    RunMs({sdcv, "-n", "-e", "-x", "-2", dicts.string(), "--", words[0]}, home);  // its cache file
    for (size_t i = 0; i < words.size() && i < 50; ++i)
      perWord.push_back(
          RunMs({sdcv, "-n", "-e", "-x", "-2", dicts.string(), "--", words[i]}, home));
    std::vector<std::string> all = {sdcv, "-n", "-e", "-x", "-2", dicts.string(), "--"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<double> totals;
    for (int r = 0; r < runs; ++r) totals.push_back(RunMs(all, home));
    allAtOnce = Median(totals);
  }
  fs::remove_all(work);

  std::printf("Local dictionaries on %s (%zu sampled headwords), median of %d runs\n", name.c_str(),
              words.size(), runs);
  std::printf("%-46s %14s %16s\n", "", "per word", "words per second");
  std::printf("%-46s %11.2f ms %16s\n", "engine: open + first lookup", Median(first), "-");
  std::printf("%-46s %11.4f ms %16.0f\n", "engine: warm lookup, headword as written",
              1000.0 / perSecond, perSecond);
  std::printf("%-46s %11.4f ms %16.0f\n", "engine: warm lookup, in lower case",
              1000.0 / perSecondLower, perSecondLower);
  if (haveSdcv) {
    std::printf("%-46s %11.2f ms %16.0f\n", "sdcv -n -e, one process per word", Median(perWord),
                1000.0 / Median(perWord));
    std::printf("%-46s %11.4f ms %16.0f\n",
                ("sdcv -n -e, " + std::to_string(words.size()) + " words at once").c_str(),
                allAtOnce / words.size(), words.size() * 1000.0 / allAtOnce);
  } else {
    std::printf("sdcv not installed: no comparison\n");
  }
  if (foundExact == 0 || foundLower == 0) {
    std::fprintf(stderr, "warm lookups found nothing\n");
    return 1;
  }
  return 0;
}
