// The log module: how VOSTRA_LOG reads, that it is read once, and what each level shows. Each
// level is tried in a child process that starts with it, as a program would: this process never
// asks for the level, so every child reads VOSTRA_LOG afresh.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/Log.h"

namespace vostra::logging {
namespace {

struct Child {
  int status = -1;
  std::string err;  // what it wrote on stderr
};

// Runs `body` in a child whose VOSTRA_LOG is `value` (nullptr: unset); its exit status is what
// `body` returns.
Child RunChild(const char* value, const std::function<int()>& body) {
  Child child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    if (value)
      setenv("VOSTRA_LOG", value, 1);
    else
      unsetenv("VOSTRA_LOG");
    const int status = body();
    std::fflush(stderr);
    _exit(status);
  }
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) child.err.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    child.status = WEXITSTATUS(status);
  return child;
}

TEST(LogLevel, ReadsAsTheProgramHasAlwaysReadIt) {
  const struct {
    const char* value;
    Level level;
  } cases[] = {
      {nullptr, Level::Quiet},  {"", Level::Quiet},         {" \t\n", Level::Quiet},
      {"1", Level::On},         {"0", Level::On},           {"info", Level::On},
      {"debugging", Level::On}, {"debug", Level::Debug},    {"DEBUG", Level::Debug},
      {"Debug", Level::Debug},  {" debug\n", Level::Debug},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseLevel(c.value), c.level) << (c.value ? c.value : "(unset)");
}

TEST(LogLevel, IsReadOnceForTheWholeProcess) {
  const Child child = RunChild("debug", [] {
    if (Current() != Level::Debug) return 1;
    setenv("VOSTRA_LOG", "", 1);
    if (ReadLevel() != Level::Quiet) return 2;            // the variable did change ...
    if (Current() != Level::Debug || !Debug()) return 3;  // ... the level did not
    unsetenv("VOSTRA_LOG");
    return Current() == Level::Debug ? 0 : 4;
  });
  EXPECT_EQ(child.status, 0);
}

// Notes, details and caught failures at each level, each a line of its own with its tag.
TEST(LogLines, ShowOnlyAtTheirLevel) {
  const auto writeAll = [] {
    Note("dict", "a note");
    Detail("", "kind=text outcome=answered");
    try {
      throw std::runtime_error("disk full");
    } catch (...) {
      Caught("history", "saving the query");
    }
    try {
      throw 42;
    } catch (...) {
      Caught("runtime", "delivering a result");
    }
    return 0;
  };
  const std::string notes =
      "vostra: dict: a note\n"
      "vostra: history: saving the query failed: disk full\n"
      "vostra: runtime: delivering a result failed: an exception of no standard type\n";
  const struct {
    const char* value;
    std::string err;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"1", notes},
      {"debug",
       "vostra: dict: a note\n"
       "vostra: kind=text outcome=answered\n"
       "vostra: history: saving the query failed: disk full\n"
       "vostra: runtime: delivering a result failed: an exception of no standard type\n"},
  };
  for (const auto& c : cases) {
    const Child child = RunChild(c.value, writeAll);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, c.err) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace vostra::logging
