// Segmenter configuration files: "key = value" lines with comments in the first column,
// "#include" lines and "$variables" that are substituted when a value is read. Lines are read as
// editors save them (common/string_helpers.h: TextLines), so no value holds a CR.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    // That line's number, counted from 1 over every line of its file; 0 for a key no file set.
    size_t lineOf(const std::string& key) const;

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
    // Where a line stands: its file, its number there, and its place among all the lines read.
    struct Place {
        std::string file;
        size_t line = 0;
        size_t order = 0;
    };
    // The entry's value with the variables substituted; false when there is no entry.
    bool Lookup(const std::string& key, std::string& value) const;
    // The entries as written, and where each was set last.
    const std::map<std::string, std::string>& entries() const { return entries_; }
    const Place* placeOf(const std::string& key) const;
    // The lines that are not read as a setting though they are no comment, include or blank
    // line: a line without "=", or without a key before it; with the line's text.
    const std::vector<std::pair<Place, std::string>>& unread() const { return unread_; }

  private:
    bool LoadFile(const std::string& path, int depth, std::map<std::string, int>& open);
    // One line of the file at `path`.
    bool ReadLine(const std::string& path, size_t number, const std::string& line, int depth,
                  std::map<std::string, int>& open);

    std::string path_;
    std::map<std::string, std::string> entries_;
    std::map<std::string, Place> places_;  // of each entry, as init reached it
    std::map<std::string, std::string> variables_;
    std::vector<std::pair<Place, std::string>> unread_;
    size_t lines_read_ = 0;
};

// Reads the switches once, and says on standard error, with the file and line, what in the
// files the segmenter would not read as its author meant: a switch whose value is neither "true"
// nor "false" (it is off), a key that no part of the segmenter reads (a misspelt or lower-case
// one, with the key it may stand for), a line that is no setting (no "=", or no key), and a
// value that is not a whole number where one is read (with what it reads as).
class WsConfig : public Config {
  public:
    bool init(const char* path) override;

    // What init said, a line each, in the order of the lines it is about.
    const std::vector<std::string>& notes() const { return notes_; }

    bool enableDfaRecognizer = false;
    bool enableCrf = false;
    bool enableNameRecognizer = false;
    int64_t numberSplitLen = 0;
    double dfaWeight = 1.0;

  private:
    std::vector<std::string> notes_;
};

}  // namespace ws
