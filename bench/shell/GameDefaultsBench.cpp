// Cost of one session property read (store read, open, check) and write (seal, store, save to
// disk) on a store file in the temporary folder.
#include "engine/PreferenceStore.h"
#include "shell/GameDefaults.h"
#include "shell/SecurePrefs.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vexo::shell::GameDefaults;
using vexo::shell::SecurePrefs;

// The library calls SetUp and TearDown around each run of a benchmark, so every repetition starts
// from a new folder and a freshly filled store, outside the timed loop.
class SessionStoreFixture : public benchmark::Fixture {
public:
    void SetUp(benchmark::State&) override {
        // The process id keeps benches running at the same time out of each other's folder.
        m_dir = fs::temp_directory_path() / ("vexo-bench-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_store = vexo::engine::PreferenceStore::Open(m_dir / vexo::engine::PreferenceStore::kFileName);
        // The properties below go through SecurePrefs, so it must be ready before the first of
        // them is written. A failure ends the process instead of timing a store that does not
        // work.
        if (!SecurePrefs::Init(*m_store, "bench-device", m_dir / SecurePrefs::kSecretFileName).Ok()) {
            std::abort();
        }
        // A realistic neighbourhood: every session key holds a value.
        GameDefaults::AUTH_KEY("a3f9c2e1-5b7d-4e8a-9c0f-1d2e3f4a5b6c.9f8e7d6c5b4a");
        GameDefaults::USERNAME("asha_rao");
        GameDefaults::FULLNAME("Asha Rao");
        GameDefaults::PHONE("9876543210");
        GameDefaults::WALLET(1250.5f);
        GameDefaults::TOTALMATCH(42);
        GameDefaults::EMAIL("asha.rao@example.com");
    }
    void TearDown(benchmark::State&) override {
        // SecurePrefs was given a reference to the store, so it is shut down before the store
        // goes. The folder is removed last, and the error code keeps a failed removal from
        // throwing.
        SecurePrefs::Shutdown();
        m_store.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

private:
    fs::path m_dir;
    std::unique_ptr<vexo::engine::PreferenceStore> m_store;
};

BENCHMARK_DEFINE_F(SessionStoreFixture, TextPropertyRead)(benchmark::State& state) {
    for (auto _ : state) {
        std::string email = GameDefaults::EMAIL();
        // Without this the compiler could drop the unused string and part of the work being timed.
        benchmark::DoNotOptimize(email);
    }
}

BENCHMARK_DEFINE_F(SessionStoreFixture, TextPropertyWrite)(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        // From the second write on, each value differs from the one before, so a write never
        // repeats what is already stored.
        GameDefaults::EMAIL(n++ % 2 == 0 ? "asha.rao@example.com" : "asha.r@example.org");
    }
}

BENCHMARK_REGISTER_F(SessionStoreFixture, TextPropertyRead)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK_REGISTER_F(SessionStoreFixture, TextPropertyWrite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
