#pragma once
// The line coloring: inserts HTML mark-up between the bytes of a prepared
// line (escaped, no tab left in it). Keywords go blue, comments green,
// string literals bold, and the lines of a grey region grey.

#include <cstdint>
#include <string>
#include <string_view>

class CStdioFile;

// What one line leaves open for the next; all 0 at the start of a file.
struct ColorState {
    std::int32_t bInString = 0;
    std::int32_t bInBlockComment = 0;
    std::int32_t bInGreyRegion = 0;
};

// Replaces `out` with the output line for `line`: every byte of `line` once,
// in order, with mark-up between them. Updates `state` for the next line.
void ColorLine(std::string_view line, ColorState& state, std::string& out);

// Writes the same output line to `out`, through its buffer.
void ColorLine(std::string_view line, ColorState& state, CStdioFile& out);
