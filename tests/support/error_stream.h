// Running a program with its standard error read apart from its standard
// output, for the programs that print problems there.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// Which of the two streams is a terminal (a pseudo-terminal the test reads).
enum class TerminalSide { NONE, OUTPUT, ERRORS };

// Runs the program to its end; what it wrote on standard error goes to
// `errors`. With a terminal side, that stream is a pseudo-terminal (no
// line-feed translation) and the program runs with LC_ALL=`locale`.
Outcome RunSplit(const std::string &path, const std::vector<std::string> &arguments,
                 std::string *errors, TerminalSide terminal = TerminalSide::NONE,
                 const std::string &locale = "C.UTF-8");

// Runs the program as RunSplit does, started by the shell `script`, which
// gets `file` as $1 and the program's words after it: PIPED_FILE and
// REDIRECTED_FILE give it the file on standard input as a shell would.
Outcome RunFromShell(const std::string &script, const std::string &file, const std::string &path,
                     const std::vector<std::string> &arguments, std::string *errors,
                     TerminalSide terminal = TerminalSide::NONE);
constexpr char PIPED_FILE[] = "a=$1; shift; cat \"$a\" | \"$@\"";
constexpr char REDIRECTED_FILE[] = "a=$1; shift; exec \"$@\" < \"$a\"";

// A pseudo-terminal whose terminal side passes bytes as written; the
// controller is non-blocking so that reading it never waits.
void OpenRawTerminal(int *controller, int *terminal);
// Everything waiting on the descriptor (a non-blocking one).
std::string DrainDescriptor(int descriptor);
