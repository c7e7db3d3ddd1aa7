// Test support for the media tests: a temporary folder, running a program with its output
// caught, and reading a WAV file back.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The inherited environment, copied after the caller's extra entries when a program is started.
extern char** environ;

namespace vostra::test {

// Owns a newly made folder under /tmp for its lifetime; mkdtemp replaces the XXXXXX in place,
// which is why the pattern is a writable array, and failure throws instead of leaving an empty
// path.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vostra-media-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that two objects never remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
inline std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
};

// Runs a program (no shell) with stdin from /dev/null and waits for it; `environment` adds
// NAME=VALUE entries to this process's environment.
inline ProgramRun RunProgram(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment = {}) {
  // Output goes to files in a private folder instead of pipes, so a program writing a lot cannot
  // block while the parent waits; the files are read only after the child has exited.
  TempDir dir;
  const std::string outFile = (dir.Path() / "out").string(),
                    errFile = (dir.Path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  // The arrays point into argv and environment, which must stay alive until the spawn returns; the
  // const_cast only fits the posix_spawn signature.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  // Extra entries come before the inherited ones, and both arrays end in the null pointer
  // posix_spawnp needs.
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun run;
  // posix_spawnp searches PATH when args[0] has no slash, as with sh in HaveProgram; if spawning
  // fails, status stays -1.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal also reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFileBytes(outFile);
  run.err = ReadFileBytes(errFile);
  return run;
}

inline bool HaveProgram(const std::string& name) {
  // True when the shell's command -v finds name.
  return RunProgram({"sh", "-c", "command -v " + name}).status == 0;
}

// A WAV file as its header describes it, with its 16-bit samples.
struct WavFile {
  bool valid = false;
  int format = 0, channels = 0, sampleRate = 0, bitsPerSample = 0;
  std::vector<int16_t> samples;

  // Sample count divided by rate, with no account of channels: 44100 samples at 22050 Hz give 2.0
  // seconds. A zero rate gives 0 instead of dividing by zero.
  double Seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0; }
  // Root mean square of the samples: {300, -300} gives 300, and no samples give 0.
  double Rms() const {
    double sum = 0;
    for (const int16_t s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
  }
};

inline WavFile ParseWav(const std::string& bytes) {
  const auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  const auto u16 = [&](size_t at) { return int(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  WavFile wav;
  // Fields are read little-endian at byte offsets; the RIFF size at offset 4 must equal the file
  // size minus 8, or the result stays invalid.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0 ||
      u32(4) != bytes.size() - 8)
    return wav;
  bool haveFormat = false;
  // Walks the chunks from offset 12, each an eight-byte id and size header followed by its data.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = u32(at + 4);
    // A chunk running past the end stops the walk and returns what was read so far.
    if (at + 8 + size > bytes.size()) return wav;
    if (id == "fmt " && size >= 16) {
      wav.format = u16(at + 8);
      wav.channels = u16(at + 10);
      wav.sampleRate = int(u32(at + 12));
      wav.bitsPerSample = u16(at + 22);
      haveFormat = true;
    } else if (id == "data" && haveFormat) {
      for (size_t i = 0; i + 1 < size; i += 2) wav.samples.push_back(int16_t(u16(at + 8 + i)));
      wav.valid = true;
    }
    // Odd-sized chunks are followed by one pad byte: a chunk of size 5 at offset 12 puts the next
    // header at 26.
    at += 8 + size + (size & 1);
  }
  return wav;
}

}  // namespace vostra::test
