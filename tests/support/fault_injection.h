// Running a program under strace's fault injection, which makes chosen
// system calls fail as a kernel or file system without them would: the
// programs carry nothing built for it, and their fallbacks are reached from
// outside.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// Why programs cannot be run under fault injection here, or nothing when
// they can: strace is missing, this process is traced already (a tracer
// of the whole suite), or programs run through an emulator.
std::string NoFaultInjection();

// Runs the program with `arguments` under strace, each of `injections`
// given as "-e inject=<injection>" (a call set, then ":error=..." and the
// like), standard input from `piped_file` through a pipe (empty: none).
// What strace saw of the calls in `traced` (a list for "-e trace=", with
// descriptors shown by their paths; empty for none) goes to `*trace`.
Outcome RunInjected(const std::vector<std::string> &injections, const std::string &path,
                    const std::vector<std::string> &arguments, std::string *errors,
                    const std::string &piped_file = "", const std::string &traced = "",
                    std::string *trace = nullptr);

// The number (from 1) of the program's first call of `call` whose line in a
// trace (descriptors shown by their paths) holds `pattern`, for an
// injection's "when=": the program runs once, as RunInjected would with
// `injections` (none of them on `call`), to see it. 0 when no call does.
int NthCall(const std::string &call, const std::string &pattern, const std::string &path,
            const std::vector<std::string> &arguments, const std::string &piped_file = "",
            const std::vector<std::string> &injections = {});
