#include "engine/torrent/ServerPieces.h"

#include <libtorrent/torrent_info.hpp>

#include <algorithm>

namespace engine::torrent {
namespace {

// The longest run of pieces one request asks for, whatever the server's pace:
// long enough that a request's round trip is small beside it.
constexpr int64_t kRunBytes = 2 << 20;
// A request asks for about this long of the server's pace: about one refresh
// of the engine's view. A request that runs longer is the more likely to be
// overtaken by peers and ended early, and the bytes of an ended request that
// are already on their way (socket buffers, queues on the path) are lost.
constexpr auto kRunTime = std::chrono::milliseconds(500);
// Before a request of the torrent has shown the server's pace.
constexpr int64_t kFirstRunBytes = 512 << 10;
// Server copies of a piece that may fail their check before only peers are
// asked for it.
constexpr uint8_t kServerAttempts = 2;
// After a request failed on every mirror in a row, the server rests this long.
constexpr auto kRest = std::chrono::seconds(3);

}  // namespace

// One request: a range of whole pieces, each handed over as it completes.
class ServerPieces::Run final : private http::IRangeListener {
  public:
    Run(ServerPieces& owner, int first, int last, bool serverOnly)
        : owner_(owner), first_(first), last_(last), next_(first), serverOnly_(serverOnly) {}

    bool Start(const std::string& url) {
        started_ = std::chrono::steady_clock::now();
        const lt::file_storage& files = owner_.info_->files();
        const int64_t begin = static_cast<int64_t>(first_) * files.piece_length();
        const int64_t end = static_cast<int64_t>(last_) * files.piece_length() +
                            files.piece_size(lt::piece_index_t{last_}) - 1;
        buffer_.reserve(static_cast<std::size_t>(files.piece_size(lt::piece_index_t{first_})));
        fetch_ = std::make_unique<http::CurlRangeFetch>(owner_.http_, url, begin, end,
                                                        owner_.view_.requestRateLimit,
                                                        static_cast<http::IRangeListener&>(*this));
        return fetch_->Start();
    }

    int First() const { return first_; }
    int Last() const { return last_; }
    int Next() const { return next_; }
    // Asked for pieces that no connected peer had.
    bool ServerOnly() const { return serverOnly_; }
    int64_t Received() const { return fetch_ ? fetch_->Received() : 0; }
    double Seconds(std::chrono::steady_clock::time_point now) const {
        return std::chrono::duration<double>(now - started_).count();
    }

  private:
    bool OnRangeData(const char* data, std::size_t length) override {
        const lt::file_storage& files = owner_.info_->files();
        while (length > 0) {
            const auto pieceSize =
                static_cast<std::size_t>(files.piece_size(lt::piece_index_t{next_}));
            const std::size_t take = std::min(length, pieceSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            length -= take;
            if (buffer_.size() == pieceSize) {
                owner_.OnPiece(next_++, serverOnly_, std::move(buffer_));
                buffer_ = {};
                if (next_ <= last_)
                    buffer_.reserve(
                        static_cast<std::size_t>(files.piece_size(lt::piece_index_t{next_})));
            }
        }
        return true;
    }

    void OnRangeDone(bool ok, const std::string& problem) override {
        owner_.OnRunDone(this, ok, problem);  // destroys this run
    }

    ServerPieces& owner_;
    const int first_;
    const int last_;
    int next_;
    const bool serverOnly_;
    std::chrono::steady_clock::time_point started_;
    std::vector<char> buffer_;
    std::unique_ptr<http::CurlRangeFetch> fetch_;
};

ServerPieces::ServerPieces(http::CurlBackend& http, std::vector<std::string> mirrors,
                           std::shared_ptr<const lt::torrent_info> info, lt::torrent_handle handle,
                           uint32_t seed, ViewFunction readView, LogFunction log)
    : http_(http),
      mirrors_(std::move(mirrors)),
      info_(std::move(info)),
      handle_(std::move(handle)),
      readView_(std::move(readView)),
      log_(std::move(log)),
      pieces_(info_->num_pieces()),
      inFlight_(static_cast<std::size_t>(pieces_)),
      handed_(static_cast<std::size_t>(pieces_)),
      failed_(static_cast<std::size_t>(pieces_)),
      random_(seed) {}

ServerPieces::~ServerPieces() = default;

void ServerPieces::Refresh() {
    View view;
    if (readView_(view))
        Update(std::move(view));
}

void ServerPieces::Update(View view) {
    view_ = std::move(view);
    for (int i = 0; i < pieces_; ++i)
        if (handed_[i] && view_.have.size() > i && view_.have[lt::piece_index_t{i}])
            handed_[i] = false;
    // A request ends early when peers have meanwhile delivered its pieces, or
    // when it asked for pieces no peer had and peers that have them turned
    // up (unless peers are too slow): the server's bytes are the scarce ones.
    std::erase_if(runs_, [this](const std::unique_ptr<Run>& run) {
        const bool peersWillDo = run->ServerOnly() && view_.topUpRequests == 0;
        for (int i = run->Next(); i <= run->Last(); ++i) {
            const bool had = view_.have.size() > i && view_.have[lt::piece_index_t{i}];
            const bool peersHave = i < static_cast<int>(view_.availability.size()) &&
                                   view_.availability[static_cast<std::size_t>(i)] > 0;
            if (!had && !(peersWillDo && peersHave))
                return false;
        }
        Release(*run);
        return true;
    });
    Refill();
}

void ServerPieces::OnPieceFailed(lt::piece_index_t piece) {
    const int i = static_cast<int>(piece);
    if (i < 0 || i >= pieces_ || !handed_[i])
        return;  // a peer's copy: libtorrent deals with the peer
    handed_[i] = false;
    if (failed_[i] < 255)
        ++failed_[i];
}

bool ServerPieces::Eligible(int piece, Ask ask) const {
    if (inFlight_[piece] || handed_[piece] || failed_[piece] >= kServerAttempts)
        return false;
    if (view_.have.size() > piece && view_.have[lt::piece_index_t{piece}])
        return false;
    const int available =
        piece < static_cast<int>(view_.availability.size()) ? view_.availability[piece] : 0;
    if (ask == Ask::NoPeerHas)
        return available == 0;
    const bool sending =
        piece < static_cast<int>(view_.peersSending.size()) && view_.peersSending[piece];
    return ask == Ask::Any || !sending;
}

void ServerPieces::Refill() {
    if (std::chrono::steady_clock::now() < pausedUntil_ || mirrors_.empty())
        return;
    while (runs_.size() < kRequests) {
        if (StartRun(Ask::NoPeerHas))
            continue;
        const auto toppingUp = std::count_if(runs_.begin(), runs_.end(),
                                             [](const auto& run) { return !run->ServerOnly(); });
        // Pieces peers are sending are asked for only when all requests may
        // top up (peers give less than a third of the engine's share): at the
        // end of a file such peers would otherwise hold it back.
        const bool peersGiveNothing = view_.topUpRequests >= kRequests;
        if (static_cast<std::size_t>(toppingUp) >= view_.topUpRequests ||
            !(StartRun(Ask::NoPeerSends) || (peersGiveNothing && StartRun(Ask::Any))))
            return;
    }
}

bool ServerPieces::StartRun(Ask ask) {
    // A run starts at a piece drawn at random among the rarest it may ask
    // for (every piece no peer has is as rare as can be). Engines fetching at
    // the same time then rarely ask for the same pieces: a sweep from where
    // the last run ended would run into the pieces another engine is fetching
    // right now, which nothing on the wire shows, once it passed those that
    // engine already had.
    int first = -1;
    int rarest = 0;
    uint32_t ties = 0;
    for (int piece = 0; piece < pieces_; ++piece) {
        if (!Eligible(piece, ask))
            continue;
        const int available =
            piece < static_cast<int>(view_.availability.size()) ? view_.availability[piece] : 0;
        if (first >= 0 && available > rarest)
            continue;
        if (first < 0 || available < rarest) {
            rarest = available;
            ties = 0;
        }
        // Each of the ties so far is kept with the same chance.
        if (std::uniform_int_distribution<uint32_t>(0, ties++)(random_) == 0)
            first = piece;
    }
    if (first < 0)
        return false;
    const int64_t pieceLength = info_->piece_length();
    const int64_t runBytes = RunBytes();
    int last = first;
    while (last + 1 < pieces_ && (last + 2 - first) * pieceLength <= runBytes &&
           Eligible(last + 1, ask))
        ++last;
    for (int i = first; i <= last; ++i)
        inFlight_[i] = true;
    auto run = std::make_unique<Run>(*this, first, last, ask == Ask::NoPeerHas);
    Run* started = run.get();
    runs_.push_back(std::move(run));
    if (!started->Start(mirrors_[mirror_ % mirrors_.size()])) {
        OnRunDone(started, false, "the request could not be made");
        return false;
    }
    return true;
}

void ServerPieces::OnPiece(int piece, bool serverOnly, std::vector<char> data) {
    inFlight_[piece] = false;
    handed_[piece] = true;
    handedBytes_ += static_cast<int64_t>(data.size());
    if (serverOnly)
        noPeerBytes_ += static_cast<int64_t>(data.size());
    handle_.add_piece(lt::piece_index_t{piece}, std::move(data));
}

int64_t ServerPieces::RunBytes() const {
    if (paceSeconds_ <= 0)
        return kFirstRunBytes;
    const double pace = paceBytes_ / paceSeconds_;
    const auto bytes = static_cast<int64_t>(pace * std::chrono::duration<double>(kRunTime).count());
    // At least one piece, whatever its size.
    const int64_t piece = info_->piece_length();
    return std::clamp<int64_t>(bytes, piece, std::max(piece, kRunBytes));
}

void ServerPieces::Release(const Run& run) {
    for (int i = run.Next(); i <= run.Last(); ++i)
        inFlight_[i] = false;
    if (run.Received() == 0)
        return;
    // The bytes and the time of the last requests, the older ones weighing
    // less and less. Summed rather than averaged rate by rate, so that a short
    // request that a server sent in one burst does not read as its pace.
    paceBytes_ = paceBytes_ / 2 + static_cast<double>(run.Received());
    paceSeconds_ = paceSeconds_ / 2 + run.Seconds(std::chrono::steady_clock::now());
}

void ServerPieces::OnRunDone(Run* run, bool ok, const std::string& problem) {
    Release(*run);
    if (ok) {
        failuresInRow_ = 0;
    } else {
        log_("server request for pieces " + std::to_string(run->First()) + "-" +
             std::to_string(run->Last()) + " failed (" + problem + ")");
        ++mirror_;
        if (++failuresInRow_ >= static_cast<int>(mirrors_.size())) {
            failuresInRow_ = 0;
            pausedUntil_ = std::chrono::steady_clock::now() + kRest;
        }
    }
    // Destroying the run ends its fetch, which is finished and expects it.
    std::erase_if(runs_, [run](const std::unique_ptr<Run>& r) { return r.get() == run; });
    Refresh();
}

}  // namespace engine::torrent
