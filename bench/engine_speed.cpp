// The engine's speed in one process, where Google Benchmark is not at hand
// (the Windows build, under Wine): FILE converted beside itself by
// ConvertFile, and from memory to memory by the dialog's rules and by C++'s;
// the median of RUNS runs of each, the two rule sets in turns.
//   engine_speed FILE [RUNS]    (keywords from preset.txt in the current folder)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "convert/byte_blocks.h"
#include "convert/convert_file.h"
#include "convert/keyword_set.h"
#include "convert/stream_converter.h"

namespace {

template <class Run>
double MedianMs(int runs, Run&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto started = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

const char* Path() {
#if defined(VARNIM_NO_SSE2)
    return "portable";
#else
    return HasSsse3() ? "SSSE3" : HasSse2() ? "SSE2" : "portable";
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: engine_speed FILE [RUNS]\n", stderr);
        return 2;
    }
    const std::string source = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const KeywordLoad keywords = LoadKeywordSet("preset.txt");
    if (keywords.error) {
        std::fprintf(stderr, "engine_speed: preset.txt: %s\n", keywords.error.message().c_str());
        return 1;
    }
    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);  // closed before the runs: they take the file for themselves
        if (!in) {
            std::fprintf(stderr, "engine_speed: cannot read %s\n", source.c_str());
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const PageOptions options;  // the dialog's start
    const double mib = static_cast<double>(bytes.size()) / (1024 * 1024);

    std::error_code why;
    const double fileMs = MedianMs(runs, [&] {
        if (ConvertFile(source, options, keywords.set, why) != RunOutcome::converted && !why) why = std::make_error_code(std::errc::io_error);
    });
    if (why) {
        std::fprintf(stderr, "engine_speed: cannot convert %s: %s\n", source.c_str(), why.message().c_str());
        return 1;
    }
    std::size_t written = 0;
    const auto inMemory = [&](const DocumentStyle& style) {
        StreamConverter converter(style, keywords.set, [&written](std::string_view page) { written += page.size(); });
        converter.Feed(bytes.data(), bytes.size());
        converter.Finish();
    };
    PageOptions compiler = options;
    compiler.rules = Rules::cPlusPlus;
    const DocumentStyle dialogRules = StyleFor(options);
    const DocumentStyle compilerRules = StyleFor(compiler);
    std::vector<double> dialogMs, compilerMs;
    for (int i = 0; i < runs; ++i) {
        dialogMs.push_back(MedianMs(1, [&] { inMemory(dialogRules); }));
        compilerMs.push_back(MedianMs(1, [&] { inMemory(compilerRules); }));
    }
    std::sort(dialogMs.begin(), dialogMs.end());
    std::sort(compilerMs.begin(), compilerMs.end());
    const double memoryMs = dialogMs[dialogMs.size() / 2];
    const double compilerRulesMs = compilerMs[compilerMs.size() / 2];
    std::printf("%s path, %.1f MiB: file to file %.0f ms (%.0f MiB/s), memory to memory %.0f ms (%.0f MiB/s), "
                "by the C++ rules %.0f ms (%.2fx)\n",
                Path(), mib, fileMs, mib / fileMs * 1000, memoryMs, mib / memoryMs * 1000, compilerRulesMs,
                compilerRulesMs / memoryMs);
    return written > 0 ? 0 : 1;
}
