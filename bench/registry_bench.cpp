// Reading the registry file with one key of a given depth ("k\k\...\k", two
// bytes a level), through RegOpenKeyExA as a caller does: the file is read
// and parsed at every open. Time and memory should grow in proportion to the
// file; max_rss_mb is the process's peak so far (the depths run in rising
// order, so it is the peak of the deepest run up to then).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win32/advapi32.h"

namespace {

namespace fs = std::filesystem;

void BM_OpenDeepKey(benchmark::State& state) {
    const int64_t depth = state.range(0);
    std::string path = "k";
    for (int64_t i = 1; i < depth; ++i) path += "\\k";
    const fs::path file = fs::temp_directory_path() / ("velunra-registry-bench-" + std::to_string(getpid()) + ".reg");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "REGEDIT4\n[HKEY_CURRENT_USER\\" << path << "]\n\"Deep\"=\"yes\"\n";
    }
    setenv("VELUNRA_REGISTRY_FILE", file.c_str(), 1);
    for (auto _ : state) {
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            state.SkipWithError("the deep key was not found");
            break;
        }
        RegCloseKey(key);
    }
    unsetenv("VELUNRA_REGISTRY_FILE");
    fs::remove(file);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_kb"] = static_cast<double>(path.size() + 40) / 1024;
    state.counters["max_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.SetComplexityN(depth);
}
BENCHMARK(BM_OpenDeepKey)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(500000)->Arg(5000000)
    ->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
