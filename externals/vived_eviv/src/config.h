// Segmenter configuration files: "key = value" lines with comments in the first column,
// "#include" lines and "$variables" that are substituted when a value is read. Lines are read as
// editors save them (common/string_helpers.h: TextLines), so no value holds a CR.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ws {

class Config {
  public:
    Config() = default;
    virtual ~Config() = default;

    // Adds the settings of the file and of the files it includes, each found beside the file
    // that names it unless its name is absolute; false when one cannot be read or is no text
    // (UTF-16, a NUL byte, a byte-order mark inside a line), when the file at `path` holds no line
    // (empty, or blank lines only), when an include names no file, when includes nest deeper than
    // 16 files or when a file includes itself, each said on standard error with the file's name.
    // A file included twice, by one file or by two, is read twice.
    virtual bool init(const char* path);
    // The path init was given.
    const std::string& path() const { return path_; }
    // Whether the files set the key, whatever its value.
    bool has(const std::string& key) const;
    // The file whose line set the key last; init's path for a key that no file set.
    const std::string& fileOf(const std::string& key) const;

    std::string getString(const std::string& key, const std::string& fallback) const;
    // True only for the value "true".
    bool getBool(const std::string& key, bool fallback) const;
    long getLong(const std::string& key, long fallback) const;
    double getDouble(const std::string& key, double fallback) const;

    bool setString(const std::string& key, const std::string& value);
    bool setBool(const std::string& key, bool value);
    bool setLong(const std::string& key, long value);
    bool setDouble(const std::string& key, double value);

  protected:
    // The entry's value with the variables substituted; false when there is no entry.
    bool Lookup(const std::string& key, std::string& value) const;

  private:
    bool LoadFile(const std::string& path, int depth, std::map<std::string, int>& open);
    // One line of the file at `path`.
    bool ReadLine(const std::string& path, const std::string& line, int depth,
                  std::map<std::string, int>& open);

    std::string path_;
    std::map<std::string, std::string> entries_;
    std::map<std::string, std::string> files_;  // of each entry, as init reached it
    std::map<std::string, std::string> variables_;
};

// Reads the switches once. A switch whose value is neither "true" nor "false" is off, and said on
// standard error with the file and the value.
class WsConfig : public Config {
  public:
    bool init(const char* path) override;

    bool enableDfaRecognizer = false;
    bool enableCrf = false;
    bool enableNameRecognizer = false;
    int64_t numberSplitLen = 0;
    double dfaWeight = 1.0;
};

}  // namespace ws
