// The program's log on stderr, asked for with VOSTRA_LOG and read here alone: unset or blank
// keeps the terminal quiet, any other value shows the notes (what went wrong where a failure is
// not shown otherwise, and what the libraries say), "debug" in any case also the detail of every
// run. Lines name their component: "vostra: <tag>: <text>". No line may hold a key or a password.
#pragma once
#include <string_view>

namespace vostra::logging {

enum class Level {
  Quiet,  // unset, empty or blank
  On,     // any other value
  Debug,  // "debug"
};

// How a value of VOSTRA_LOG reads (nullptr: unset). Blanks around it do not count.
Level ParseLevel(const char* value);

// VOSTRA_LOG as it is now. For the few that must see a change; the rest ask Current.
Level ReadLevel();

// VOSTRA_LOG as read at the first call: the same for the rest of the process, so that one run is
// logged the same way throughout. (A library that links this module statically reads it once of
// its own.)
Level Current();
inline bool On() { return Current() != Level::Quiet; }
inline bool Debug() { return Current() == Level::Debug; }

// One line with logging on; "vostra: <text>" when the tag is empty.
void Note(std::string_view tag, std::string_view text);
// One line with "debug" only.
void Detail(std::string_view tag, std::string_view text);

// For a handler that catches everything and goes on: with logging on, notes what was being done
// and why it failed ("<doing> failed: <what() of a standard exception>"). Call it only inside a
// catch block.
void Caught(std::string_view tag, std::string_view doing) noexcept;

}  // namespace vostra::logging
