#pragma once
// Scratch folders and whole-file helpers for the tests, on Linux and under Wine.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "convert/keyword_set.h"
#include "convert/page_options.h"

// A fresh folder under the system's temporary folder, removed with all it holds.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device random;
        do {
            m_path = std::filesystem::temp_directory_path() / ("varnim-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(m_path));
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The options as the dialog's three boxes give them.
// A link's path with its %XX escapes decoded.
inline std::string Decoded(const std::string& url) {
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

inline PageOptions BoxOptions(bool htmlPage, bool breakTag, bool crLf) {
    return {.htmlPage = htmlPage, .breakTag = breakTag, .lineEnd = crLf ? LineEnd::crLf : LineEnd::none};
}

// The keyword set of a list file made of `lines`.
class KeywordsFor {
public:
    explicit KeywordsFor(const std::string& lines) {
        ScratchDir dir;
        WriteFile(dir / "preset.txt", lines);
        KeywordLoad load = LoadKeywordSet(dir / "preset.txt");
        m_set = std::move(load.set);
        m_loaded = !load.error;
    }
    bool loaded() const { return m_loaded; }
    const KeywordSet& set() const { return m_set; }
    operator const KeywordSet&() const { return m_set; }

private:
    KeywordSet m_set;
    bool m_loaded = false;
};

#ifdef _WIN32
// A path of the build machine as the Windows side sees it (Wine maps / to Z:).
inline std::string HostPath(const std::string& path) { return path.starts_with('/') ? "Z:" + path : path; }
#endif
