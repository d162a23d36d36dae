// The signed release metadata: what is accepted and every way a text is refused.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "util/Ed25519.h"
#include "util/HexText.h"
#include "util/ReleaseMetadata.h"

namespace {

// The fixed "now" handed to verification. Metadata made by ListMetadata expires at kNow + 3600,
// one hour later; the "expired" case sets expires to exactly kNow and is refused, so an expiry
// equal to now already counts as expired.
constexpr int64_t kNow = 1800000000;
// The address that verification requires the metadata to name as its target; metadata naming any
// other address is refused with kOtherDocument.
constexpr char kListUrl[] = "http://h/fullinst/filelist.txt";

// PEM texts read from the paths given by the build macros. otherPem is a second private key, used
// to sign with a key that does not match publicPem.
struct Keys {
    std::string privatePem = tvxtest::ReadFile(TVX_TEST_PUBLISHER_KEY);
    std::string publicPem = tvxtest::ReadFile(TVX_TEST_PUBLISHER_PUB);
    std::string otherPem = tvxtest::ReadFile(TVX_TEST_OTHER_KEY);
};

// Builds file-list metadata bound to the given list bytes by both their SHA-256 and their size. It
// holds two file records: one with three bytes of content, and one with empty content, size 0,
// whose name contains a space.
ReleaseMetadata ListMetadata(std::string_view list) {
    ReleaseMetadata metadata;
    metadata.kind = ReleaseKind::kFileList;
    metadata.target = kListUrl;
    metadata.version = 7;
    metadata.expires = kNow + 3600;
    metadata.subjectSha256 = CSha256::Of(list);
    metadata.subjectSize = static_cast<int64_t>(list.size());
    metadata.files.push_back({"http://h/a.bin", 3, CSha256::Of("abc")});
    metadata.files.push_back({"http://h/b c.exe", 0, CSha256::Of("")});
    return metadata;
}

TEST(ReleaseMetadata, SignedTextIsAcceptedWithEveryField) {
    const Keys keys;
    // The list text is the subject that the metadata's hash and size must match.
    const std::string list = "http://h/a.bin\nhttp://h/b c.exe\n";
    const std::string text = SignedReleaseText(ListMetadata(list), keys.privatePem);
    ReleaseMetadata out;
    ASSERT_EQ(VerifyReleaseMetadata(text, keys.publicPem, ReleaseKind::kFileList, kListUrl, list, kNow,
                                    out),
              ReleaseCheck::kAccepted);
    EXPECT_EQ(out.version, 7u);
    EXPECT_EQ(out.target, kListUrl);
    EXPECT_EQ(out.expires, kNow + 3600);
    ASSERT_EQ(out.files.size(), 2u);
    ASSERT_NE(out.Find("http://h/b c.exe"), nullptr);
    EXPECT_EQ(out.Find("http://h/a.bin")->sha256, CSha256::Of("abc"));
    EXPECT_EQ(out.Find("http://h/a.bin")->size, 3);
    EXPECT_EQ(out.Find("http://h/x"), nullptr);
}

// Each row must produce its own ReleaseCheck value, not just any refusal.
TEST(ReleaseMetadata, EveryFaultIsRefused) {
    const Keys keys;
    const std::string list = "http://h/a.bin\nhttp://h/b c.exe\n";
    const std::string good = SignedReleaseText(ListMetadata(list), keys.privatePem);
    ReleaseMetadata expired = ListMetadata(list);
    expired.expires = kNow;
    ReleaseMetadata update = ListMetadata(list);
    update.kind = ReleaseKind::kEngineUpdate;
    ReleaseMetadata twice = ListMetadata(list);
    // The first file record is repeated, so one name appears twice; that is refused as kMalformed.
    twice.files.push_back(twice.files[0]);
    std::string flipped = good;
    // "version " is 8 characters long, so find + 8 lands on the '7'. Changing it to '8' alters the
    // signed body without re-signing it, which gives kBadSignature.
    flipped[flipped.find("version 7")+8] = '8';
    std::string crlf = good;
    // Only the first line end becomes CR LF. The result is kBadSignature rather than kMalformed,
    // so the signature covers the exact bytes.
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    // Another game's (or channel's) genuine metadata, signed with the same key.
    ReleaseMetadata otherList = ListMetadata(list);
    otherList.target = "http://h/other/filelist.txt";
    // Format 1, signed: it names no list, so it could vouch for any.
    std::string version1 = ListMetadata(list).Body();
    version1.replace(0, version1.find('\n'), "tvx-release 1");
    version1.erase(version1.find("for "), version1.find("version ") - version1.find("for "));
    // The signature comes from the genuine key, so only the format itself can cause the kMalformed
    // refusal.
    const auto v1Signature = SignEd25519(keys.privatePem, version1);
    ASSERT_TRUE(v1Signature);
    version1 += "signature ed25519 " + HexText(*v1Signature) + "\n";

    // Each row gives the text, the subject bytes, the public key and the expected result.
    const struct {
        const char* name;
        std::string text;
        std::string subject;
        std::string key;
        ReleaseCheck expected;
    } cases[] = {
        {"another key", SignedReleaseText(ListMetadata(list), keys.otherPem), list, keys.publicPem,
         ReleaseCheck::kBadSignature},
        {"changed after signing", flipped, list, keys.publicPem, ReleaseCheck::kBadSignature},
        {"other bytes", good, list + "http://evil/x.exe\n", keys.publicPem,
         ReleaseCheck::kSubjectMismatch},
        {"expired", SignedReleaseText(expired, keys.privatePem), list, keys.publicPem,
         ReleaseCheck::kExpired},
        {"an update's metadata", SignedReleaseText(update, keys.privatePem), list, keys.publicPem,
         ReleaseCheck::kWrongKind},
        {"another list's metadata", SignedReleaseText(otherList, keys.privatePem), list,
         keys.publicPem, ReleaseCheck::kOtherDocument},
        {"format 1, bound to no list", version1, list, keys.publicPem, ReleaseCheck::kMalformed},
        {"a name twice", SignedReleaseText(twice, keys.privatePem), list, keys.publicPem,
         ReleaseCheck::kMalformed},
        {"no signature line", good.substr(0, good.find("signature")), list, keys.publicPem,
         ReleaseCheck::kMalformed},
        {"CR LF line ends", crlf, list, keys.publicPem, ReleaseCheck::kBadSignature},
        {"empty", "", list, keys.publicPem, ReleaseCheck::kMalformed},
        {"no key", good, list, "", ReleaseCheck::kNoKey},
        {"a private key as the public one", good, list, keys.privatePem,
         ReleaseCheck::kBadSignature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseMetadata out;
        // Sentinel value: a refused text must leave out exactly as it was.
        out.version = 99;
        EXPECT_EQ(VerifyReleaseMetadata(c.text, c.key, ReleaseKind::kFileList, kListUrl, c.subject,
                                        kNow, out),
                  c.expected);
        EXPECT_EQ(out.version, 99u);  // untouched unless accepted
    }
}

// SignedReleaseText returns an empty string when a target or a file name holds a line break. In
// the target case, the text after the break is shaped like a file line.
TEST(ReleaseMetadata, AFieldWithALineBreakIsNeverSigned) {
    const Keys keys;
    ReleaseMetadata target = ListMetadata("x");
    target.target = "http://h/list\nfile 00 1 http://evil/x";
    ReleaseMetadata name = ListMetadata("x");
    name.files[0].name = "a\nb";
    EXPECT_EQ(SignedReleaseText(target, keys.privatePem), "");
    EXPECT_EQ(SignedReleaseText(name, keys.privatePem), "");
}

// ".release" is added to the end of the path, before any query: "list.txt?v=2" becomes
// "list.txt.release?v=2".
TEST(ReleaseMetadata, UrlSitsBesideTheDocument) {
    EXPECT_EQ(ReleaseMetadataUrl("http://h:1/fullinst/filelist.txt"),
              "http://h:1/fullinst/filelist.txt.release");
    EXPECT_EQ(ReleaseMetadataUrl("https://h/list.txt?v=2"), "https://h/list.txt.release?v=2");
}

// The public PEM derived from the generated private key must equal the one generated with it.
// Changing a single letter of the message makes verification fail.
TEST(ReleaseMetadata, GeneratedKeysSignAndVerify) {
    const auto pair = GenerateEd25519KeyPair();
    ASSERT_TRUE(pair);
    EXPECT_EQ(Ed25519PublicPemOf(pair->privatePem), pair->publicPem);
    const auto signature = SignEd25519(pair->privatePem, "message");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(VerifyEd25519(pair->publicPem, "message", *signature));
    EXPECT_FALSE(VerifyEd25519(pair->publicPem, "messagE", *signature));
}

}  // namespace
