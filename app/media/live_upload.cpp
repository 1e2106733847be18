/*
 * Hashes a finished recording, sends the pieces the server has not yet accepted, then asks for
 * them to be joined into an attachment. Hashing runs on worker threads; sending runs as several
 * coroutine lanes that draw from one shared list. Accepted pieces are remembered in the LiveUpload
 * object, so calling finish again on it sends only what is missing or changed. _stop raises a flag
 * that finish and its lanes check after their awaits, and aborts the requests in flight.
 */
#include "app/media/live_upload.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QNetworkReply>

#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/media/media.h"
#include "platform/lazy_library.h"

namespace kestu {

namespace {

// libcrypto's digests use the processor's SHA and vector instructions where
// it has them, several times faster than portable code on large files. It is
// opened on the first upload rather than mapped at start.
struct LiveUploadDigests {
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
    std::string missing;  // why digests cannot be made; empty when they can
};

// The static is set up once, even when several workers arrive together, and a failed load is
// remembered. The throw sits outside the initialiser because an exception inside it would leave
// the static unset and repeat the load on each call.
const LiveUploadDigests& liveUploadDigests()
{
    static const LiveUploadDigests digests = [] {
        // Never closed: an upload on a worker thread may outlive the UI.
        static auto* library = new platform::LazyLibrary({"libcrypto.so.3", "libcrypto.so"});
        LiveUploadDigests found;
        if (!library->load()) {
            found.missing = "the digest library could not be loaded: " + library->error();
            return found;
        }
        library->lookUp(found.digest, "EVP_Digest", found.missing);
        library->lookUp(found.sha256, "EVP_sha256", found.missing);
        library->lookUp(found.md5, "EVP_md5", found.missing);
        return found;
    }();
    if (!digests.missing.empty())
        throw std::runtime_error(digests.missing);
    return digests;
}

QString liveUploadDigest(const EVP_MD* kind, const char* data, qsizetype length)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (liveUploadDigests().digest(data, size_t(length), out, &outLength, kind, nullptr) != 1)
        throw std::runtime_error("the digest could not be computed");
    // fromRawData only views the stack buffer; toHex makes the copy that leaves the function. A
    // SHA-256 of 32 bytes becomes 64 characters.
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(out), int(outLength)).toHex());
}

QString liveUploadSha256(const QByteArray& bytes)
{
    return liveUploadDigest(liveUploadDigests().sha256(), bytes.constData(), bytes.size());
}

// The MD5s of pieces [first, last).
std::vector<QString> liveUploadPieceMd5s(const QByteArray& bytes, qsizetype first, qsizetype last)
{
    const EVP_MD* md5 = liveUploadDigests().md5();
    std::vector<QString> md5s;
    md5s.reserve(size_t(std::max<qsizetype>(0, last - first)));
    for (qsizetype piece = first; piece < last; ++piece) {
        const qsizetype at = piece * LiveUpload::pieceBytes;
        // The last piece may be short. Were pieceBytes 4, ten bytes would give pieces at 0, 4 and
        // 8, the last holding 2 bytes.
        md5s.push_back(liveUploadDigest(md5, bytes.constData() + at,
                                        std::min<qsizetype>(LiveUpload::pieceBytes, bytes.size() - at)));
    }
    return md5s;
}

// Rounds up, so a partial last piece counts: ten bytes in pieces of 4 give (10 + 3) / 4 = 3. Empty
// input gives 0.
qsizetype liveUploadPieceCount(const QByteArray& bytes)
{
    return (bytes.size() + LiveUpload::pieceBytes - 1) / LiveUpload::pieceBytes;
}

}  // namespace

// Does one after another on the calling thread what recordingDigests spreads over workers; both
// must give the same pieces in the same order.
PieceDigests _recordingDigests(const QByteArray& bytes)
{
    PieceDigests digests;
    digests.pieces = liveUploadPieceMd5s(bytes, 0, liveUploadPieceCount(bytes));
    digests.sha256 = liveUploadSha256(bytes);
    return digests;
}

QCoro::Task<PieceDigests> recordingDigests(QByteArray bytes)
{
    // The whole file's SHA-256 on one worker while the piece MD5s run on two
    // others, each over its half; the workers share the bytes, none copies them.
    const qsizetype count = liveUploadPieceCount(bytes);
    // With five pieces the front takes 0 and 1, the back 2 to 4. With a single piece the front is
    // empty.
    const qsizetype half = count / 2;
    auto whole = QtConcurrent::run([bytes] { return liveUploadSha256(bytes); });
    auto front = QtConcurrent::run([bytes, half] { return liveUploadPieceMd5s(bytes, 0, half); });
    auto back = QtConcurrent::run([bytes, half, count] { return liveUploadPieceMd5s(bytes, half, count); });
    PieceDigests digests;
    // The front half goes in first whichever worker ends first, because a digest's position is its
    // piece number.
    digests.pieces = co_await front;
    std::vector<QString> rest = co_await back;
    digests.pieces.insert(digests.pieces.end(), std::make_move_iterator(rest.begin()),
                          std::make_move_iterator(rest.end()));
    digests.sha256 = co_await whole;
    co_return digests;
}

LiveUpload::LiveUpload()
    : _id(_newId())
{
}

QString LiveUpload::_newId()
{
    // Four 32-bit words make 16 random bytes, written as 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

namespace {

// One run of `finish`: the pieces to send and what the lanes share. Touched
// only between awaits on the UI thread.
struct LiveUploadRun {
    struct Piece {
        int index = 0;
        QString md5;
    };
    std::vector<Piece> toSend;
    // Next entry of toSend that no lane has taken yet.
    std::size_t cursor = 0;
    // Set when the server answered a piece with a 4xx status; kept apart from `failure` because
    // finish reports the two differently.
    bool refused = false;
    int done = 0;
    int already = 0;
    int total = 0;
    // The first failure that was not a refusal; later ones are dropped.
    std::exception_ptr failure;
};

// An exception_ptr can only be inspected by rethrowing it. A status of 404 counts as a refusal;
// 503, or any other exception type, does not.
bool liveUploadRefusal(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UploadFailed& e) {
        return e.status() >= 400 && e.status() <= 499;
    } catch (...) {
        return false;
    }
}

}  // namespace

QCoro::Task<std::optional<Attachment>> LiveUpload::finish(QByteArray bytes, std::uint32_t durationMs,
                                                          QString fileName, std::uint32_t height, QString mimeType,
                                                          std::function<void(double)> onProgress,
                                                          std::uint32_t width)
{
    if (_stopped)
        throw LiveUploadStopped();
    auto hashing = recordingDigests(bytes);
    const PieceDigests digests = co_await hashing;
    // Checked again because _stop may have run while the hashing was awaited.
    if (_stopped)
        throw LiveUploadStopped();

    auto run = std::make_shared<LiveUploadRun>();
    run->total = int(digests.pieces.size());
    for (int i = 0; i < run->total; ++i) {
        const auto it = _accepted.find(i);
        // A piece is skipped only if the MD5 accepted under its number still matches, so changed
        // content is sent again.
        if (it == _accepted.end() || it->second != digests.pieces[size_t(i)])
            run->toSend.push_back({i, digests.pieces[size_t(i)]});
    }
    run->already = run->total - int(run->toSend.size());

    const std::int64_t startedMs = clock().nowMs();
    // The lambda captures nothing and takes everything as parameters, since a coroutine copies its
    // parameters into its own frame but would reach captures through the lambda object.
    auto lane = [](LiveUpload* self, std::shared_ptr<LiveUploadRun> run, QByteArray bytes,
                   std::function<void(double)> onProgress) -> QCoro::Task<bool> {
        // A refusal ends the other lanes too, but another kind of failure ends only the lane that
        // met it. The rest carry on, and what they deliver is kept for a later finish.
        while (!run->refused && !self->_stopped && run->cursor < run->toSend.size()) {
            // The cursor moves before the await, so no two lanes take the same piece.
            const LiveUploadRun::Piece piece = run->toSend[run->cursor++];
            const std::int64_t offset = std::int64_t(piece.index) * pieceBytes;
            const qsizetype length = qsizetype(std::min<std::int64_t>(pieceBytes, bytes.size() - offset));
            // A view into the message's bytes; `bytes` outlives the request.
            const QByteArray view = QByteArray::fromRawData(bytes.constData() + offset, length);
            std::exception_ptr failure;
            try {
                auto sending = media().uploadPiece(self->_id, offset, view, [self](QNetworkReply* reply) {
                    self->_inFlight.append(QPointer<QNetworkReply>(reply));
                });
                co_await sending;
            } catch (...) {
                failure = std::current_exception();
            }
            // A QPointer turns null once its reply is deleted, so this drops finished requests and
            // keeps those of the other lanes.
            self->_inFlight.removeIf([](const QPointer<QNetworkReply>& reply) { return reply.isNull(); });
            // Tested before `failure`, so a request aborted by _stop is not recorded as an upload
            // error.
            if (self->_stopped)
                co_return false;
            if (failure) {
                if (liveUploadRefusal(failure))
                    run->refused = true;
                else if (!run->failure)
                    run->failure = failure;
                co_return false;
            }
            self->_accepted[piece.index] = piece.md5;
            ++run->done;
            // With 10 pieces of which 7 were already there, the first one sent reports (7 + 1) /
            // 10 = 0.8.
            if (onProgress)
                onProgress(double(run->already + run->done) / double(run->total));
        }
        co_return true;
    };
    std::vector<Future<bool>> running;
    for (int i = 0; i < lanes; ++i)
        running.push_back(futureOf(lane(this, run, bytes, onProgress)));
    // Every lane is awaited before any result is judged, because the lanes use `this` and would
    // otherwise run on after finish had returned.
    for (auto& each : running)
        co_await each;

    if (_stopped)
        throw LiveUploadStopped();
    // A refusal gives an empty result even if another lane recorded a failure; other failures
    // reach the caller as exceptions.
    if (run->refused)
        co_return std::nullopt;
    if (run->failure)
        std::rethrow_exception(run->failure);

    const std::int64_t elapsed = clock().nowMs() - startedMs;
    QString rate;
    // Skips a division by zero. Bits per millisecond equal kbit/s.
    if (elapsed >= 1)
        rate = QStringLiteral(" (") +
               QString::number(std::llround(double(run->toSend.size()) * double(pieceBytes) * 8.0 / double(elapsed))) +
               QStringLiteral(" kbit/s)");
    dlog(QStringLiteral("live upload: %1 of %2 pieces were already there, %3 sent in %4ms")
             .arg(run->already)
             .arg(run->total)
             .arg(run->toSend.size())
             .arg(elapsed) +
         rate + QStringLiteral(" (") + QString::number(bytes.size() / 1024) + QStringLiteral(" KB)"));

    // Reached even when nothing needed sending, so a retry whose pieces were all accepted goes
    // straight to this step.
    auto finishing = media().finishPieces(_id, durationMs, fileName, height, mimeType, digests.sha256,
                                          bytes.size(), width);
    std::optional<Attachment> stored = co_await finishing;
    co_return stored;
}

void LiveUpload::_stop()
{
    // The flag goes up before any abort, since abort can finish a reply at once and the lane that
    // wakes must already see it.
    _stopped = true;
    // The loop walks a copy because a lane woken by an abort may edit _inFlight.
    const auto inFlight = _inFlight;
    _inFlight.clear();
    for (const QPointer<QNetworkReply>& reply : inFlight) {
        if (reply)
            reply->abort();
    }
    dlog(QStringLiteral("live upload: stopped sending while recording — cancelled"));
}

}  // namespace kestu
