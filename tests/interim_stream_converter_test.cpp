#include "web/interim_stream_converter.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

class Options final : public ConversionOptions {
public:
    Options(bool html, bool br, bool crlf) : m_html(html), m_br(br), m_crlf(crlf) {}
    bool HtmlPage() const override { return m_html; }
    bool BreakTag() const override { return m_br; }
    bool CrLf() const override { return m_crlf; }

private:
    bool m_html, m_br, m_crlf;
};

// The browser page's document for `source` fed in the three pieces that
// `cut1` and `cut2` make. With `drained`, the sink is emptied after every
// call, as the page does.
std::string Fed(const std::string& source, std::size_t cut1, std::size_t cut2, const Options& options,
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
    const Options settings[] = {{true, false, true}, {false, false, true}, {true, true, true}, {true, false, false}};
    ScratchDir dir;
    for (const auto& source : sources) {
        WriteFile(dir / "s.cpp", source);
        for (const auto& options : settings) {
            std::error_code why;
            ASSERT_EQ(ConvertFile(dir / "s.cpp", options, why), RunOutcome::converted) << why.message();
            const std::string expected = ReadFile(dir / (options.HtmlPage() ? "s.cpp.html" : "s.cpp.txt"));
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
