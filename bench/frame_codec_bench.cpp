// Throughput of the frame codec on the frames the link carries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frame_codec.h"

namespace {

std::vector<std::uint8_t> Message(std::size_t payload) {
    std::vector<std::uint8_t> message = {0x00, 0x03, 0x23};
    for (std::size_t i = 0; i < payload; ++i) message.push_back(static_cast<std::uint8_t>(i * 37));
    message.push_back(vrx::ComputeCrc8(message.data(), message.size()));
    return message;
}

void BM_ComputeCrc8(benchmark::State& state) {
    const auto message = Message(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vrx::ComputeCrc8(message.data(), message.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ComputeCrc8)->Arg(1)->Arg(66)->Arg(1000);

void BM_EncodeFrame(benchmark::State& state) {
    const auto message = Message(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> frame(2 + 2 * message.size());
    for (auto _ : state) benchmark::DoNotOptimize(vrx::EncodeFrame(frame.data(), message.data(), message.size()));
}
BENCHMARK(BM_EncodeFrame)->Arg(1)->Arg(66);

void BM_DecodeFrame(benchmark::State& state) {
    const auto message = Message(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> frame(2 + 2 * message.size());
    const auto n = vrx::EncodeFrame(frame.data(), message.data(), message.size());
    vrx::DecodedFrame decoded;
    for (auto _ : state) benchmark::DoNotOptimize(vrx::DecodeFrame(frame.data() + 1, n - 2, decoded));
}
BENCHMARK(BM_DecodeFrame)->Arg(1)->Arg(66);

}  // namespace

BENCHMARK_MAIN();
