/*
 * Builds, signs and checks the release metadata text: a body of lines (magic, kind, for, version,
 * expires, subject, then one file line each), then one "signature ed25519 <hex>" line over the
 * body's bytes. SignedReleaseText signs exactly what Body writes. VerifyReleaseMetadata checks
 * that signature before ParseBody reads any field, then matches kind, target, subject bytes and
 * expiry in that order, filling out only when every check passes. ReleaseMetadataUrl gives the
 * address of the metadata that sits beside a document.
 */
#include "util/ReleaseMetadata.h"

#include <charconv>
#include <optional>
#include <unordered_set>

#include "util/Ed25519.h"
#include "util/HexText.h"

namespace {

constexpr std::string_view kMagic = "tvx-release 2";
constexpr std::string_view kSignaturePrefix = "signature ed25519 ";

std::string_view KindName(ReleaseKind kind) {
    return kind == ReleaseKind::kFileList ? "file-list" : "engine-update";
}

// Only plain decimal digits pass: no sign, no leading zero except "0" itself, at most 20
// characters. So "007" and "+7" fail, keeping one text per number, the form std::to_string writes
// in Body; from_chars also refuses values past T's range.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    if (text.empty() || text.size() > 20 || text[0] == '+' || text[0] == '-' ||
        (text.size() > 1 && text[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "<hex> <size>" and, when name is given, " <name>" after it.
bool ParseDigestSize(std::string_view text, Sha256Digest& digest, int64_t& size,
                     std::string* name) {
    // At least 64 hex digits, one space and one size digit, hence 66. With a name, "<hex> 1024
    // app.pak" gives size text "1024" and name "app.pak"; the name is everything after the first
    // space past the size, so it may hold spaces of its own.
    if (text.size() < 66 || text[64] != ' ')
        return false;
    const std::optional<Sha256Digest> parsed = ParseSha256Hex(text.substr(0, 64));
    if (!parsed)
        return false;
    digest = *parsed;
    std::string_view rest = text.substr(65);
    const size_t space = rest.find(' ');
    if (name) {
        // A size with nothing after its space would give an empty name.
        if (space == std::string_view::npos || space + 1 >= rest.size())
            return false;
        *name = std::string(rest.substr(space + 1));
        rest = rest.substr(0, space);
    } else if (space != std::string_view::npos) {
        return false;
    }
    return ParseNumber(rest, size) && size >= 0;
}

bool ParseSignature(std::string_view hex, Ed25519Signature& signature) {
    return ParseHexText(hex, signature);
}

// The body's fields; nullopt for any line out of place.
std::optional<ReleaseMetadata> ParseBody(std::string_view body) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Every line, the last one too, must end in a line break; a body whose final line lacks one is
    // refused.
    while (start < body.size()) {
        const size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            return std::nullopt;
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    // Six fixed lines at least; exactly six parses as metadata with no files.
    if (lines.size() < 6 || lines[0] != kMagic)
        return std::nullopt;
    ReleaseMetadata metadata;
    // A field is its key, one space and a non-empty value; "kind" alone or "kindx file-list" gives
    // nullopt.
    auto field = [](std::string_view line,
                    std::string_view key) -> std::optional<std::string_view> {
        if (line.size() <= key.size() + 1 || line.substr(0, key.size()) != key ||
            line[key.size()] != ' ')
            return std::nullopt;
        return line.substr(key.size() + 1);
    };
    const auto kind = field(lines[1], "kind");
    // A missing kind is nullopt, which equals neither name and falls to the refusal.
    if (kind == KindName(ReleaseKind::kFileList))
        metadata.kind = ReleaseKind::kFileList;
    else if (kind == KindName(ReleaseKind::kEngineUpdate))
        metadata.kind = ReleaseKind::kEngineUpdate;
    else
        return std::nullopt;
    const auto target = field(lines[2], "for");
    const auto version = field(lines[3], "version");
    const auto expires = field(lines[4], "expires");
    const auto subject = field(lines[5], "subject");
    if (!target)
        return std::nullopt;
    metadata.target = std::string(*target);
    if (!version || !ParseNumber(*version, metadata.version) || !expires ||
        !ParseNumber(*expires, metadata.expires) || !subject ||
        !ParseDigestSize(*subject, metadata.subjectSha256, metadata.subjectSize, nullptr))
        return std::nullopt;
    // The set holds views into the names inside files, so it is filled only after files has
    // stopped growing; filling it during the first loop would leave views into strings moved by a
    // reallocation.
    std::unordered_set<std::string_view> names;
    for (size_t i = 6; i < lines.size(); ++i) {
        const auto file = field(lines[i], "file");
        ReleaseFile entry;
        if (!file || !ParseDigestSize(*file, entry.sha256, entry.size, &entry.name))
            return std::nullopt;
        metadata.files.push_back(std::move(entry));
    }
    for (const ReleaseFile& file : metadata.files) {
        if (!names.insert(file.name).second)
            return std::nullopt;  // one name, one meaning
    }
    return metadata;
}

}  // namespace

// "unknown" only for a value outside the named cases.
const char* ReleaseCheckText(ReleaseCheck check) {
    switch (check) {
        case ReleaseCheck::kAccepted:
            return "accepted";
        case ReleaseCheck::kNoKey:
            return "no publisher key";
        case ReleaseCheck::kMalformed:
            return "malformed release metadata";
        case ReleaseCheck::kBadSignature:
            return "not signed by the publisher's key";
        case ReleaseCheck::kWrongKind:
            return "metadata of another kind of document";
        case ReleaseCheck::kOtherDocument:
            return "metadata of another list or manifest";
        case ReleaseCheck::kSubjectMismatch:
            return "metadata of other bytes";
        case ReleaseCheck::kExpired:
            return "expired";
        case ReleaseCheck::kOlderVersion:
            return "older than a release already accepted";
    }
    return "unknown";
}

// First match by exact name; ParseBody refuses duplicate names, so for parsed metadata there is at
// most one.
const ReleaseFile* ReleaseMetadata::Find(std::string_view name) const {
    for (const ReleaseFile& file : files) {
        if (file.name == name)
            return &file;
    }
    return nullptr;
}

// Writes the lines in the order ParseBody expects, each ending in a line break, so the signature
// line can follow directly.
std::string ReleaseMetadata::Body() const {
    std::string text(kMagic);
    text += "\nkind ";
    text += KindName(kind);
    text += "\nfor " + target;
    text += "\nversion " + std::to_string(version);
    text += "\nexpires " + std::to_string(expires);
    text += "\nsubject " + Sha256Hex(subjectSha256) + " " + std::to_string(subjectSize) + "\n";
    for (const ReleaseFile& file : files)
        text += "file " + Sha256Hex(file.sha256) + " " + std::to_string(file.size) + " " +
                file.name + "\n";
    return text;
}

// An empty result means failure: an empty target or file name, a line break in either, or a failed
// signature.
std::string SignedReleaseText(const ReleaseMetadata& metadata, std::string_view privatePem) {
    // A line break in a field would make a text of another meaning.
    bool oneLine = !metadata.target.empty() && metadata.target.find('\n') == std::string::npos;
    for (const ReleaseFile& file : metadata.files)
        oneLine = oneLine && !file.name.empty() && file.name.find('\n') == std::string::npos;
    if (!oneLine)
        return {};
    const std::string body = metadata.Body();
    const std::optional<Ed25519Signature> signature = SignEd25519(privatePem, body);
    if (!signature)
        return {};
    std::string text = body;
    text += kSignaturePrefix;
    text += HexText(*signature);
    text += '\n';
    return text;
}

ReleaseCheck VerifyReleaseMetadata(std::string_view text, std::string_view publicPem,
                                   ReleaseKind kind, std::string_view target,
                                   std::string_view subject, int64_t now, ReleaseMetadata& out) {
    if (publicPem.empty())
        return ReleaseCheck::kNoKey;
    if (text.empty() || text.size() > ReleaseMetadata::kMaxText || text.back() != '\n')
        return ReleaseCheck::kMalformed;
    // Searching from the second-to-last character skips the final break and finds the one before
    // the signature line. For "A\nsignature ed25519 XX\n" it finds 1, so the body is "A\n"; with
    // no earlier break the body is empty.
    const size_t lastLine = text.rfind('\n', text.size() - 2);
    const size_t signatureStart = lastLine == std::string_view::npos ? 0 : lastLine + 1;
    const std::string_view signatureLine =
        text.substr(signatureStart, text.size() - 1 - signatureStart);
    Ed25519Signature signature{};
    if (signatureLine.substr(0, kSignaturePrefix.size()) != kSignaturePrefix ||
        !ParseSignature(signatureLine.substr(kSignaturePrefix.size()), signature))
        return ReleaseCheck::kMalformed;
    const std::string_view body = text.substr(0, signatureStart);
    // The signature first: nothing of an unsigned text is looked at further.
    if (!VerifyEd25519(publicPem, body, signature))
        return ReleaseCheck::kBadSignature;
    std::optional<ReleaseMetadata> metadata = ParseBody(body);
    if (!metadata)
        return ReleaseCheck::kMalformed;
    if (metadata->kind != kind)
        return ReleaseCheck::kWrongKind;
    if (metadata->target != target)
        return ReleaseCheck::kOtherDocument;
    // The size is compared first, so a wrong length is caught before the hash is computed.
    if (metadata->subjectSize != static_cast<int64_t>(subject.size()) ||
        metadata->subjectSha256 != CSha256::Of(subject))
        return ReleaseCheck::kSubjectMismatch;
    // An expiry equal to now already counts as expired.
    if (metadata->expires <= now)
        return ReleaseCheck::kExpired;
    // out is left untouched on every refusal above.
    out = std::move(*metadata);
    return ReleaseCheck::kAccepted;
}

// A size mismatch returns before hashing the bytes.
bool MatchesReleaseFile(const ReleaseFile& entry, std::string_view bytes) {
    return entry.size == static_cast<int64_t>(bytes.size()) && entry.sha256 == CSha256::Of(bytes);
}

std::string ReleaseMetadataUrl(std::string_view url) {
    const size_t query = url.find_first_of("?#");
    if (query == std::string_view::npos)
        return std::string(url) + kReleaseMetadataSuffix;
    return std::string(url.substr(0, query)) + kReleaseMetadataSuffix +
           std::string(url.substr(query));
}
