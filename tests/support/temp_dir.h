#pragma once

#include <string>
#include <string_view>

namespace tw::test {

// A fresh folder under $TMPDIR for one test, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, without a trailing "/".
    const std::string& path() const { return path_; }
    // The path of `relative` inside the folder.
    std::string operator/(std::string_view relative) const;

    // Creates a file (and the folders above it) holding `content`, with the given mode.
    void writeFile(std::string_view relative, std::string_view content = "",
                   unsigned mode = 0644) const;
    void makeFolder(std::string_view relative, unsigned mode = 0755) const;
    std::string readFile(std::string_view relative) const;

  private:
    std::string path_;
};

}  // namespace tw::test
