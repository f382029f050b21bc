// Reply headers as libcurl hands them over: one line per call, across redirects, and everything
// the engine then asks of the complete reply.
#include "Reply.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"

using namespace zorvi::audio;

namespace {

void Inspect(const Reply& reply) {
    const int code = reply.statusCode();
    FUZZ_CHECK(code >= 0 && code <= 999);
    FUZZ_CHECK(!reply.statusLine.empty());

    // The series holds every text with its terminator, then the empty text that ends it.
    const std::string series = reply.series();
    // One terminator for the status line and one for the closing empty text. "HTTP/1.1 200 OK"
    // with "icy-br:128" gives 15 + 2 + 10 + 1 = 28.
    size_t expected = reply.statusLine.size() + 2;
    for (const std::string& line : reply.headers) {
        // An empty header would end the series early for a reader that walks it text by text.
        FUZZ_CHECK(!line.empty() && line.back() != '\n' && line.back() != '\r');
        expected += line.size() + 1;
    }
    FUZZ_CHECK(series.size() == expected && series.back() == '\0');

    const std::string type = reply.contentType();
    for (char c : type) FUZZ_CHECK(c != ';' && !(c >= 'A' && c <= 'Z'));
    FUZZ_CHECK(type.empty() || (type.front() != ' ' && type.back() != ' '));
    const BodyKind kind = reply.bodyKind();
    if (type.empty()) FUZZ_CHECK(kind == BodyKind::Unknown);

    const int bitrate = reply.bitrateKbps();
    FUZZ_CHECK(bitrate >= 0 && bitrate <= 10000);
    const auto metaInt = reply.metaInt();
    if (metaInt) FUZZ_CHECK(*metaInt >= 0 && *metaInt <= kMaxMetaInt);
    // An empty optional does not equal 0L, so a reply without the header must report a present
    // zero, not a missing value.
    if (!reply.header("icy-metaint")) FUZZ_CHECK(metaInt == 0L);
    (void)reply.isIcy();
    (void)reply.header("location");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ReplyCollector collector;
    size_t fed = 0;
    while (!input.empty()) {
        const size_t end = input.find('\n');
        // The newline stays with its line, and a last line without one is taken whole. No line is
        // empty, so the loop always advances.
        const std::string_view line =
            input.substr(0, end == std::string_view::npos ? end : end + 1);
        input.remove_prefix(line.size());
        fed += line.size();
        const auto result = collector.addLine(line);
        if (result == ReplyCollector::Result::TooBig) {
            // A refusal must be explained by one of three limits. The refused line is already in
            // fed but need not be among the stored headers, hence >= for the count.
            FUZZ_CHECK(fed > kMaxHeaderBytes || line.size() > kMaxHeaderLine ||
                       collector.reply().headers.size() >= kMaxHeaderCount);
            break;
        }
        // fed is never reset, so the byte limit is checked across all replies of a redirect chain
        // together.
        FUZZ_CHECK(fed <= kMaxHeaderBytes);
        if (result == ReplyCollector::Result::Complete) Inspect(collector.reply());
    }
    return 0;
}
