#include "web/interim_stream_converter.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

// The browser page's document for `source` fed in the three pieces that
// `cut1` and `cut2` make. With `drained`, the sink is emptied after every
// call, as the page does.
std::string Fed(const std::string& source, std::size_t cut1, std::size_t cut2, const ConversionOptions& options,
                bool drained) {
    std::string sink;
    std::string document;
    const auto drain = [&] {
        if (drained) {
            document += sink;
            sink.clear();
        }
    };
    InterimStreamConverter converter(options, sink);
    drain();
    for (const auto& [from, to] : {std::pair{std::size_t{0}, cut1}, {cut1, cut2}, {cut2, source.size()}}) {
        converter.Feed(source.data() + from, to - from);
        drain();
    }
    converter.Finish();
    drain();
    return drained ? document : sink;
}

// However the source is cut, the document is the one ConvertFile writes.
TEST(InterimStreamConverter, EveryCutGivesTheFilesDocument) {
    const KeywordsFor keywords("int\nchar\n");
    const std::string sources[] = {
        "int a;\r\nb < c\tx\n\n/* open\r\n still */ \"s\\\"\" // c\n",
        "a\rb\r\n\r",             // a lone CR is a byte, at the end too
        "char\r\n\r\n",           // a line end at the end adds no line
        "int a\x1A" "b\nint c\n",  // Ctrl-Z ends the source
        "//{{\ngrey int\n//}}\nint",
        "",
    };
    const ConversionOptions settings[] = {{}, {.htmlPage = false}, {.breakTag = true}, {.crLf = false}};
    ScratchDir dir;
    for (const auto& source : sources) {
        WriteFile(dir / "s.cpp", source);
        for (const auto& options : settings) {
            std::error_code why;
            ASSERT_EQ(ConvertFile(dir / "s.cpp", options, why), RunOutcome::converted) << why.message();
            const std::string expected = ReadFile(OutputPath(dir / "s.cpp", options.htmlPage));
            for (std::size_t cut1 = 0; cut1 <= source.size(); ++cut1) {
                for (std::size_t cut2 = cut1; cut2 <= source.size(); ++cut2) {
                    for (const bool drained : {false, true}) {
                        ASSERT_EQ(Fed(source, cut1, cut2, options, drained), expected)
                            << testing::PrintToString(source) << " cut at " << cut1 << ", " << cut2
                            << (drained ? ", drained" : "");
                    }
                }
            }
        }
    }
}

}  // namespace
