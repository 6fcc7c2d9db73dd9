/*
 * Builds a keyword list on disk for a test and loads it through the converter's own loader.
 * KeywordsFor writes its lines into a ScratchDir it owns, and its destructor frees the table
 * before that member removes the folder.
 */
#pragma once
// Scratch folders and whole-file helpers for the tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "convert/keyword_table.h"

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnim-test-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, hence the writable string, and creates the
        // folder under that unique name.
        m_path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the semicolon, so the bytes can be read back once this
    // returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads a keyword table made of `lines` for the length of one test.
class KeywordsFor {
public:
    explicit KeywordsFor(const std::string& lines) {
        WriteFile(m_dir / "preset.txt", lines);
        // The loader's result is false on success, hence the negation.
        m_loaded = !LoadKeywordTableFrom((m_dir / "preset.txt").c_str());
    }
    ~KeywordsFor() { FreeKeywordTable(); }
    bool loaded() const { return m_loaded; }

private:
    ScratchDir m_dir;
    bool m_loaded = false;
};
