/*
 * Runs one libtorrent session inside the engine's event loop. An eventfd that libtorrent's alert
 * notify writes to wakes the loop, and a timerfd drives a half-second policy tick. Transfers hand
 * in and give back their torrents through AddTorrent and ReleaseTorrent, and maps keyed by v1 info
 * hash track adds and removals still waiting for their alerts. Alerts are passed to the owning
 * PeerTransfer by handle. Each tick measures the owners' rates, decides how far the server tops
 * up, and asks for the stats that adapt the upload limit. Marker files record which paths peers
 * wrote.
 */
#include "engine/torrent/PeerBackend.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/session_stats.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "engine/torrent/PeerTransfer.h"

namespace engine::torrent {
namespace {

using Clock = std::chrono::steady_clock;

// The policy tick: rates are measured and the top-up decided this often.
constexpr long kTickMs = 500;

// One decimal in mebibytes: 1572864 bytes gives "1.5 MiB". Callers append "/s" for rates.
std::string MiB(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

lt::settings_pack SessionSettings(const PeerSettings& s) {
    lt::settings_pack pack;
    // Alerts outside this mask are never posted, so any alert that HandleAlert expects needs its
    // category here.
    pack.set_int(
        lt::settings_pack::alert_mask,
        static_cast<int>(static_cast<std::uint32_t>(
            lt::alert_category::status | lt::alert_category::error | lt::alert_category::peer |
            lt::alert_category::storage | lt::alert_category::stats)));
    pack.set_str(lt::settings_pack::listen_interfaces, "0.0.0.0:" + std::to_string(s.listenPort));
    pack.set_str(lt::settings_pack::user_agent, "vrDownload");
    // Peers come from the tracker and the local network only.
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, true);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    // Several engines on one machine share an address.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // Plain TCP between peers. libtorrent would try uTP first with every peer
    // a tracker names, and its user-space congestion control delivers a small
    // fraction of what TCP does on a local network, at a high cost in CPU.
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    // An adaptive limit starts with a probe: no limit.
    pack.set_int(lt::settings_pack::upload_rate_limit,
                 s.adaptiveUpload ? 0 : static_cast<int>(s.uploadLimit));
    // 0 leaves the download unlimited, and RequestRateLimit reads it the same way.
    pack.set_int(lt::settings_pack::download_rate_limit, static_cast<int>(s.downloadLimit));
    // Every interested peer is served at once. The swarm is the game's own
    // players, each sharing only while it downloads, so there is nobody to
    // hold back with tit-for-tat, and a newcomer with nothing to trade yet
    // would otherwise wait for an optimistic unchoke (every 30 s).
    pack.set_int(lt::settings_pack::unchoke_slots_limit, -1);
    return pack;
}

}  // namespace

// The policy tick, in the loop like every other timer.
class PeerBackend::TimerWatch final : public platform::IFdHandler {
  public:
    explicit TimerWatch(PeerBackend& backend) : backend_(backend) {}
    // Reading the expiration count clears the readiness. Ticks the loop missed are folded into one
    // Tick, not replayed.
    void OnFdReady(uint32_t) override {
        uint64_t expirations = 0;
        if (::read(backend_.timerFd_, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
            return;
        backend_.Tick();
    }

  private:
    PeerBackend& backend_;
};

// If the eventfd or timerfd cannot be made, session_ stays unset and IsValid reports false.
PeerBackend::PeerBackend(platform::EventLoop& loop, http::CurlBackend& http, PeerSettings settings,
                         LogFunction log)
    : loop_(loop), http_(http), settings_(std::move(settings)), log_(std::move(log)) {
    // An index into the session stats counters, or -1 when libtorrent knows no such metric;
    // AdaptUploadLimit then does nothing.
    sentBytesMetric_ = lt::find_metric_idx("net.sent_bytes");
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wakeFd_ < 0 || timerFd_ < 0)
        return;
    lt::session_params params(SessionSettings(settings_));
    // Plain reads and writes: a file that someone truncates under a torrent
    // gives a read error, never a fault in a mapping.
    params.disk_io_constructor = lt::posix_disk_io_constructor;
    session_ = std::make_unique<lt::session>(std::move(params));
    // Nothing downloads yet, so nothing is shared.
    session_->pause();
    // Called on libtorrent's thread: only wakes the loop.
    const int fd = wakeFd_;
    // The eventfd adds up its writes, so several notifies before the loop runs become one wake and
    // one drain.
    session_->set_alert_notify([fd] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    });
    platform::Watch(loop_, wakeFd_, EPOLLIN, this);
    timerWatch_ = std::make_unique<TimerWatch>(*this);
    platform::Watch(loop_, timerFd_, EPOLLIN, timerWatch_.get());
    itimerspec spec{};
    // The first expiry and the period are both set; tv_sec stays 0, so kTickMs must stay below
    // 1000 for timerfd_settime to accept it.
    spec.it_interval.tv_nsec = spec.it_value.tv_nsec = kTickMs * 1000000L;
    ::timerfd_settime(timerFd_, 0, &spec, nullptr);
}

// The notify callback is replaced and the session destroyed before the eventfd is closed, so no
// write can reach a closed descriptor.
PeerBackend::~PeerBackend() {
    // Transfers belong to jobs and are gone before the backend.
    if (session_) {
        session_->set_alert_notify([] {});
        session_.reset();  // waits for libtorrent's threads
    }
    if (timerFd_ >= 0) {
        if (timerWatch_)
            platform::Unwatch(loop_, timerFd_, timerWatch_.get());
        ::close(timerFd_);
    }
    if (wakeFd_ >= 0) {
        platform::Unwatch(loop_, wakeFd_, this);
        ::close(wakeFd_);
    }
}

// A transfer whose Start fails is destroyed here, and the caller gets null.
std::unique_ptr<jobs::ITransfer> PeerBackend::StartDownload(uint32_t id,
                                                            const jobs::TransferRequest& request,
                                                            jobs::ITransferListener& listener) {
    auto transfer = std::make_unique<PeerTransfer>(*this, id, request, listener);
    if (!transfer->Start())
        return nullptr;
    return transfer;
}

// Size probes need no torrent and go straight to the HTTP backend.
std::unique_ptr<jobs::ITransfer> PeerBackend::StartSizeProbe(
    uint32_t id, const std::vector<std::string>& mirrors, jobs::ITransferListener& listener) {
    return http_.StartSizeProbe(id, mirrors, listener);
}

// Counts live transfers; each must pair a true with a false. The first live one resumes the
// session and restarts the clock that DecideTopUp reads. The last one to end pauses the session
// and logs the byte split since it resumed.
void PeerBackend::TransferLive(bool live) {
    live_ += live ? 1 : -1;
    if (live_ > 0 && paused_) {
        paused_ = false;
        liveSince_ = Clock::now();
        session_->resume();
    } else if (live_ == 0 && !paused_) {
        paused_ = true;
        session_->pause();
        // Without this, the first upload rate after resuming would span the paused time and read
        // far too low.
        sentBytes_.Reset();
        if (sessionFromPeers_ + sessionFromServer_ > 0) {
            const int64_t all = sessionFromPeers_ + sessionFromServer_;
            // With 30 MiB from peers and 10 MiB from the server, all is 40 MiB and the share is
            // 30*100/40 = 75 %; integer division truncates.
            log_("peer-assisted downloads: " + MiB(sessionFromPeers_) + " from peers (" +
                 std::to_string(sessionFromPeers_ * 100 / all) + " %), " + MiB(sessionFromServer_) +
                 " from web seeds; sharing paused");
        } else {
            log_("nothing downloads: sharing paused");
        }
        sessionFromPeers_ = sessionFromServer_ = 0;
    }
}

// Totals for the log line written at pause, which is also where they are cleared.
void PeerBackend::CountBytes(int64_t fromPeers, int64_t fromServer) {
    sessionFromPeers_ += fromPeers;
    sessionFromServer_ += fromServer;
}

// The refusal is made synchronously, inside this call, so the owner must accept OnTorrentRefused
// while AddTorrent is still running.
void PeerBackend::AddTorrent(PeerTransfer& owner, lt::add_torrent_params params) {
    // params.ti must be set, since it is dereferenced.
    const lt::sha1_hash hash = params.ti->info_hashes().v1;
    const auto existing = torrents_.find(hash);
    if (adding_.count(hash) || afterRemoval_.count(hash) || removing_.count(hash) ||
        (existing != torrents_.end() && existing->second.owner)) {
        // The same content is being fetched for another file right now.
        return owner.OnTorrentRefused("the same content is already downloading");
    }
    if (existing != torrents_.end()) {
        // Left seeding by an earlier download: out first, then in anew for
        // this file, which is checked again from what is on disk.
        afterRemoval_.emplace(hash, std::make_pair(&owner, std::move(params)));
        session_->remove_torrent(existing->second.handle);
        return;
    }
    adding_.emplace(hash, &owner);
    session_->async_add_torrent(std::move(params));
}

// First drops every pending record of this owner, so no later alert calls it back. An owner whose
// add is still pending then has no entry, and the add alert removes the torrent. A complete entry
// keeps its handle with no owner and goes on seeding. An incomplete one is removed, and the
// removal alert reaches the owner only with tellOwner.
void PeerBackend::ReleaseTorrent(PeerTransfer& owner, const lt::torrent_handle& handle,
                                 bool complete, bool tellOwner) {
    for (auto* pending : {&adding_, &removing_})
        std::erase_if(*pending, [&](const auto& e) { return e.second == &owner; });
    std::erase_if(afterRemoval_, [&](const auto& e) { return e.second.first == &owner; });
    for (auto& [hash, entry] : torrents_) {
        if (entry.owner != &owner || !(entry.handle == handle))
            continue;
        entry.owner = nullptr;
        if (complete)
            return;
        if (tellOwner)
            removing_.emplace(hash, &owner);
        session_->remove_torrent(handle);
        return;
    }
}

void PeerBackend::OnFdReady(uint32_t) {
    uint64_t count = 0;
    // Reading resets the eventfd counter, so the loop sleeps until libtorrent notifies again.
    if (::read(wakeFd_, &count, sizeof count) < 0 && errno != EAGAIN)
        return;
    DrainAlerts();
}

void PeerBackend::DrainAlerts() {
    // Alerts stay valid until the next pop; owners may end inside a handler.
    session_->pop_alerts(&alerts_);
    for (lt::alert* alert : alerts_)
        HandleAlert(alert);
}

// A linear search by handle. A torrent left seeding, or one not in torrents_, gives null, and its
// alerts reach no transfer.
PeerTransfer* PeerBackend::OwnerOf(const lt::torrent_handle& handle) {
    for (auto& [hash, entry] : torrents_)
        if (entry.handle == handle)
            return entry.owner;
    return nullptr;
}

void PeerBackend::HandleAlert(lt::alert* alert) {
    if (auto* a = lt::alert_cast<lt::add_torrent_alert>(alert)) {
        const lt::sha1_hash hash = a->params.ti ? a->params.ti->info_hashes().v1 : lt::sha1_hash();
        const auto pending = adding_.find(hash);
        PeerTransfer* owner = pending != adding_.end() ? pending->second : nullptr;
        if (pending != adding_.end())
            adding_.erase(pending);
        // A failed add tells its waiting owner and records nothing in torrents_.
        if (a->error) {
            if (owner)
                owner->OnTorrentRefused(a->error.message());
            return;
        }
        // The entry is kept even without an owner, so the removal alert that follows can find it
        // and erase it.
        torrents_[hash] = Entry{a->handle, owner};
        if (owner)
            owner->OnTorrentAdded(a->handle);
        else
            session_->remove_torrent(a->handle);  // its transfer ended meanwhile
        return;
    }
    if (auto* a = lt::alert_cast<lt::torrent_removed_alert>(alert)) {
        const lt::sha1_hash hash = a->info_hashes.v1;
        // Erased by hash before the re-add below, so the new add finds torrents_ clear.
        torrents_.erase(hash);
        if (auto waiting = removing_.find(hash); waiting != removing_.end()) {
            PeerTransfer* owner = waiting->second;
            removing_.erase(waiting);
            // removing_ is updated before the call, because the owner may call back into the
            // backend from inside it.
            owner->OnTorrentRemoved();
        }
        if (auto next = afterRemoval_.find(hash); next != afterRemoval_.end()) {
            auto [owner, params] = std::move(next->second);
            afterRemoval_.erase(next);
            adding_.emplace(hash, owner);
            session_->async_add_torrent(std::move(params));
        }
        return;
    }
    // The answer to post_torrent_updates from Tick; only torrents that have an owner pass their
    // status on.
    if (auto* a = lt::alert_cast<lt::state_update_alert>(alert)) {
        for (const lt::torrent_status& status : a->status)
            if (PeerTransfer* owner = OwnerOf(status.handle))
                owner->OnStatus(status);
        return;
    }
    if (auto* a = lt::alert_cast<lt::torrent_finished_alert>(alert)) {
        if (PeerTransfer* owner = OwnerOf(a->handle))
            owner->OnTorrentFinished();
        return;
    }
    if (auto* a = lt::alert_cast<lt::file_error_alert>(alert)) {
        // The flag tells file errors apart from other torrent errors.
        if (PeerTransfer* owner = OwnerOf(a->handle))
            owner->OnTorrentFailed(a->message(), true);
        return;
    }
    if (auto* a = lt::alert_cast<lt::torrent_error_alert>(alert)) {
        if (PeerTransfer* owner = OwnerOf(a->handle))
            owner->OnTorrentFailed(a->message(), false);
        return;
    }
    if (auto* a = lt::alert_cast<lt::state_changed_alert>(alert)) {
        // A torrent ready to download asks the server at once, not at the
        // next tick.
        if (a->state == lt::torrent_status::downloading)
            if (PeerTransfer* owner = OwnerOf(a->handle))
                owner->Tick(topUpRequests_, RequestRateLimit());
        return;
    }
    if (auto* a = lt::alert_cast<lt::session_stats_alert>(alert)) {
        AdaptUploadLimit(*a);
        return;
    }
    if (auto* a = lt::alert_cast<lt::hash_failed_alert>(alert)) {
        if (PeerTransfer* owner = OwnerOf(a->handle))
            owner->OnPieceFailed(a->piece_index);
        // Logged even when no transfer owns the torrent.
        log_("piece " + std::to_string(static_cast<int>(a->piece_index)) + " of " +
             a->torrent_name() + " failed its hash check");
        return;
    }
    if (auto* a = lt::alert_cast<lt::peer_ban_alert>(alert)) {
        log_("peer " + a->endpoint.address().to_string() + ":" +
             std::to_string(a->endpoint.port()) +
             " banned: it sent pieces that failed their hash check");
        return;
    }
    if (auto* a = lt::alert_cast<lt::listen_succeeded_alert>(alert)) {
        if (a->socket_type == lt::socket_type_t::tcp)
            log_("peers: listening on port " + std::to_string(a->port));
        return;
    }
    if (auto* a = lt::alert_cast<lt::listen_failed_alert>(alert)) {
        log_("peers: " + a->message());
        return;
    }
}

// Does nothing while no transfer is live, since the session is paused. The status and stats
// requests answer later as alerts through DrainAlerts. The rates summed here are measured now, and
// DecideTopUp turns them into the number of server requests per file that may ask for pieces peers
// hold.
void PeerBackend::Tick() {
    if (live_ == 0)
        return;
    session_->post_torrent_updates();
    if (settings_.adaptiveUpload)
        session_->post_session_stats();
    int64_t fromPeers = 0;
    int64_t fromServer = 0;
    int peers = 0;
    for (auto& [hash, entry] : torrents_) {
        if (!entry.owner)
            continue;
        entry.owner->Measure();
        fromPeers += entry.owner->PeerRate();
        fromServer += entry.owner->ServerRate();
        // The largest peer count of any owned torrent, not a sum.
        peers = std::max(peers, entry.owner->Peers());
    }
    downRate_ = fromPeers + fromServer;
    const TopUpDecision topUp = DecideTopUp({.peerRate = fromPeers,
                                             .serverRate = fromServer,
                                             .serverPeak = serverPeak_,
                                             .peers = peers,
                                             .sinceFirstDownload = Clock::now() - liveSince_});
    serverPeak_ = topUp.serverPeak;
    // Logs only when top-up starts or stops, or when a running top-up switches between measuring
    // the server and topping up. A steady state writes nothing.
    if ((topUp.requests > 0) != (topUpRequests_ > 0) ||
        (topUp.requests > 0 && topUp.serverUnmeasured != serverUnmeasured_))
        log_(topUp.serverUnmeasured
                 ? "peers came before the server sent anything: one server request shows its rate"
             : topUp.requests > 0
                 ? "peers give " + MiB(fromPeers) + "/s, less than this engine's share of the " +
                       "server (" + MiB(topUp.share) + "/s with " + std::to_string(peers) +
                       " peers): the server tops up"
                 : "peers give " + MiB(fromPeers) + "/s: the server sends only what they lack");
    serverUnmeasured_ = topUp.serverUnmeasured;
    topUpRequests_ = topUp.requests;
    for (auto& [hash, entry] : torrents_)
        if (entry.owner)
            entry.owner->Tick(topUpRequests_, RequestRateLimit());
}

// Splits the download limit over every server request that may be in flight. A 4 MiB/s limit with
// two live downloads gives each request 4 MiB/s divided by twice kServerRequestsPerFile. The
// result never falls below 1024 bytes per second, and is 0 (no limit) when the download limit is
// 0. max(1, live_) keeps the divisor above zero when nothing is live.
int64_t PeerBackend::RequestRateLimit() const {
    if (settings_.downloadLimit == 0)
        return 0;
    // The server's requests keep to the download limit together, as far as
    // the live downloads may all have theirs in flight.
    const int64_t requests = std::max(1, live_) * static_cast<int64_t>(kServerRequestsPerFile);
    return std::max<int64_t>(1024, settings_.downloadLimit / requests);
}

void PeerBackend::AdaptUploadLimit(const lt::session_stats_alert& stats) {
    // While paused nothing is uploaded, so no sample is taken.
    if (sentBytesMetric_ < 0 || paused_)
        return;
    const auto counters = stats.counters();
    const int64_t sent = counters[static_cast<std::size_t>(sentBytesMetric_)];
    // Over the last two samples, which evens out the limiter's bursts, by the
    // time libtorrent took each (on the loop's clock): a late tick spans more.
    const auto age = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        lt::clock_type::now() - stats.timestamp());
    const int64_t rate = sentBytes_.Sample(sent, std::chrono::steady_clock::now() - age);
    // Until the samples span kShortestSpan, no rate exists and the limit stays as it is.
    if (rate < 0)
        return;
    const int64_t uplink = uploadLimit_.MeasuredUplink();
    const int64_t limit =
        uploadLimit_.OnSample(rate, downRate_, std::chrono::steady_clock::now());
    // Settings are applied only when the limit changes.
    if (limit == appliedUploadLimit_)
        return;
    appliedUploadLimit_ = limit;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::upload_rate_limit, static_cast<int>(limit));
    session_->apply_settings(std::move(pack));
    // Logged only when a limit applies and this sample changed the measured uplink.
    if (limit != 0 && uploadLimit_.MeasuredUplink() != uplink)
        log_("upload limit " + MiB(limit) + "/s (uplink measured at " +
             MiB(uploadLimit_.MeasuredUplink()) + "/s)");
}

// Names the marker by the path's hash in 16 hex digits. Two paths may share a hash, so the marker
// also stores the path, and IsPeerWritten compares it.
std::string PeerBackend::MarkerPath(const std::string& path) const {
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", std::hash<std::string>{}(path));
    return settings_.stateFolder + "peer-written/" + name;
}

void PeerBackend::MarkPeerWritten(const std::string& path, bool written) const {
    // With no state folder nothing is recorded, and every path reads as not written by peers.
    if (settings_.stateFolder.empty())
        return;
    const std::string marker = MarkerPath(path);
    if (!written) {
        ::unlink(marker.c_str());
        return;
    }
    ::mkdir((settings_.stateFolder + "peer-written").c_str(), 0755);
    std::ofstream(marker, std::ios::trunc) << path << '\n';
}

// A missing or unreadable marker, or one that names another path, reads as false.
bool PeerBackend::IsPeerWritten(const std::string& path) const {
    if (settings_.stateFolder.empty())
        return false;
    std::ifstream in(MarkerPath(path));
    std::string named;
    return std::getline(in, named) && named == path;
}

}  // namespace engine::torrent
