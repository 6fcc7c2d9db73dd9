#pragma once
// Scratch folders and whole-file helpers for the tests that run under Wine.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchDir {
public:
    ScratchDir() {
        char base[MAX_PATH + 1] = {};
        ::GetTempPathA(MAX_PATH, base);
        char name[MAX_PATH + 1] = {};
        ::GetTempFileNameA(base, "vtn", 0, name);  // creates a file: make it a folder
        ::DeleteFileA(name);
        ::CreateDirectoryA(name, nullptr);
        m_path = name;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return m_path + "\\" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A path of the build machine as the Windows side sees it (Wine maps / to Z:).
inline std::string HostPath(const std::string& path) { return path.starts_with('/') ? "Z:" + path : path; }
