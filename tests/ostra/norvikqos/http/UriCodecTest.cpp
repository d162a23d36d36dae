// Percent-encoding and decoding, and the code page conversions behind
// AnsiToUtf8 and Utf8ToAnsi.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "ostra/norvikqos/http/utCUriCodec.h"
#include "platform/CodePage.h"

namespace {

struct Case {
    const char* input;
    const char* output;
};

// Both passes, as a caller does them; checks the length of the first pass.
std::string Coded(bool encode, const char* input) {
    // The first call, with no buffer, only reports the length without the terminating zero. The
    // second call gets exactly length + 1 bytes prefilled with 'x', so an overrun or a missing
    // zero shows. For "a b" the length is 5 and the buffer is 6 bytes.
    const utCUriCodec codec;
    // Encode and Decode share one signature, so a member pointer picks either one.
    const auto op = encode ? &utCUriCodec::Encode : &utCUriCodec::Decode;
    size_t length = 0;
    EXPECT_EQ((codec.*op)(input, nullptr, 0, length), utCUriCodec::kOk) << input;
    std::string buffer(length + 1, 'x');
    size_t written = 0;
    EXPECT_EQ((codec.*op)(input, buffer.data(), buffer.size(), written), utCUriCodec::kOk);
    EXPECT_EQ(written, length);
    EXPECT_EQ(buffer[length], '\0') << "terminating zero";
    return buffer.substr(0, length);
}

// Bytes outside the kept set become "%" plus two uppercase hex digits, including "/", "~", "%",
// "=", "&", "?" and "#", as well as bytes at or above 0x80.
TEST(UriCodecTest, EncodeTable) {
    const Case cases[] = {
        {"a b/c~d.txt", "a%20b%2Fc%7Ed.txt"},
        {"@*+-._", "@*+-._"},
        {"AZaz09", "AZaz09"},
        {"\xEA\xB0\x80", "%EA%B0%80"},
        {"100%", "100%25"},
        {"a=b&c?d#e", "a%3Db%26c%3Fd%23e"},
        {"\x01\x7F\x80\xFF", "%01%7F%80%FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coded(true, c.input), c.output) << c.input;
}

TEST(UriCodecTest, EncodeKeepsExactlyTheSixtyEightBytes) {
    const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*+-._@";
    ASSERT_EQ(kept.size(), 68u);
    // Byte 0 is left out because it would end the input. For 0x20, "%%%02X" gives "%20", and the
    // 4-byte array holds those three characters and the zero.
    for (int byte = 1; byte < 256; ++byte) {
        const char input[2] = {static_cast<char>(byte), '\0'};
        const std::string encoded = Coded(true, input);
        if (kept.find(static_cast<char>(byte)) != std::string::npos) {
            EXPECT_EQ(encoded, input) << byte;
        } else {
            char expected[4];
            std::snprintf(expected, sizeof expected, "%%%02X", byte);
            EXPECT_EQ(encoded, expected) << byte;
        }
    }
}

// Hex digits decode in either case. An escape without two hex digits after its "%" is copied
// literally, including a trailing "%", "%4" or "%zz1", and scanning resumes at the next byte, so
// "%%41" gives "%A". A "+" stays a "+".
TEST(UriCodecTest, DecodeTable) {
    const Case cases[] = {
        {"%41%4a%4B", "AJK"}, {"100%", "100%"}, {"%4", "%4"},
        {"%zz1", "%zz1"},     {"a+b", "a+b"},   {"%EA%B0%80", "\xEA\xB0\x80"},
        {"%%41", "%A"},       {"%4%41", "%4A"}, {"%g1%41", "%g1A"},
        {"ab%2", "ab%2"},     {"%", "%"},       {"%2F%2f", "//"},
        {"%25", "%"},         {"%2541", "%41"},  // decoded once, not again
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coded(false, c.input), c.output) << c.input;
}

TEST(UriCodecTest, DecodeUndoesEncodeForEveryByte) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    // Every nonzero byte encoded and then decoded comes back unchanged.
    EXPECT_EQ(Coded(false, Coded(true, all.c_str()).c_str()), all);
}

// Null and empty input fail for both directions. Decode leaves the given buffer unwritten, and the
// text helpers leave an empty string empty.
TEST(UriCodecTest, EmptyOrNullInputFails) {
    const utCUriCodec codec;
    char buffer[8] = "keep";
    size_t length = 99;
    for (const char* input : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(codec.Encode(input, nullptr, 0, length), utCUriCodec::kFail);
        EXPECT_EQ(codec.Decode(input, buffer, sizeof buffer, length), utCUriCodec::kFail);
        EXPECT_STREQ(buffer, "keep");
    }

    qvCString text;
    EXPECT_EQ(codec.EncodeText(text), utCUriCodec::kFail);
    EXPECT_EQ(codec.DecodeText(text), utCUriCodec::kFail);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(UriCodecTest, TooSmallBufferIsLeftUntouched) {
    const utCUriCodec codec;
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    size_t length = 0;
    // "a b" encodes to 5 bytes and needs 6 with the zero.
    EXPECT_EQ(codec.Encode("a b", buffer, 5, length), utCUriCodec::kFail);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(codec.Encode("a b", buffer, 6, length), utCUriCodec::kOk);
    EXPECT_STREQ(buffer, "a%20b");

    // "%41%42" decodes to 2 bytes and needs 3 with the zero, so the call fails and the earlier
    // "a%20b" survives.
    EXPECT_EQ(codec.Decode("%41%42", buffer, 2, length), utCUriCodec::kFail);
    EXPECT_EQ(length, 2u);
    EXPECT_STREQ(buffer, "a%20b");
}

TEST(UriCodecTest, TextHelpersReplaceTheString) {
    const utCUriCodec codec;
    // "/" is encoded as well, so the whole string is treated as one component.
    qvCString text("/files/\xEA\xB0\x80 1.txt");
    ASSERT_EQ(codec.EncodeText(text), utCUriCodec::kOk);
    EXPECT_STREQ(text.CStr(), "%2Ffiles%2F%EA%B0%80%201.txt");
    ASSERT_EQ(codec.DecodeText(text), utCUriCodec::kOk);
    EXPECT_STREQ(text.CStr(), "/files/\xEA\xB0\x80 1.txt");
}

// The UTF-8 of "가" and its CP949 bytes.
const char kGaUtf8[] = "\xEA\xB0\x80";
const char kGaCp949[] = "\xB0\xA1";

#ifndef _WIN32
// Linux: the narrow code page is the locale's. (Windows has no such locale:
// its narrow code page is the ANSI one.)
TEST(UriCodecConversionTest, IdentityForUtf8AndTheCLocale) {
    // Under both locales the bytes pass through unchanged, even a lone 0xFF. Null input gives kOk
    // and an empty result.
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        qvCString out;
        EXPECT_EQ(utCUriCodec::AnsiToUtf8("a \xEA\xB0\x80\xFF", out), qv::kOk);
        EXPECT_STREQ(out.CStr(), "a \xEA\xB0\x80\xFF") << locale;
        EXPECT_EQ(utCUriCodec::Utf8ToAnsi("b \xEA\xB0\x80", out), qv::kOk);
        EXPECT_STREQ(out.CStr(), "b \xEA\xB0\x80") << locale;
        EXPECT_EQ(utCUriCodec::AnsiToUtf8(nullptr, out), qv::kOk);
        EXPECT_TRUE(out.IsEmpty());
    }
    // LC_CTYPE is left at "C" for the tests that run after this one.
    std::setlocale(LC_CTYPE, "C");
}
#else
// Windows: narrow texts are the ANSI code page's, CP949 on a Korean Windows.
TEST(UriCodecConversionTest, AnsiCodePageOnWindows) {
    if (platform::NarrowCodeset() != "CP949")
        GTEST_SKIP() << "the ANSI code page here is " << platform::NarrowCodeset();
    qvCString out;
    EXPECT_EQ(utCUriCodec::AnsiToUtf8("a \xB0\xA1", out), qv::kOk);
    EXPECT_STREQ(out.CStr(), "a \xEA\xB0\x80");
    EXPECT_EQ(utCUriCodec::Utf8ToAnsi("b \xEA\xB0\x80", out), qv::kOk);
    EXPECT_STREQ(out.CStr(), "b \xB0\xA1");
}
#endif

// Conversion results: a character that CP949 lacks, bytes that are not UTF-8, and a cut-off UTF-8
// sequence each become "?". A CP949 byte with no character becomes U+FFFD. Empty input succeeds
// and still replaces the "stale" output.
TEST(UriCodecConversionTest, KoreanCodePageTable) {
    struct Conversion {
        const char* from;
        const char* to;
        std::string input;
        std::string output;
    };
    const Conversion cases[] = {
        {"CP949", "UTF-8", std::string("x") + kGaCp949 + "y", std::string("x") + kGaUtf8 + "y"},
        {"UTF-8", "CP949", std::string(kGaUtf8) + kGaUtf8, std::string(kGaCp949) + kGaCp949},
        // Not in CP949: one "?" per character, the rest kept.
        {"UTF-8", "CP949", "a\xF0\x9F\x98\x80" + std::string(kGaUtf8),
         "a?" + std::string(kGaCp949)},
        // Not UTF-8 at all, and a character cut off at the end.
        {"UTF-8", "CP949",
         "a\xFF"
         "b\xEA\xB0",
         "a?b?"},
        // No CP949 character: U+FFFD.
        {"CP949", "UTF-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"UTF-8", "CP949", "", ""},
    };
    for (const Conversion& c : cases) {
        std::string out = "stale";
        EXPECT_TRUE(platform::ConvertCodeset(c.input, c.from, c.to, out));
        EXPECT_EQ(out, c.output) << c.from << " -> " << c.to << ": " << c.input;
    }
}

TEST(UriCodecConversionTest, LongTextGrowsTheOutput) {
    std::string korean;
    std::string expected;
    // The 10000 CP949 input bytes become 15000 UTF-8 bytes, so the output must grow beyond the
    // input's size.
    for (int i = 0; i < 5000; ++i) {
        korean += kGaCp949;
        expected += kGaUtf8;
    }
    std::string out;
    ASSERT_TRUE(platform::ConvertCodeset(korean, "CP949", "UTF-8", out));
    EXPECT_EQ(out, expected);
}

TEST(UriCodecConversionTest, UnknownCodesetKeepsTheText) {
    std::string out;
    // With an unknown codeset the call returns false and the output holds the input unchanged.
    EXPECT_FALSE(platform::ConvertCodeset("abc", "NO-SUCH-CODESET", "UTF-8", out));
    EXPECT_EQ(out, "abc");
}

}  // namespace
