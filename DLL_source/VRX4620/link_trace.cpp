#include "link_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/trace_stream.h"

namespace vrx {
namespace {

std::mutex trace_mutex;
std::FILE* trace_stream = nullptr;       // guarded by trace_mutex
std::atomic<bool> trace_enabled{false};  // lets the byte path skip the lock

void PutHex(std::FILE* stream, const char* format, std::uint8_t byte) {
    std::fprintf(stream, format, static_cast<unsigned>(byte));
}

template <class Body>
void WithStream(Body&& body) {
    if (!trace_enabled.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(trace_mutex);
    if (trace_stream) body(trace_stream);
}

}  // namespace

void LinkTrace::Open() {
    std::FILE* fresh = platform::OpenTraceStream();
    std::lock_guard lock(trace_mutex);
    platform::CloseTraceStream(trace_stream);
    trace_stream = fresh;
    trace_enabled.store(fresh != nullptr, std::memory_order_relaxed);
}

void LinkTrace::Close() {
    std::lock_guard lock(trace_mutex);
    platform::CloseTraceStream(trace_stream);
    trace_stream = nullptr;
    trace_enabled.store(false, std::memory_order_relaxed);
}

void LinkTrace::Line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WithStream([format, &args](std::FILE* stream) {
        std::vfprintf(stream, format, args);
        std::fflush(stream);
    });
    va_end(args);
}

void LinkTrace::Notice(const char* text) {
    std::lock_guard lock(trace_mutex);
    std::FILE* stream = trace_stream ? trace_stream : platform::OpenTraceStream();
    if (!stream) return;
    std::fputs(text, stream);
    std::fflush(stream);
    if (stream != trace_stream) platform::CloseTraceStream(stream);
}

void LinkTrace::Write(const std::uint8_t* frame, int count) {
    WithStream([frame, count](std::FILE* stream) {
        std::fputs("\r\nWrite => ", stream);
        for (int i = 0; i < count; ++i) PutHex(stream, "%02x ", frame[i]);
        std::fputs("\r\n", stream);
        std::fflush(stream);
    });
}

void LinkTrace::OnFrameStart() {
    WithStream([](std::FILE* stream) { std::fputs("Read  <= ", stream); });
}

void LinkTrace::OnByte(std::uint8_t byte) {
    WithStream([byte](std::FILE* stream) { PutHex(stream, "%02x ", byte); });
}

void LinkTrace::OnOverflow() {
    WithStream([](std::FILE* stream) { std::fputs("\r\n   RecvBuffer is not enough\r\n", stream); });
}

void LinkTrace::OnCrcCompared(std::uint8_t computed, std::uint8_t received) {
    WithStream([computed, received](std::FILE* stream) {
        PutHex(stream, " CRC:%02x", computed);
        PutHex(stream, "(%02x)", received);
    });
}

void LinkTrace::OnDecoded(const std::uint8_t* message, int length) {
    WithStream([message, length](std::FILE* stream) {
        std::fputs("\r\nDecoding=> ", stream);
        for (int i = 0; i < length; ++i) PutHex(stream, " %02x", message[i]);
        std::fputs("\r\n", stream);
    });
}

void LinkTrace::OnFrameEnd() {
    WithStream([](std::FILE* stream) { std::fflush(stream); });
}

LinkTrace& Trace() {
    static LinkTrace trace;
    return trace;
}

}  // namespace vrx
