#pragma once
// A fresh temporary directory for one test, removed with everything in it afterwards,
// and a guard that makes it the current directory for a while.

#include <string>
#include <string_view>

namespace quimbret::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // The path of a name inside the directory.
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

// Makes a directory the current directory until the guard goes.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

  private:
    std::string previous_;
};

// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, std::string_view bytes);
// Reads a whole file; an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
// True when something exists at the path (a dangling symbolic link counts).
bool Exists(const std::string& path);

} // namespace quimbret::test
