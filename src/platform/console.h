#pragma once
// The start of the process: its arguments, and standard streams that reach
// the terminal it was started from.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace hv::platform {

// The program's arguments in UTF-8, its own name left out. On Windows they
// are the Unicode command line split by the Windows rules; `argv` (in the
// ANSI code page there) is not used.
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes standard output and error usable. Linux processes inherit them. A
// Windows program without a console of its own whose standard output is not
// usable borrows the console of the process that started it (one handed a
// console's handles joins that console and keeps the handles); its streams
// are written byte for byte, with no line-end translation, and a console it
// writes to shows UTF-8 until the process ends.
void attach_console();

// The stream reaches a terminal (a console on Windows), not a file or a pipe.
bool is_terminal(std::FILE* stream);

// The width in columns of the terminal the stream reaches (of a console's
// window on Windows); none when it reaches none or its width is not known.
std::optional<size_t> terminal_columns(std::FILE* stream);

// Gives the console back its own output code page (Windows). Runs by itself
// when the program returns from main or is interrupted; a program that ends
// by _Exit calls it first.
void restore_console();

}  // namespace hv::platform
