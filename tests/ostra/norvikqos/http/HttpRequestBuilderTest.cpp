// Request texts of the GET and POST builders, driven through the request store
// in the order the HTTP client layer uses: Open sets "Host", the caller adds its
// headers, the send sets the path and builds.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ostra/norvikqos/http/SplitUrl.h"
#include "ostra/norvikqos/http/nwCHttpMimeTypeMap.h"
#include "ostra/norvikqos/http/nwCHttpPOSTHeaderBuilder.h"
#include "platform/CodePage.h"
#include "ostra/norvikqos/http/nwCHttpRequestStore.h"
#include "tvx/BuiltinConfig.h"

namespace {

using Headers = std::vector<std::pair<const char*, const char*>>;

// Builds a GET the way the layer does: "Host" from the split URL, then the caller's headers in
// order, then a "GET" entry whose value becomes the request path, then one Build.
std::string GetRequest(const char* url, const Headers& headers = {}) {
    nwSplitUrlParts parts;
    EXPECT_EQ(SplitUrl(url, parts), qv::kLayerOk) << url;
    nwCHttpRequestStore store;
    EXPECT_EQ(store.SetHeader("Host", parts.host.CStr()), qv::kLayerOk);
    for (const auto& [name, value] : headers)
        EXPECT_EQ(store.SetHeader(name, value), qv::kLayerOk) << name;
    // A refused path shows in the request text each case checks.
    static_cast<void>(store.SetHeader("GET", parts.path.CStr()));
    // The text is copied by its length, so bytes after an embedded zero would be kept too.
    qvCString out;
    EXPECT_TRUE(store.Build(nwEHttpRequestType::kGet, out));
    return std::string(out.CStr(), out.Length());
}

// The first line of a request.
std::string RequestLine(const std::string& request) {
    // With no CRLF in the text, find returns npos and substr returns the whole string.
    return request.substr(0, request.find("\r\n"));
}

// Expected texts splice this line in right after "Accept", where the builder puts the configured
// referer.
const std::string kReferer = std::string("Referer: ") + tvx::config::kRefererUrl + "\r\n";

TEST(HttpRequestBuilder, GetWithCapitalSchemeAndPort) {
    nwSplitUrlParts parts;
    ASSERT_EQ(SplitUrl("HTTPS://cdn.example.test:8443/a/b.zip", parts), qv::kLayerOk);
    EXPECT_EQ(parts.kind, nwEUrlKind::kSecure);
    EXPECT_EQ(parts.port, 8443);
    // The Host header carries the name alone, without the port.
    EXPECT_EQ(GetRequest("HTTPS://cdn.example.test:8443/a/b.zip"),
              "GET /a/b.zip HTTP/1.1\r\n"
              "Accept: */*\r\n" +
                  kReferer +
                  "Accept-Language: ko\r\n"
                  "User-Agent: NorvikClient\r\n"
                  "Host: cdn.example.test\r\n"
                  "Connection: Keep-Alive\r\n"
                  "\r\n");
}

// Names match regardless of case: "accept" and "user-agent" replace the fixed values but keep
// their place and spelling. "Range" sits between "User-Agent" and "Host". Other headers follow
// "Connection" in the order they were set. A space in the "X-Note" value becomes %20, while the
// "Cookie" value goes out as given.
TEST(HttpRequestBuilder, FixedHeadersTakeCallerValuesInTheirPlace) {
    EXPECT_EQ(GetRequest("http://h/f.bin", {{"accept", "text/plain"},
                                            {"Range", "bytes=0-"},
                                            {"X-Note", "a b"},
                                            {"Cookie", "id=7; lang=ko ko"},
                                            {"user-agent", "Other"}}),
              "GET /f.bin HTTP/1.1\r\n"
              "Accept: text/plain\r\n" +
                  kReferer +
                  "Accept-Language: ko\r\n"
                  "User-Agent: Other\r\n"
                  "Range: bytes=0-\r\n"
                  "Host: h\r\n"
                  "Connection: Keep-Alive\r\n"
                  "X-Note: a%20b\r\n"
                  "Cookie: id=7; lang=ko ko\r\n"
                  "\r\n");
}

// Worked targets: empty segments collapse ("//sub dir" to "/sub%20dir"), a trailing slash is
// dropped, an empty path becomes "/", and a bare "%" becomes %25. In the query, a name without "="
// ("a") or with an empty name ("=1") is dropped, an empty value ("e=") is kept, and a repeated
// name takes the later value in the earlier place ("x=1&y=a b&x=2" gives "x=2&y=a%20b").
TEST(HttpRequestBuilder, RequestTargets) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/dir//sub dir/f.txt", "GET /dir/sub%20dir/f.txt HTTP/1.1"},
        {"http://h/dir/", "GET /dir HTTP/1.1"},
        {"http://h", "GET / HTTP/1.1"},
        {"http://h/", "GET / HTTP/1.1"},
        {"http://h//", "GET / HTTP/1.1"},
        {"http://h/list.txt?b=2&a", "GET /list.txt?b=2 HTTP/1.1"},
        {"http://h/q?x=1&y=a b&x=2", "GET /q?x=2&y=a%20b HTTP/1.1"},
        {"http://h/q?=1&e=", "GET /q?e= HTTP/1.1"},
        {"http://h?x=1", "GET /?x=1 HTTP/1.1"},
        {"http://h/100%.txt", "GET /100%25.txt HTTP/1.1"},
    };
    for (const auto& [url, line] : cases)
        EXPECT_EQ(RequestLine(GetRequest(url)), line) << url;
    // A Korean name as the host gives it, in the narrow code page: UTF-8 on
    // Linux, the ANSI code page on Windows, which must be able to hold it.
    const std::string korean = platform::Utf8ToNarrow("\xEA\xB2\x8C");
    // Converting back to UTF-8 gives different bytes only when the narrow code page cannot hold
    // the character, and then the case is skipped.
    if (platform::NarrowToUtf8(korean) != "\xEA\xB2\x8C")
        GTEST_SKIP() << "the narrow code page " << platform::NarrowCodeset() << " has no Korean";
    const std::string url = "http://h/" + korean + "/a~b.zip";
    // The segment is percent-encoded as UTF-8 bytes whatever the narrow code page is, and "~" is
    // encoded as %7E.
    EXPECT_EQ(RequestLine(GetRequest(url.c_str())), "GET /%EA%B2%8C/a%7Eb.zip HTTP/1.1") << url;
}

// Refused: CR or LF in a value, a space or colon in a name, and empty or null names or values. The
// final check shows that nothing from the refused "X-A" value reaches the built text.
TEST(HttpRequestBuilder, StoreRefusesTextsThatWouldBreakTheHeader) {
    nwCHttpRequestStore store;
    EXPECT_EQ(store.SetHeader("X-A", "a\r\nX-Evil: 1"), qv::kLayerFail);
    EXPECT_EQ(store.SetHeader("Cookie", "a\nb"), qv::kLayerFail);
    EXPECT_EQ(store.SetHeader("Bad Name", "v"), qv::kLayerFail);
    EXPECT_EQ(store.SetHeader("X:Y", "v"), qv::kLayerFail);
    EXPECT_EQ(store.SetHeader("", "v"), qv::kLayerFail);
    EXPECT_EQ(store.SetHeader(nullptr, "v"), qv::kLayerFail);
    EXPECT_EQ(store.SetHeader("X-A", nullptr), qv::kLayerFail);
    EXPECT_EQ(store.SetQueryParameter("", "v"), qv::kLayerFail);
    EXPECT_EQ(store.SetQueryParameter("n", nullptr), qv::kLayerFail);
    // A query with the same name replaces; a header set twice is sent once.
    EXPECT_EQ(store.SetQueryParameter("k", "1"), qv::kLayerOk);
    // "K" replaces "k" and the first spelling is kept, and "&" in the value is encoded, so the
    // query becomes "k=2%263".
    EXPECT_EQ(store.SetQueryParameter("K", "2&3"), qv::kLayerOk);
    EXPECT_EQ(store.SetHeader("X-A", "1"), qv::kLayerOk);
    // "x-a" overwrites "X-A" under the first spelling, so the header comes out once, as the last
    // line before the blank line.
    EXPECT_EQ(store.SetHeader("x-a", "2"), qv::kLayerOk);
    // Only success is checked here, not the exact kLayerOk code.
    EXPECT_TRUE(qv::Succeeded(store.SetHeader("GET", "/p")));
    qvCString out;
    ASSERT_TRUE(store.Build(nwEHttpRequestType::kGet, out));
    const std::string text(out.CStr(), out.Length());
    EXPECT_EQ(RequestLine(text), "GET /p?k=2%263 HTTP/1.1");
    EXPECT_NE(text.find("\r\nX-A: 2\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Evil"), std::string::npos);
}

// A store builds once. Later Build calls of either type fail and leave the output empty, and a
// GET's trailer is empty but BuildTrailer still succeeds. An unbuilt store has no builder, so
// BuildTrailer fails, and Build with the out-of-range type value 3 fails without creating one.
TEST(HttpRequestBuilder, OneRequestPerStore) {
    nwCHttpRequestStore store;
    EXPECT_TRUE(qv::Succeeded(store.SetHeader("GET", "/a")));
    qvCString first;
    ASSERT_TRUE(store.Build(nwEHttpRequestType::kGet, first));
    EXPECT_FALSE(first.IsEmpty());
    // Later headers reach the builder but are not sent again.
    EXPECT_EQ(store.SetHeader("Range", "bytes=5-"), qv::kLayerOk);
    qvCString second;
    EXPECT_FALSE(store.Build(nwEHttpRequestType::kGet, second));
    EXPECT_FALSE(store.Build(nwEHttpRequestType::kPost, second));
    EXPECT_TRUE(second.IsEmpty());
    qvCString trailer;
    EXPECT_TRUE(store.BuildTrailer(trailer));
    EXPECT_TRUE(trailer.IsEmpty()) << "a GET has nothing after its header";

    nwCHttpRequestStore unbuilt;
    EXPECT_FALSE(unbuilt.BuildTrailer(trailer));
    EXPECT_FALSE(unbuilt.Build(static_cast<nwEHttpRequestType>(3), trailer));
    EXPECT_FALSE(unbuilt.HasBuilder());
}

struct PostRequest {
    std::string header;  // through the blank line
    std::string afterBlankLine;
    std::string trailer;
    std::string boundary;
};

// Same order as a POST through the layer: "Host", body length, then the path through a "POST"
// entry, Build, and BuildTrailer. The text is split after the first blank line, and the boundary
// is read from after "boundary=" (9 characters) to the end of that line.
PostRequest BuildPost(int64_t bodyLength) {
    nwCHttpRequestStore store;
    EXPECT_TRUE(qv::Succeeded(store.SetHeader("Host", "up.example.test")));
    // A body length of 0 leaves "Content-Length" out of the header (see PostWithoutBodyLength).
    store.SetBodyLength(bodyLength);
    EXPECT_TRUE(qv::Succeeded(store.SetHeader("POST", "/upload/x.dat")));
    qvCString out;
    EXPECT_TRUE(store.Build(nwEHttpRequestType::kPost, out));
    qvCString trailer;
    EXPECT_TRUE(store.BuildTrailer(trailer));
    PostRequest post;
    const std::string text(out.CStr(), out.Length());
    const size_t blank = text.find("\r\n\r\n");
    // The header part keeps the blank line's four bytes.
    post.header = text.substr(0, blank + 4);
    post.afterBlankLine = text.substr(blank + 4);
    post.trailer.assign(trailer.CStr(), trailer.Length());
    const size_t at = text.find("boundary=");
    post.boundary = text.substr(at + 9, text.find("\r\n", at) - at - 9);
    return post;
}

TEST(HttpRequestBuilder, PostFramesTheBodyAndCountsEveryByteSent) {
    const PostRequest post = BuildPost(10);
    // 27 dashes and 16 uppercase hex digits, 43 characters in all; each 8-digit half must be at
    // most 0x7FFF.
    ASSERT_TRUE(std::regex_match(post.boundary, std::regex("-{27}[0-9A-F]{16}"))) << post.boundary;
    EXPECT_LE(std::stoul(post.boundary.substr(27, 8), nullptr, 16), 32767u);
    EXPECT_LE(std::stoul(post.boundary.substr(35, 8), nullptr, 16), 32767u);

    const std::string part =
        "--" + post.boundary +
        "\r\n"
        "Content-Disposition: form-data; name=attach_file; filename=unknown\r\n"
        "Content-Type: application/octet-stream\r\n";
    EXPECT_EQ(post.afterBlankLine, part + "\r\n");
    EXPECT_EQ(post.trailer, "\r\n--" + post.boundary + "--\r\n");
    const size_t sent = post.afterBlankLine.size() + 10 + post.trailer.size();
    EXPECT_EQ(post.header,
              "POST /upload/x.dat HTTP/1.1\r\n"
              "Accept: */*\r\n" +
                  kReferer +
                  "Accept-Language: ko\r\n"
                  "Content-Type: multipart/form-data; boundary=" +
                  post.boundary +
                  "\r\n"
                  "User-Agent: NorvikClient\r\n"
                  "Host: up.example.test\r\n"
                  "Content-Length: " +
                  std::to_string(sent) +
                  "\r\n"
                  "Connection: Keep-Alive\r\n"
                  "\r\n");
}

// Without a body length, only the boundary line and an empty line follow the header, with no part
// headers.
TEST(HttpRequestBuilder, PostWithoutBodyLength) {
    const PostRequest post = BuildPost(0);
    EXPECT_EQ(post.header.find("Content-Length"), std::string::npos) << post.header;
    EXPECT_EQ(post.afterBlankLine, "--" + post.boundary + "\r\n\r\n");
    // Boundaries differ between builders, so one body cannot close another's part.
    EXPECT_NE(BuildPost(0).boundary, BuildPost(0).boundary);
}

// Unknown, empty or null names give the octet-stream type, and lookups are case-sensitive ("A.zip"
// misses). The map is shared, so Clear puts it back for other tests.
TEST(HttpRequestBuilder, MimeTypeMap) {
    EXPECT_STREQ(LookupMimeType(nullptr).CStr(), "application/octet-stream");
    EXPECT_STREQ(LookupMimeType("").CStr(), "application/octet-stream");
    EXPECT_STREQ(LookupMimeType("a.zip").CStr(), "application/octet-stream");
    GetMimeTypeMap().Register("a.zip", "application/zip");
    EXPECT_STREQ(LookupMimeType("a.zip").CStr(), "application/zip");
    EXPECT_STREQ(LookupMimeType("A.zip").CStr(), "application/octet-stream");
    GetMimeTypeMap().Clear();
    EXPECT_STREQ(LookupMimeType("a.zip").CStr(), "application/octet-stream");
}

}  // namespace
