#pragma once
// A text file read from start to end (channel 1), with the end-of-data rules:
// byte 26 ends the data for good, NUL bytes vanish.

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
    // Returns the next line (CR or CR LF ends it; a lone LF does not).
    std::string ReadFileLine();
    // Returns the next item of the catalogue's comma-separated format.
    std::string ReadFileItem();
    // Releases the file.
    void Close();

  private:
    struct Impl;
    explicit TextInputFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quimbret
