// Throughput of the engine's stages and of whole runs over the corpus that
// bench/make-corpus.sh builds.
//   varnim_bench [benchmark flags] [CORPUS_DIR]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "convert/color_line.h"
#include "convert/convert_file.h"
#include "convert/keyword_table.h"
#include "convert/prepare_line.h"

namespace {

namespace fs = std::filesystem;

fs::path g_corpus = VARNIM_BENCH_CORPUS;

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "varnim_bench: cannot read %s (run bench/make-corpus.sh)\n", path.c_str());
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of `text` without their line ends, as the file reader gives them.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::size_t length = end - from;
        if (length > 0 && text[end - 1] == '\r') --length;
        lines.emplace_back(text, from, length);
        from = end + 1;
    }
    return lines;
}

const std::vector<std::string>& SliceLines() {
    static const std::vector<std::string> lines = SplitLines(ReadWhole(g_corpus / "cpp-10m.hpp"));
    return lines;
}

void BM_PrepareLine(benchmark::State& state) {
    const auto& lines = SliceLines();
    std::int64_t bytes = 0;
    for (const auto& line : lines) bytes += static_cast<std::int64_t>(line.size());
    std::string buffer;
    for (auto _ : state) {
        for (const auto& line : lines) benchmark::DoNotOptimize(PrepareLine(line, buffer));
    }
    state.SetBytesProcessed(bytes * state.iterations());
}
BENCHMARK(BM_PrepareLine)->Unit(benchmark::kMillisecond);

void BM_ColorLine(benchmark::State& state) {
    std::vector<std::string> prepared;
    std::int64_t bytes = 0;
    std::string buffer;
    for (const auto& line : SliceLines()) {
        prepared.emplace_back(PrepareLine(line, buffer));
        bytes += static_cast<std::int64_t>(prepared.back().size());
    }
    std::string out;
    for (auto _ : state) {
        ColorState colors;
        for (const auto& line : prepared) {
            ColorLine(line, colors, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(bytes * state.iterations());
}
BENCHMARK(BM_ColorLine)->Unit(benchmark::kMillisecond);

// Whole runs write beside their sources, so the sources are linked into (or,
// for the tree, copied to) a folder of the benchmark's own.
fs::path Scratch() {
    const fs::path scratch = g_corpus.parent_path() / "out" / "bench";
    fs::create_directories(scratch);
    return scratch;
}

void Convert(const std::string& source, benchmark::State& state) {
    std::error_code why;
    if (ConvertFile(source, ConversionOptions(), why) != RunOutcome::converted)
        state.SkipWithError(("cannot convert " + source + ": " + why.message()).c_str());
}

void BM_ConvertFile(benchmark::State& state) {
    const fs::path source = Scratch() / "cpp-100m.hpp";
    std::error_code ignored;
    fs::remove(source, ignored);
    fs::create_symlink(fs::absolute(g_corpus / "cpp-100m.hpp"), source);
    for (auto _ : state) Convert(source.string(), state);
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(source)) * state.iterations());
    fs::remove(source.string() + ".html", ignored);
}
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertTree(benchmark::State& state) {
    const fs::path tree = Scratch() / "tree";
    std::error_code ignored;
    fs::remove_all(tree, ignored);
    fs::copy(g_corpus / "tree", tree, fs::copy_options::recursive);
    std::vector<std::string> sources;
    std::int64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file()) continue;
        sources.push_back(entry.path().string());
        bytes += static_cast<std::int64_t>(entry.file_size());
    }
    for (auto _ : state) {
        for (const auto& source : sources) Convert(source, state);
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["files"] = static_cast<double>(sources.size());
    fs::remove_all(tree, ignored);
}
BENCHMARK(BM_ConvertTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_corpus = argv[1];
    if (const std::error_code error = LoadKeywordTableFrom(VARNIM_BENCH_PRESET)) {
        std::fprintf(stderr, "varnim_bench: cannot load %s: %s\n", VARNIM_BENCH_PRESET, error.message().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeKeywordTable();
    return 0;
}
