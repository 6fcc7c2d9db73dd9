#pragma once
// Converts a source from another encoding into UTF-8 as it streams by, so
// that the page can declare UTF-8 and no multi-byte character hides an ASCII
// byte (Shift-JIS "表" ends in 0x5C, a backslash) from the coloring.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The encoding's name is not one the system's iconv knows.
class UnknownEncoding : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input is not valid in its encoding. what() reads
// "line N: invalid cp932 byte sequence", with the encoding as it was named.
class InvalidInput : public std::runtime_error {
public:
    InvalidInput(std::size_t line, const std::string& what) : std::runtime_error(what), m_line(line) {}
    // 1-based: the line where the offending bytes start.
    std::size_t line() const { return m_line; }

private:
    std::size_t m_line;
};

class Utf8Transcoder {
public:
    // `encoding` is any name glibc's iconv_open takes (cp932, shift_jis,
    // euc-jp, latin1, ...), in any case. Raises UnknownEncoding for one it
    // does not know, std::system_error when iconv cannot start for another reason.
    explicit Utf8Transcoder(const std::string& encoding);
    ~Utf8Transcoder();
    Utf8Transcoder(const Utf8Transcoder&) = delete;
    Utf8Transcoder& operator=(const Utf8Transcoder&) = delete;

    // Takes the next piece of the input, split anywhere, and returns the UTF-8
    // for the characters it completes; the view is valid until the next call.
    // A character cut at the piece's end is held back for the next piece.
    // Memory grows with the largest piece, never with the input as a whole.
    // Raises InvalidInput at the first invalid byte sequence.
    std::string_view Feed(std::string_view bytes);

    // Ends the input and returns its last UTF-8. Raises InvalidInput when the
    // input ends inside a character.
    std::string_view Finish();

    // After Finish, or after InvalidInput, the next Feed starts a new input at line 1.

private:
    // Converts `bytes` behind the output already made in this call; returns
    // how many bytes at the end start a character that is not complete yet.
    std::size_t Convert(std::string_view bytes);
    // The same, from a character's start, with each run of ASCII bytes copied
    // as it is: for m_asciiRuns encodings only.
    std::size_t ConvertAroundAscii(std::string_view bytes);
    void Grow();
    // Raises InvalidInput for the line being read, and restarts.
    [[noreturn]] void Fail(const char* what, const char* where = "");
    void Restart();

    void* m_iconv;              // iconv_t, kept out of this header
    std::string m_encoding;     // as the user named it, for messages
    bool m_asciiRuns = false;   // an ASCII byte at a character's start is that character
    std::string m_heldBack;     // the start of a character cut at a piece's end
    std::vector<char> m_output; // only ever grows; m_made bytes of it are this call's UTF-8
    std::size_t m_made = 0;
    std::size_t m_lineFeeds = 0; // in all the UTF-8 made since the input started
};
