#pragma once
// Standard output of a command: a buffer written to a descriptor that keeps the first error a
// write meets (a closed pipe, the size limit, a full disk) and drops what follows, so output
// that nobody can take never stops the work on the file.

#include <array>
#include <streambuf>

namespace quimbret {

class CommandOutput final : public std::streambuf {
  public:
    // Output to a descriptor, not owned.
    explicit CommandOutput(int fd);
    ~CommandOutput() override;
    CommandOutput(const CommandOutput&) = delete;
    CommandOutput& operator=(const CommandOutput&) = delete;

    // Writes out what is buffered; false once any write has failed.
    bool Flush();
    // The system's error (errno) of the first write that failed; 0 while none has.
    int Error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    void WriteOut(const char* bytes, size_t count);

    int fd_;
    int error_ = 0;
    std::array<char, 4096> buffer_{};
};

} // namespace quimbret
