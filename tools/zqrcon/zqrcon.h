// zqrcon's parts: the command line, and the request it sends.
#pragma once

// -E: the password is ZQ_RCON_PASSWORD, and every word after the address
// is the command.
extern bool password_from_environment;

// Reads the options, which come before the address, and returns the other
// arguments (kept for the run) and their count. -h, --help and --version
// end the program, and so does a usage error; too few arguments print the
// usage and end it with status 1.
int ReadArguments(int argc, char **argv, char ***operands);
