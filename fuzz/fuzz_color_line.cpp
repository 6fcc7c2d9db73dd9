// ColorLine over the lines of the input, one ColorState for all of them, by
// each rule set: taking the tags out of each output line gives back the line
// escaped and its tabs expanded, and the output equals that of the
// byte-at-a-time machine of those rules.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "convert/color_line.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference.h"

namespace {

// Short keywords, so that random words hit them often.
const std::set<std::string> kKeywords = {"int", "void", "return", "#include", "lt", "a", "b", "x", "_", "$1"};

bool IsListed(const std::string& word) { return kKeywords.contains(word); }

}  // namespace

std::string KeywordLines() {
    std::string lines;
    for (const auto& keyword : kKeywords) lines += keyword + "\n";
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const KeywordSet keywords = KeywordsOf(KeywordLines());
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const Rules rules : {Rules::dialog, Rules::c, Rules::cPlusPlus}) {
        ColorState state;
        ColorState expectedState;
        std::string out, expected, text;
        for (std::size_t from = 0; from <= input.size();) {
            const std::size_t end = std::min(input.find('\n', from), input.size());
            const std::string_view line = input.substr(from, end - from);
            from = end + 1;

            const std::string prepared = reference::Prepare(line);
            ColorLine(line, keywords, state, out, rules);
            FUZZ_CHECK(reference::StripTags(out, text));
            FUZZ_CHECK(text == prepared);

            if (rules == Rules::dialog) {
                reference::Color(prepared, expectedState, expected, IsListed);
            } else {
                reference::ColorCompiled(line, expectedState, expected, IsListed, rules == Rules::cPlusPlus);
            }
            FUZZ_CHECK(out == expected);
            FUZZ_CHECK(state == expectedState);
        }
    }
    return 0;
}
