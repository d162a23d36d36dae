/*
 * Moves one file of a job to disk, through a torrent when it can and over HTTP otherwise. Start
 * fetches the file's metadata from each mirror in turn, and usable metadata goes to the backend as
 * a torrent; the backend's alerts then drive OnTorrentAdded, OnStatus, OnTorrentFinished and the
 * rest. state_ goes from Metadata through Adding to Torrent, and then either to Over or through
 * Removing to Http. While the torrent runs, a ServerPieces sends pieces from the mirrors, fed by
 * Tick and sampled by Measure. Finish returns at once once state_ is Over, so the listener hears
 * the end only once.
 */
#include "engine/torrent/PeerTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/torrent/PeerBackend.h"

namespace engine::torrent {
namespace {

using Clock = std::chrono::steady_clock;

// Torrent metadata of one game file is a few KiB; anything far larger is not one.
constexpr std::size_t kMaxMetadataBytes = 8u << 20;
// A torrent that gains nothing for this long goes on over HTTP.
constexpr auto kStallLimit = std::chrono::seconds(30);

// Puts ".torrent" before any query or fragment, so "f.bin?k=v" becomes "f.bin.torrent?k=v" and
// "f.bin" becomes "f.bin.torrent".
std::string MetadataUrl(const std::string& url) {
    const std::size_t query = url.find_first_of("?#");
    if (query == std::string::npos)
        return url + ".torrent";
    return url.substr(0, query) + ".torrent" + url.substr(query);
}

// A missing file, or a path that is not a regular file, counts as 0 bytes.
int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// One decimal, so 3670016 bytes reads "3.5 MiB".
std::string MiB(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

PeerTransfer::PeerTransfer(PeerBackend& backend, uint32_t id, jobs::TransferRequest request,
                           jobs::ITransferListener& listener)
    : backend_(backend), id_(id), request_(std::move(request)), listener_(listener) {
    // The destructor makes the matching TransferLive(false) call.
    backend_.TransferLive(true);
}

// In Adding, Torrent or Removing the session may still hold a torrent for this transfer, so it is
// released here. In any other state there is none to release.
PeerTransfer::~PeerTransfer() {
    fetch_.reset();
    http_.reset();
    if (state_ == State::Torrent || state_ == State::Adding || state_ == State::Removing)
        backend_.ReleaseTorrent(*this, handle_, false, false);
    backend_.TransferLive(false);
}

std::string PeerTransfer::Name() const {
    const std::size_t slash = request_.path.rfind('/');
    return slash == std::string::npos ? request_.path : request_.path.substr(slash + 1);
}

// Returns false when there are no mirrors. On the HTTP path it also returns false when StartHttp
// could not start a download, because Finish has then set state_ to Over.
bool PeerTransfer::Start() {
    if (request_.mirrors.empty())
        return false;
    // Taken before any source writes, for BytesOnDisk to report until one runs.
    initialOnDisk_ = SizeOf(request_.path);
    // A throttled job keeps to HTTP's exact rate limit.
    if (request_.maxBytesPerSecond > 0) {
        StartHttp();
        return state_ == State::Http;
    }
    return FetchMetadata();
}

// Asks the current mirror_, and takes at most kMaxMetadataBytes.
bool PeerTransfer::FetchMetadata() {
    fetch_ = std::make_unique<http::CurlFetch>(
        backend_.Http(), MetadataUrl(request_.mirrors[mirror_]), kMaxMetadataBytes,
        static_cast<http::IFetchListener&>(*this));
    return fetch_->Start();
}

int64_t PeerTransfer::BytesOnDisk() const {
    switch (state_) {
        case State::Http:
            return http_ ? http_->BytesOnDisk() : 0;
        case State::Torrent:
        case State::Over:
            return done_;
        default:
            // Before a source runs, a file larger than the expected size counts as 0. For example,
            // 150 bytes on disk against an expected 100 reports 0. A negative expectedSize means
            // the size is unknown, and then any file size is reported.
            return initialOnDisk_ <= request_.expectedSize || request_.expectedSize < 0
                       ? initialOnDisk_
                       : 0;
    }
}

// Only a Failed fetch moves on to the next mirror; every other outcome that is not Ok goes
// straight to HTTP. With three mirrors, failures at 0 and 1 try 1 and 2; a failure at 2 fails the
// 2 + 1 < 3 test and goes to HTTP.
void PeerTransfer::OnFetched(http::FetchOutcome outcome, std::string body,
                             const std::string& problem) {
    fetch_.reset();
    if (outcome == http::FetchOutcome::Failed && mirror_ + 1 < request_.mirrors.size()) {
        ++mirror_;
        if (!FetchMetadata())
            StartHttp();
        return;
    }
    if (outcome != http::FetchOutcome::Ok) {
        if (outcome == http::FetchOutcome::Failed)
            backend_.Log(Name() + ": no torrent metadata could be had (" + problem +
                         "), over HTTP");
        return StartHttp();
    }
    std::string why;
    if (!UseMetadata(body, why)) {
        backend_.Log(Name() + ": unusable torrent metadata (" + why + "), over HTTP");
        StartHttp();
    }
}

// Rejects metadata, with the reason in why, when it does not parse, has no v1 hash, is not exactly
// one non-empty file, or has a size other than a known expectedSize. An expected size of 1000
// against a metadata size of 999 is rejected.
bool PeerTransfer::UseMetadata(const std::string& body, std::string& why) {
    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(lt::span<char const>(body.data(), body.size()),
                                                   ec, lt::from_span);
    if (ec) {
        why = ec.message();
        return false;
    }
    if (!info->info_hashes().has_v1()) {
        why = "no v1 info hash";
        return false;
    }
    if (info->num_files() != 1 || info->total_size() <= 0) {
        why = "not one non-empty file";
        return false;
    }
    if (request_.expectedSize >= 0 && info->total_size() != request_.expectedSize) {
        why = "its size " + std::to_string(info->total_size()) + " is not the file's " +
              std::to_string(request_.expectedSize);
        return false;
    }
    // The job's mirrors serve the pieces (ServerPieces), not libtorrent's web
    // seeds: those fetch over one connection and cannot be told which pieces.
    info->set_web_seeds({});
    info_ = info;
    lt::add_torrent_params params;
    params.ti = std::move(info);
    const std::size_t slash = request_.path.rfind('/');
    // With no slash, npos + 1 wraps to 0: save_path is empty and the file name is the whole path.
    params.save_path = request_.path.substr(0, slash + 1);
    // The job's own file name, whatever the metadata calls the file.
    params.renamed_files[lt::file_index_t{0}] = request_.path.substr(slash + 1);
    // Clearing auto_managed and paused makes the torrent start at once, so the session's queueing
    // does not hold it back.
    params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    // Set before AddTorrent so that a destructor running meanwhile still releases the torrent.
    state_ = State::Adding;
    backend_.AddTorrent(*this, std::move(params));
    return true;
}

void PeerTransfer::OnTorrentAdded(const lt::torrent_handle& handle) {
    handle_ = handle;
    state_ = State::Torrent;
    // Starts the stall clock that OnStatus checks.
    lastProgress_ = Clock::now();
    // Each engine draws the pieces it asks the server for at random, from a
    // seed of its own, so that engines fetching at the same time fetch
    // different pieces.
    std::random_device random;
    server_ = std::make_unique<ServerPieces>(
        backend_.Http(), request_.mirrors, info_, handle_, random(),
        [this](ServerPieces::View& view) { return ReadView(view); },
        [this](std::string_view line) { backend_.Log(Name() + ": " + std::string(line)); });
    // The server's rate counts from now: its first requests may be over
    // before the first tick.
    serverBytes_.Reset();
    serverBytes_.Sample(0, lastProgress_);
    // From now on the file may hold pieces out of order; StartHttp truncates it if HTTP takes
    // over.
    backend_.MarkPeerWritten(request_.path, true);
}

void PeerTransfer::OnTorrentRefused(const std::string& why) {
    backend_.Log(Name() + ": torrent not added (" + why + "), over HTTP");
    StartHttp();
}

// Progress is done_ + payload_, so bytes arriving from peers keep the torrent alive even before
// they complete a piece. Any change, or a state other than downloading, restarts the clock. A
// downloading torrent whose sum stays the same for kStallLimit falls back to HTTP.
void PeerTransfer::OnStatus(const lt::torrent_status& status) {
    if (state_ != State::Torrent)
        return;
    done_ = status.total_wanted_done;
    payload_ = status.total_payload_download;
    downloading_ = status.state == lt::torrent_status::downloading;
    if (status.is_finished)
        return OnTorrentFinished();
    const auto now = Clock::now();
    const int64_t progress = done_ + payload_;
    if (progress != lastProgressBytes_ || !downloading_) {
        lastProgressBytes_ = progress;
        lastProgress_ = now;
    } else if (now - lastProgress_ >= kStallLimit) {
        FallBack("no progress for " + std::to_string(kStallLimit.count()) + " s");
    }
}

void PeerTransfer::OnPieceFailed(lt::piece_index_t piece) {
    if (server_)
        server_->OnPieceFailed(piece);
}

// Outside a running torrent every figure is zeroed and the sampler is reset, so a later torrent
// does not start from stale counts.
void PeerTransfer::Measure() {
    if (state_ != State::Torrent || !server_) {
        peerRate_ = serverRate_ = 0;
        peers_ = 0;
        serverBytes_.Reset();
        return;
    }
    const lt::torrent_status status = handle_.status(lt::status_flags_t{});
    peerRate_ = status.download_payload_rate;
    peers_ = status.num_peers;
    // The sampled rate is never reported below 0.
    serverRate_ = std::max<int64_t>(0, serverBytes_.Sample(server_->BytesHandedOver(), Clock::now()));
}

// Only stores the values; ReadView passes them to ServerPieces when Refresh reads the view.
void PeerTransfer::Tick(std::size_t topUpRequests, int64_t requestRateLimit) {
    topUpRequests_ = topUpRequests;
    requestRateLimit_ = requestRateLimit;
    if (state_ == State::Torrent && server_)
        server_->Refresh();
}

// Returns false unless libtorrent is downloading, so ServerPieces makes no requests while the
// torrent is checking or complete.
bool PeerTransfer::ReadView(ServerPieces::View& view) {
    const lt::torrent_status status = handle_.status(lt::torrent_handle::query_pieces);
    if (status.state != lt::torrent_status::downloading)
        return false;  // still checking what is on disk, or already complete
    view.have = status.pieces;
    handle_.piece_availability(view.availability);
    view.peersSending.assign(static_cast<std::size_t>(info_->num_pieces()), false);
    // A piece counts as being sent by peers once any of its blocks is requested, being written or
    // finished.
    for (const lt::partial_piece_info& p : handle_.get_download_queue())
        if (p.requested + p.writing + p.finished > 0)
            view.peersSending[static_cast<std::size_t>(static_cast<int>(p.piece_index))] = true;
    view.topUpRequests = topUpRequests_;
    view.requestRateLimit = requestRateLimit_;
    return true;
}

void PeerTransfer::OnTorrentFinished() {
    if (state_ != State::Torrent)
        return;
    // The last OnStatus may be older than completion, so the larger of the two totals is kept.
    payload_ = std::max(payload_, handle_.status(lt::status_flags_t{}).total_payload_download);
    // Read before server_ is reset, because the counts go with it.
    const int64_t fromServer = server_ ? server_->BytesHandedOver() : 0;
    const int64_t noPeerHad = server_ ? server_->BytesNoPeerHad() : 0;
    server_.reset();  // ends requests still under way
    backend_.CountBytes(payload_, fromServer);
    backend_.Log(Name() + ": complete, " + MiB(payload_) + " from peers, " + MiB(fromServer) +
                 " from web seeds (" + MiB(noPeerHad) + " that no peer had)");
    backend_.MarkPeerWritten(request_.path, false);
    // A finished torrent reports the full expected size when that size is known.
    done_ = request_.expectedSize >= 0 ? request_.expectedSize : done_;
    Finish(jobs::TransferOutcome::Done);
}

// A write error ends the job; any other failure tries HTTP instead.
void PeerTransfer::OnTorrentFailed(const std::string& why, bool writeError) {
    if (state_ != State::Torrent)
        return;
    if (writeError) {
        backend_.Log(Name() + ": " + why);
        return Finish(jobs::TransferOutcome::WriteFailed);
    }
    FallBack(why);
}

// HTTP does not start here: OnTorrentRemoved starts it once the session has dropped the torrent,
// so only one source writes the file.
void PeerTransfer::FallBack(const std::string& why) {
    backend_.Log(Name() + ": torrent given up (" + why + "), over HTTP");
    server_.reset();
    state_ = State::Removing;
    backend_.ReleaseTorrent(*this, handle_, false, true);
}

void PeerTransfer::OnTorrentRemoved() {
    if (state_ == State::Removing)
        StartHttp();
}

void PeerTransfer::StartHttp() {
    // A file that a torrent wrote holds verified pieces in any order, so what
    // it holds is no prefix that a range request could continue: over HTTP it
    // starts again from nothing.
    if (backend_.IsPeerWritten(request_.path)) {
        // O_NOFOLLOW means a symlink is not followed. If the open fails the file is left as it is.
        const int fd = ::open(request_.path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        backend_.MarkPeerWritten(request_.path, false);
    }
    state_ = State::Http;
    http_ = backend_.Http().StartDownload(id_, request_, *this);
    if (!http_)
        Finish(jobs::TransferOutcome::WriteFailed);
}

void PeerTransfer::OnTransferFinished(uint32_t, jobs::TransferOutcome outcome) {
    Finish(outcome);
}

// The torrent's release is told whether the job ended Done. Bytes written over HTTP are copied
// into done_, which BytesOnDisk reports once state_ is Over.
void PeerTransfer::Finish(jobs::TransferOutcome outcome) {
    if (state_ == State::Over)
        return;
    server_.reset();
    if (state_ == State::Torrent)
        backend_.ReleaseTorrent(*this, handle_, outcome == jobs::TransferOutcome::Done, false);
    if (state_ == State::Http && http_)
        done_ = http_->BytesOnDisk();
    state_ = State::Over;
    // The listener may destroy this transfer: nothing is touched afterwards.
    listener_.OnTransferFinished(id_, outcome);
}

}  // namespace engine::torrent
