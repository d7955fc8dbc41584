// Settings store: single-key write latency (median, p99) with an fsync per write against
// without one, and cached reads per second against a prepared SQLite look-up per read, all in
// one run. The store lives in $KERBSIDE_BENCH_DIR, else the system's temporary folder: put it
// on the disk whose figures you want.
#include "platform/core/log.hpp"
#include "platform/settings/settings.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kKeys = 200;  // about as many keys as the game keeps

// Percentiles of one BM_Write run, in microseconds. Zeros mean that run never happened.
struct Latency {
    double median_us = 0;
    double p99_us = 0;
};
// Filled by BM_Write under its label and read by main once the benchmarks are over, so the labels
// passed at registration must match the keys main looks up.
std::map<std::string, Latency> g_writes;

// Creates the folder if needed and returns it. The process id keeps concurrent runs apart, but
// benchmarks in one process share the same path, so each removes the folder when done and the next
// starts with an empty store. An empty KERBSIDE_BENCH_DIR counts as unset.
fs::path bench_folder() {
    const char* env = std::getenv("KERBSIDE_BENCH_DIR");
    fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
    fs::path folder = base / fmt::format("kerbside-settings-bench-{}", ::getpid());
    fs::create_directories(folder);
    return folder;
}

// Built before the timed loops, so formatting the names costs the measurements nothing.
std::vector<std::string> key_names() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(fmt::format("UnlockedPlayer{}", i));
    return keys;
}

void BM_Write(benchmark::State& state, platform::Durability durability, const char* label) {
    platform::log_set_echo(false);
    fs::path folder = bench_folder();
    auto keys = key_names();
    std::vector<double> samples;
    {
        // Scoped so that the store is destroyed before its folder is removed.
        platform::Settings s;
        s.open(folder / platform::Settings::kFileName, durability);
        // Sets every key once up front, so the timed writes go to keys that already exist.
        for (const auto& k : keys) s.set_int(k, 0);
        int i = 0;
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            // The value is the iteration number, so after the first pass each write changes what
            // is stored: iteration 205 puts 205 in key 5, which held 5.
            s.set_int(keys[static_cast<std::size_t>(i % kKeys)], i);
            auto t1 = std::chrono::steady_clock::now();
            samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            ++i;
        }
    }
    fs::remove_all(folder);
    std::sort(samples.begin(), samples.end());
    // Both are read by position in the sorted samples, without interpolation: of 2000, the median
    // is index 1000 and p99 index 1980, with 19 samples above it. Needs at least one sample.
    Latency l{samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
    g_writes[label] = l;
    state.counters["median_us"] = l.median_us;
    state.counters["p99_us"] = l.p99_us;
}
// The fixed count gives both durability modes the same number of samples, ten writes to each key.
BENCHMARK_CAPTURE(BM_Write, power_loss, platform::Durability::power_loss, "power_loss")
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Write, process_crash, platform::Durability::process_crash, "process_crash")
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

void BM_ReadCached(benchmark::State& state) {
    platform::log_set_echo(false);
    fs::path folder = bench_folder();
    auto keys = key_names();
    {
        platform::Settings s;
        s.open(folder / platform::Settings::kFileName);
        for (std::size_t i = 0; i < keys.size(); ++i) s.set_int(keys[i], static_cast<int>(i));
        std::size_t i = 0;
        long long sum = 0;
        for (auto _ : state) {
            sum += s.get_int(keys[i], -1);
            // Wraps from the last key to the first without a division in the timed loop.
            i = i + 1 == keys.size() ? 0 : i + 1;
        }
        // Uses the sum, so the compiler cannot drop the reads as dead code.
        benchmark::DoNotOptimize(sum);
    }
    fs::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadCached);

// What a read would cost if every get went to SQLite: a prepared, bound look-up.
void BM_ReadSqlite(benchmark::State& state) {
    platform::log_set_echo(false);
    fs::path folder = bench_folder();
    fs::path file = folder / platform::Settings::kFileName;
    auto keys = key_names();
    {
        // Fills the file through the store, then closes that scope before the raw connection opens
        // the same file.
        platform::Settings s;
        s.open(file);
        for (std::size_t i = 0; i < keys.size(); ++i) s.set_int(keys[i], static_cast<int>(i));
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    // Compiled once outside the loop, so each timed read pays only for bind, step and reset.
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1 AND type = 0", -1, &st, nullptr);
    std::size_t i = 0;
    long long sum = 0;
    for (auto _ : state) {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so keys must
        // stay alive and unchanged while bound.
        sqlite3_bind_text(st, 1, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 0);
        // A stepped statement must be reset before the next bind, which would otherwise fail with
        // SQLITE_MISUSE.
        sqlite3_reset(st);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(sum);
    // Finalized first, since sqlite3_close refuses to close a connection that still has
    // statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
    fs::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadSqlite);

// Takes the read rates from each run's time per iteration for the summary lines.
class Figures : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            // The adjusted time is per iteration in the run's own unit, and the multiplier is
            // units per second: 50 ns / 1e9 is 5e-8 s, or 2e7 reads per second.
            double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (name.find("ReadCached") != std::string::npos) reads_["cached"] = 1.0 / seconds;
            if (name.find("ReadSqlite") != std::string::npos) reads_["sqlite"] = 1.0 / seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> reads_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Figures reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Indexing adds a zeroed entry for a benchmark that was filtered out, so its line prints zeros
    // and the guard below skips the ratio.
    auto fsync = g_writes["power_loss"], no_fsync = g_writes["process_crash"];
    std::printf("\nsingle-key write, fsync per write (the default): median %.1f us, p99 %.1f us\n", fsync.median_us,
                fsync.p99_us);
    std::printf("single-key write, no fsync (process-crash safe only): median %.1f us, p99 %.1f us\n",
                no_fsync.median_us, no_fsync.p99_us);
    if (no_fsync.median_us > 0)
        std::printf("fsync costs %.1fx the median write\n", fsync.median_us / no_fsync.median_us);
    double cached = reporter.reads_["cached"], sqlite = reporter.reads_["sqlite"];
    std::printf("reads per second: cached %.3g, SQLite look-up %.3g, cache %.0fx faster\n", cached, sqlite,
                sqlite > 0 ? cached / sqlite : 0.0);
    benchmark::Shutdown();
}
