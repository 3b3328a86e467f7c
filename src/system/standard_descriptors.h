#pragma once
// The three standard descriptors made safe to use before anything else is opened.

namespace quimbret {

// Opens /dev/null on each of standard input, output and error that is closed, so that no file
// or pipe the program opens later takes one of their numbers. A closed standard input then
// reads as ended input. Call first thing in main.
void EnsureStandardDescriptors();

} // namespace quimbret
