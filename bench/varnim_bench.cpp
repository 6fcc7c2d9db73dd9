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

#include "convert/convert_file.h"
#include "convert/output_name.h"
#include "convert/document_style.h"
#include "convert/keyword_set.h"
#include "convert/stream_converter.h"

namespace {

namespace fs = std::filesystem;

// The default is set at build time. main may replace it before any benchmark runs, and the
// benchmarks read it only once they are running.
fs::path g_corpus = VARNIM_BENCH_CORPUS;

// A file that cannot be opened ends the program, so no throughput is ever reported for an empty
// slice.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "varnim_bench: cannot read %s (run bench/make-corpus.sh)\n", path.c_str());
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bundled keyword list, loaded by each benchmark before it is timed.
KeywordSet Keywords() {
    KeywordLoad load = LoadKeywordSet(VARNIM_BENCH_PRESET);
    if (load.error) {
        std::fprintf(stderr, "varnim_bench: cannot load %s: %s\n", VARNIM_BENCH_PRESET, load.error.message().c_str());
        std::exit(1);
    }
    return std::move(load.set);
}

// The engine alone: the 10 MiB slice from memory to a sink that only counts.
void BM_StreamConverter(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // being static, the slice is read from disk only once.
    static const std::string slice = ReadWhole(g_corpus / "cpp-10m.hpp");
    const DocumentStyle style = StyleFor(PageOptions());
    const KeywordSet keywords = Keywords();
    std::size_t written = 0;
    for (auto _ : state) {
        // Each iteration makes its own converter, so construction is timed together with Feed and
        // Finish.
        StreamConverter converter(style, keywords, [&written](std::string_view bytes) { written += bytes.size(); });
        converter.Feed(slice.data(), slice.size());
        converter.Finish();
    }
    // Keeps the count observable, so the compiler cannot drop the work that produced it.
    benchmark::DoNotOptimize(written);
    // Throughput counts source bytes, not the page bytes in `written`: 20 iterations over 10 MiB
    // count as 200 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(slice.size()) * state.iterations());
}
BENCHMARK(BM_StreamConverter)->Unit(benchmark::kMillisecond);

// Whole runs write beside their sources, so the sources are linked into (or,
// for the tree, copied to) a folder of the benchmark's own.
fs::path Scratch() {
    // A sibling of the corpus folder: build/corpus gives build/out/bench.
    const fs::path scratch = g_corpus.parent_path() / "out" / "bench";
    fs::create_directories(scratch);
    return scratch;
}

void Convert(const std::string& source, const KeywordSet& keywords, benchmark::State& state) {
    std::error_code why;
    // Marks the benchmark as failed under the source's name, while the program goes on to the
    // other benchmarks.
    if (ConvertFile(source, PageOptions(), keywords, why) != RunOutcome::converted)
        state.SkipWithError(("cannot convert " + source + ": " + why.message()).c_str());
}

void BM_ConvertFile(benchmark::State& state) {
    const fs::path source = Scratch() / "cpp-100m.hpp";
    std::error_code ignored;
    // create_symlink fails on an existing name, so a link left by an earlier call goes first. Only
    // the link is removed, not the corpus file behind it.
    fs::remove(source, ignored);
    // A relative link target would be resolved from the scratch folder, not from the current one,
    // hence the absolute path.
    fs::create_symlink(fs::absolute(g_corpus / "cpp-100m.hpp"), source);
    const KeywordSet keywords = Keywords();
    for (auto _ : state) Convert(source.string(), keywords, state);
    // file_size follows the link, so this is the size of the corpus file.
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(source)) * state.iterations());
    fs::remove(OutputPath(source.string(), true), ignored);
}
// Rates are computed from wall-clock time, so waiting for the disk counts too.
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertTree(benchmark::State& state) {
    const fs::path tree = Scratch() / "tree";
    std::error_code ignored;
    // Starts from an empty folder, so pages left by an interrupted run are not listed as sources
    // below.
    fs::remove_all(tree, ignored);
    fs::copy(g_corpus / "tree", tree, fs::copy_options::recursive);
    std::vector<std::string> sources;
    std::int64_t bytes = 0;
    // The list is complete before the timed loop starts, so pages written beside the sources never
    // join it.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file()) continue;
        sources.push_back(entry.path().string());
        bytes += static_cast<std::int64_t>(entry.file_size());
    }
    const KeywordSet keywords = Keywords();
    for (auto _ : state) {
        // One iteration is the whole tree, so the reported time is per tree, not per file.
        for (const auto& source : sources) Convert(source, keywords, state);
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["files"] = static_cast<double>(sources.size());
    fs::remove_all(tree, ignored);
}
BENCHMARK(BM_ConvertTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv, so what is left at argv[1] is the folder.
    if (argc > 1) g_corpus = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
