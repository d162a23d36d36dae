/*
 * Fetches a torrent's pieces from its mirrors with HTTP range requests and hands each whole piece
 * to libtorrent. Refresh reads libtorrent's view through readView_ and passes it to Update. Update
 * copies the view into facts_, ends runs that RunEndsEarly says peers have overtaken, and lets
 * Refill start runs up to kRequests in the order NextAsks gives. Each Run cuts its byte stream
 * into pieces for OnPiece. When a run ends, OnRunDone frees the pieces the run did not bring,
 * updates pace_, moves to the next mirror on failure and refreshes again.
 */
#include "engine/torrent/ServerPieces.h"

#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <span>

namespace engine::torrent {
namespace {

// After a request failed on every mirror in a row, the server rests this long.
constexpr auto kRest = std::chrono::seconds(3);

}  // namespace

// One request: a range of whole pieces, each handed over as it completes.
class ServerPieces::Run final : private http::IRangeListener {
  public:
    Run(ServerPieces& owner, int first, int last, bool serverOnly)
        : owner_(owner), first_(first), last_(last), next_(first), serverOnly_(serverOnly) {}

    // The range is inclusive and allows for a short last piece. With 262144-byte pieces, run 2..3
    // asks for bytes 524288 to 1048575.
    bool Start(const std::string& url) {
        started_ = std::chrono::steady_clock::now();
        const lt::file_storage& files = owner_.info_->files();
        const int64_t begin = static_cast<int64_t>(first_) * files.piece_length();
        const int64_t end = static_cast<int64_t>(last_) * files.piece_length() +
                            files.piece_size(lt::piece_index_t{last_}) - 1;
        buffer_.reserve(static_cast<std::size_t>(files.piece_size(lt::piece_index_t{first_})));
        fetch_ = std::make_unique<http::CurlRangeFetch>(owner_.http_, url, begin, end,
                                                        owner_.requestRateLimit_,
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
    // Splits each chunk at piece boundaries. With 16 KiB pieces and 10 KiB already buffered, a 10
    // KiB chunk completes the piece with 6 KiB and starts the next one with 4 KiB.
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
                // The buffer is moved out, so it is reset to empty and then reserved for the next
                // piece, if the run has one.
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
        // Nothing may touch the run after this call returns.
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
      facts_(static_cast<std::size_t>(info_->num_pieces())),
      random_(seed) {}

ServerPieces::~ServerPieces() = default;

// While the view cannot be read, nothing is updated and no request starts.
void ServerPieces::Refresh() {
    View view;
    if (readView_(view))
        Update(view);
}

void ServerPieces::Update(const View& view) {
    topUpRequests_ = view.topUpRequests;
    requestRateLimit_ = view.requestRateLimit;
    for (std::size_t i = 0; i < facts_.size(); ++i) {
        PieceFacts& piece = facts_[i];
        const auto index = lt::piece_index_t{static_cast<int>(i)};
        // A view shorter than facts_ counts as "not had, no peers, not sending" for the pieces it
        // misses.
        piece.had = view.have.size() > static_cast<int>(i) && view.have[index];
        piece.peersWithIt = i < view.availability.size() ? view.availability[i] : 0;
        piece.peerSending = i < view.peersSending.size() && view.peersSending[i];
        // handed stays set until libtorrent reports the piece as had. Until then MayAsk refuses
        // the piece, so it is not asked for twice.
        if (piece.had)
            piece.handed = false;
    }
    std::erase_if(runs_, [this](const std::unique_ptr<Run>& run) {
        // Only pieces from Next() to Last() are checked, because the run has already handed over
        // the ones before Next().
        const auto left = std::span<const PieceFacts>(facts_).subspan(
            static_cast<std::size_t>(run->Next()),
            static_cast<std::size_t>(run->Last() + 1 - run->Next()));
        if (!RunEndsEarly(left, run->ServerOnly(), topUpRequests_))
            return false;
        // Release runs before erase_if destroys the run, so its unbrought pieces become free and
        // its bytes count in pace_.
        Release(*run);
        return true;
    });
    Refill();
}

// Only a piece this class handed over and libtorrent has not yet confirmed counts against the
// server. The counter stops at 255, and once it reaches kServerAttempts MayAsk refuses the piece.
void ServerPieces::OnPieceFailed(lt::piece_index_t piece) {
    const int i = static_cast<int>(piece);
    if (i < 0 || i >= static_cast<int>(facts_.size()) ||
        !facts_[static_cast<std::size_t>(i)].handed)
        return;  // a peer's copy: libtorrent deals with the peer
    PieceFacts& facts = facts_[static_cast<std::size_t>(i)];
    facts.handed = false;
    if (facts.serverFailures < 255)
        ++facts.serverFailures;
}

// Nothing starts during a rest or with no mirrors. Otherwise runs start until kRequests are
// running or no kind of ask finds a piece.
void ServerPieces::Refill() {
    if (std::chrono::steady_clock::now() < pausedUntil_ || mirrors_.empty())
        return;
    while (runs_.size() < kRequests) {
        // Runs that are not ServerOnly are the ones topping up; NextAsks compares their count with
        // topUpRequests_.
        const auto toppingUp = std::count_if(runs_.begin(), runs_.end(),
                                             [](const auto& run) { return !run->ServerOnly(); });
        bool started = false;
        for (const Ask ask : NextAsks(static_cast<std::size_t>(toppingUp), topUpRequests_))
            if ((started = StartRun(ask)))
                break;
        if (!started)
            return;
    }
}

bool ServerPieces::StartRun(Ask ask) {
    // The run's size comes from pace_, so each request lasts about kRunTime at the server's recent
    // rate.
    const PieceRun chosen = ChooseRun(facts_, ask, info_->piece_length(),
                                      RunBytes(pace_, info_->piece_length()), random_);
    if (chosen.Empty())
        return false;
    for (int i = chosen.first; i <= chosen.last; ++i)
        facts_[static_cast<std::size_t>(i)].inFlight = true;
    // Only a NoPeerHas run is ServerOnly, which counts its bytes in noPeerBytes_ and lets
    // RunEndsEarly end it when peers that have its pieces turn up.
    auto run = std::make_unique<Run>(*this, chosen.first, chosen.last, ask == Ask::NoPeerHas);
    Run* started = run.get();
    runs_.push_back(std::move(run));
    // If the request cannot start, OnRunDone undoes the run and counts the failure toward moving
    // on to another mirror.
    if (!started->Start(mirrors_[mirror_ % mirrors_.size()])) {
        OnRunDone(started, false, "the request could not be made");
        return false;
    }
    return true;
}

void ServerPieces::OnPiece(int piece, bool serverOnly, std::vector<char> data) {
    PieceFacts& facts = facts_[static_cast<std::size_t>(piece)];
    facts.inFlight = false;
    facts.handed = true;
    // Counts every piece handed over, including ones that later fail their check.
    handedBytes_ += static_cast<int64_t>(data.size());
    if (serverOnly)
        noPeerBytes_ += static_cast<int64_t>(data.size());
    handle_.add_piece(lt::piece_index_t{piece}, std::move(data));
}

void ServerPieces::Release(const Run& run) {
    for (int i = run.Next(); i <= run.Last(); ++i)
        facts_[static_cast<std::size_t>(i)].inFlight = false;
    // Received includes the bytes of a piece still partly buffered, so pace_ reflects what the
    // server actually sent.
    pace_ = NextPace(pace_, run.Received(), run.Seconds(std::chrono::steady_clock::now()));
}

// Each failure moves to the next mirror, and a success resets the count. With two mirrors, two
// failures in a row take mirror_ from 0 to 2, which is mirror 0 again, and rest the server for
// kRest.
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
    // Reads a new view so the next request knows of peers that arrived while this one ran.
    Refresh();
}

}  // namespace engine::torrent
