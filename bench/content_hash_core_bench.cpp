// The content hash that tells a changed settings file from an unchanged one: every load hashes
// every byte it reads, and a save hashes the file it reads under the lock and the text it writes.
// Bytes per second over a buffer that fits the first-level cache, one that fits the second (the
// size of the pieces a reader hands it) and one of a 100,000-key file, in one piece.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "settings_content_hash.h"

namespace {

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x243F6A8885A308D3ull;
  for (char& c : bytes) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(' ' + (x >> 58));  // printable, as a settings file is
  }
  return bytes;
}

void BM_ContentHash(benchmark::State& state) {
  const std::string bytes = Bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zel::settings::ContentHash(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_ContentHash)->Arg(16 << 10)->Arg(256 << 10)->Arg(4850 << 10);
