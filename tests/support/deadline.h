// Work that starts programs, run with a deadline of its own: a rule that fails to end the
// work (a renderer that is never stopped) fails the test by name within seconds, instead of
// holding it until ctest's limit.
#ifndef ZQ_TESTS_SUPPORT_DEADLINE_H
#define ZQ_TESTS_SUPPORT_DEADLINE_H

#include <functional>
#include <optional>
#include <string>

// Runs work() in a child process that leads a process group of its own (the programs it
// starts belong to it) and waits at most `seconds` for it. Returns the text work() returned,
// or nothing when the deadline passed (the whole group is then killed) or the child died.
std::optional<std::string> RunWithDeadline(const std::function<std::string()>& work,
                                           double seconds);

#endif  // ZQ_TESTS_SUPPORT_DEADLINE_H
