#pragma once
// A text file read from start to end (channel 1), with the end-of-data rules:
// byte 26 ends the data for good, NUL bytes vanish.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quimbret {

class TextInputFile {
  public:
    // Opens a file by its (upper-cased) name for reading; failures raise the fatal report.
    static TextInputFile Open(std::string_view name);
    // A text file over bytes in memory (tests, fuzzing).
    static TextInputFile FromBytes(std::string bytes);

    TextInputFile(TextInputFile&&) noexcept;
    TextInputFile& operator=(TextInputFile&&) noexcept;
    ~TextInputFile();

    // True when the next byte is the end of data; consumes nothing.
    bool AtEndOfFile();
    // Returns the next line (CR or CR LF ends it; a lone LF does not). The whole line is
    // read; only its first keep bytes are kept, so a huge line costs no memory.
    std::string ReadFileLine(size_t keep = std::string::npos);
    // Returns the next item of the catalogue's comma-separated format. The whole item is
    // read; at most keep bytes of the cleaned item are kept.
    std::string ReadFileItem(size_t keep = std::string::npos);
    // Releases the file.
    void Close();

  private:
    struct Impl;
    explicit TextInputFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quimbret
