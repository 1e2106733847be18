/*
 * Checks how a recording is cut into pieces, sent over HTTP by several lanes at once and then
 * finished with the SHA-256 and size of the whole. The fixture's server answers each piece by its
 * offset, keeps the accepted bodies and returns the hash of the joined bytes as the attachment's
 * filename, so a test can compare what arrived with what was sent. Calling finish again on the
 * same LiveUpload shows what it remembers: a piece accepted earlier with the same content is not
 * sent again. Some refusals give an empty result, while other failures and a stop come out as
 * exceptions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include "app/core/async.h"
#include "app/media/live_upload.h"
#include "app/media/media.h"
#include "app/protocol/wire.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixture.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::futureOf;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::LogCapture;
using tests::settles;
using tests::waitUntil;

// Repeatable bytes in which the pieces differ from each other. Without the i / 4093 term the
// pattern would repeat every 256 bytes and all full pieces would be equal, hiding a mix-up of
// offsets. With seed 1 the first piece starts with 7 and the second, at 262,144, with 64 + 7 = 71.
QByteArray patterned(qsizetype size, int seed = 1)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 4093) & 0xff);
    return bytes;
}

QString md5Of(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The media client on the fake server with a scriptable piece and finish
// road. Pieces are answered by `pieceStatus` of their offset (200 unless
// set) and kept; finishing answers `finishStatus`, and on 200 an attachment
// whose size is the bytes the pieces put together.
class LiveUploadTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        server.onHttp("POST", "/upload/part", [this](const HttpRequest& request) {
            const qint64 offset = request.header("x-offset").toLongLong();
            // Looked up with find, so an offset without a script adds no entry and falls back to
            // 200.
            const auto scripted = pieceStatus.find(offset);
            const int status = scripted == pieceStatus.end() ? 200 : scripted->second;
            // Refused bodies are not stored. A piece sent again replaces the earlier one at its
            // offset.
            if (status == 200)
                kept[offset] = request.body;
            HttpResponse reply{status, {}, status == 200 ? QByteArray() : QByteArray("no")};
            // A held reply waits for releaseHttp. holdPieces holds every piece, while holdAccepted
            // holds just the accepted ones among the first pieces, one per lane; refusals and
            // later pieces are answered at once.
            reply.hold =
                holdPieces || (holdAccepted && status == 200 && offset < LiveUpload::lanes * LiveUpload::pieceBytes);
            return reply;
        });
        server.onHttp("POST", "/upload/finish", [this](const HttpRequest&) {
            if (finishStatus != 200)
                return HttpResponse{finishStatus, {}, "pieces missing"};
            QByteArray joined;
            // The map is ordered by offset, so the pieces join in file order whatever order they
            // arrived in. A gap is not noticed here, but it changes the size and the hash.
            for (const auto& [offset, piece] : kept)
                joined += piece;
            Attachment attachment;
            attachment.set_id(77);
            attachment.set_size(std::uint64_t(joined.size()));
            attachment.set_filename(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex().toStdString());
            return HttpResponse{200, {}, wire::encode(attachment)};
        });
    }

    // Starts the upload and returns at once. The progress vector is written to while the upload
    // runs, so it must outlive the returned future. With no vector, an empty function is passed.
    Future<std::optional<Attachment>> finish(const QByteArray& bytes, std::vector<double>* progress = nullptr)
    {
        std::function<void(double)> onProgress;
        if (progress)
            onProgress = [progress](double f) { progress->push_back(f); };
        return futureOf(
            live.finish(bytes, 0, QStringLiteral("clip.mp4"), 0, QStringLiteral("video/mp4"), onProgress, 0));
    }

    // Sorted, because lanes send side by side and the order of arrival is not fixed. Refused
    // pieces are listed too, counted since the last clearHttpRequests.
    std::vector<qint64> pieceOffsets() const
    {
        std::vector<qint64> offsets;
        for (const HttpRequest& request : server.httpRequests("/upload/part"))
            offsets.push_back(request.header("x-offset").toLongLong());
        std::sort(offsets.begin(), offsets.end());
        return offsets;
    }

    // One object serves the whole test, so repeated finish calls share its id and its record of
    // accepted pieces.
    LiveUpload live;
    std::map<qint64, int> pieceStatus;
    std::map<qint64, QByteArray> kept;
    int finishStatus = 200;
    bool holdPieces = false;
    bool holdAccepted = false;
};

TEST(LiveUploadDigests, CutIntoPiecesWithTheirMd5AndTheWholeSha256)
{
    struct Case {
        qsizetype size;
        std::vector<qsizetype> pieces;
    };
    // The sizes sit around the piece limit: 262,144 bytes fill one piece, and one byte more opens
    // a second. 600 * 1024 is 614,400, which leaves 90,112 after two full pieces. An empty
    // recording has no pieces but still has a SHA-256.
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {262'144, {262'144}},
        {262'145, {262'144, 1}},
        {600 * 1024, {262'144, 262'144, 90'112}},
        {5 * 262'144 + 7, {262'144, 262'144, 262'144, 262'144, 262'144, 7}},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = patterned(c.size);
        const PieceDigests digests = tests::await(recordingDigests(bytes));
        ASSERT_EQ(digests.pieces.size(), c.pieces.size()) << c.size;
        qsizetype at = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(digests.pieces[i], md5Of(bytes.mid(at, c.pieces[i]))) << c.size << " " << i;
            at += c.pieces[i];
        }
        EXPECT_EQ(digests.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // Computed on the calling thread: the same.
        const PieceDigests here = _recordingDigests(bytes);
        EXPECT_EQ(here.pieces, digests.pieces) << c.size;
        EXPECT_EQ(here.sha256, digests.sha256) << c.size;
    }
}

TEST(LiveUploadIds, AreThirtyTwoLowerHexDigitsAndDiffer)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = LiveUpload::_newId();
        EXPECT_TRUE(hex.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    // Pieces pay off from 524,288 bytes, two full pieces, with the limit itself included.
    EXPECT_TRUE(LiveUpload::worthPieces(524'288));
    EXPECT_FALSE(LiveUpload::worthPieces(524'287));
}

TEST_F(LiveUploadTest, SendsEachPieceAtItsOffsetAndFinishesWithTheDigestAndSize)
{
    const QByteArray bytes = patterned(600 * 1024);
    std::vector<double> progress;
    auto done = finish(bytes, &progress);
    ASSERT_TRUE(settles(done));
    ASSERT_EQ(failureOf(done), "");
    ASSERT_TRUE(done.result().has_value());
    EXPECT_EQ(done.result()->id(), 77u);
    EXPECT_EQ(done.result()->size(), 614'400u);

    EXPECT_EQ(pieceOffsets(), (std::vector<qint64>{0, 262'144, 524'288}));
    EXPECT_EQ(kept[0].size(), 262'144);
    EXPECT_EQ(kept[262'144].size(), 262'144);
    EXPECT_EQ(kept[524'288].size(), 90'112);
    for (const HttpRequest& piece : server.httpRequests("/upload/part")) {
        EXPECT_EQ(piece.header("x-upload-id"), live.id().toLatin1());
        EXPECT_EQ(piece.header("content-type"), "application/octet-stream");
        EXPECT_EQ(piece.header("authorization"), "Bearer tok");
    }
    const HttpRequest finishing = server.httpRequests("/upload/finish").at(0);
    const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(finishing.header("x-sha256"), sha);
    EXPECT_EQ(done.result()->filename(), sha.toStdString());  // the pieces joined are the file
    EXPECT_EQ(finishing.header("x-size"), "614400");
    EXPECT_EQ(finishing.header("x-upload-id"), live.id().toLatin1());
    EXPECT_EQ(finishing.header("content-type"), "video/mp4");
    EXPECT_EQ(finishing.header("x-filename"), "clip.mp4");
    // The helper passes zeros for these values, and a zero must leave its header out instead of
    // sending "0".
    for (const char* absent : {"x-duration-ms", "x-width", "x-height"})
        EXPECT_FALSE(finishing.headers.count(absent)) << absent;
    // One report for each piece sent, ending at exactly 1.0.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(live.accepted().size(), 3u);
}

TEST_F(LiveUploadTest, ASecondFinishSendsOnlyTheMissingPiecesAndCountsTheOthersAsThere)
{
    LogCapture log;
    const QByteArray bytes = patterned(4 * 262'144 + 1000);  // five pieces
    // These offsets are pieces 1, 3 and 4, counted from zero, so 0 and 2 are the ones accepted.
    // The 502 must surface as a failure, and the finish request must not go out with pieces
    // lacking.
    pieceStatus = {{262'144, 502}, {786'432, 502}, {1'048'576, 502}};
    auto first = finish(bytes);
    ASSERT_TRUE(settles(first));
    EXPECT_NE(failureOf(first).find("502"), std::string::npos) << failureOf(first);
    EXPECT_TRUE(server.httpRequests("/upload/finish").empty());
    std::vector<int> accepted;
    for (const auto& [index, md5] : live.accepted())
        accepted.push_back(index);
    EXPECT_EQ(accepted, (std::vector<int>{0, 2}));

    server.clearHttpRequests();
    pieceStatus.clear();
    std::vector<double> progress;
    auto second = finish(bytes, &progress);
    ASSERT_TRUE(settles(second));
    ASSERT_EQ(failureOf(second), "");
    ASSERT_TRUE(second.result().has_value());
    EXPECT_EQ(second.result()->size(), std::uint64_t(bytes.size()));
    EXPECT_EQ(pieceOffsets(), (std::vector<qint64>{262'144, 786'432, 1'048'576}));
    // Two of the five pieces count as done from the start, so the first one sent brings progress
    // to 3/5 = 0.6, then 0.8 and 1.0.
    EXPECT_EQ(progress, (std::vector<double>{0.6, 0.8, 1.0}));
    EXPECT_EQ(log.count(QStringLiteral("live upload: 2 of 5 pieces were already there, 3 sent in ")), 1);
    // The size logged is that of the whole file, not of the three pieces sent: 1,049,576 / 1024,
    // cut to 1024.
    EXPECT_EQ(log.count(QStringLiteral("(1024 KB)")), 1);
}

TEST_F(LiveUploadTest, AChangedPieceIsSentAgainUnderTheSameId)
{
    QByteArray bytes = patterned(3 * 262'144);
    auto first = finish(bytes);
    ASSERT_TRUE(settles(first));
    const QString id = live.id();
    server.clearHttpRequests();
    // The XOR is sure to change this byte, the sixth of the second piece. Only that piece's MD5
    // differs from the accepted one, so only offset 262,144 goes out again.
    bytes[262'144 + 5] = char(bytes[262'144 + 5] ^ 0x55);
    auto second = finish(bytes);
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(pieceOffsets(), (std::vector<qint64>{262'144}));
    EXPECT_EQ(live.id(), id);
    // The new body took the old one's place at the same offset, so the joined file has the hash of
    // the changed bytes.
    EXPECT_EQ(second.result()->filename(),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(LiveUploadTest, WithEveryPieceThereNothingIsSentAndFinishingComesAtOnce)
{
    const QByteArray bytes = patterned(700'000);
    auto first = finish(bytes);
    ASSERT_TRUE(settles(first));
    server.clearHttpRequests();
    std::vector<double> progress;
    auto second = finish(bytes, &progress);
    ASSERT_TRUE(settles(second));
    ASSERT_TRUE(second.result().has_value());
    EXPECT_TRUE(server.httpRequests("/upload/part").empty());
    EXPECT_EQ(server.httpRequests("/upload/finish").size(), 1u);
    // Progress is reported as pieces are sent. With all three already there, the callback is not
    // called even once, not even with 1.0.
    EXPECT_TRUE(progress.empty());
}

TEST_F(LiveUploadTest, ARefusedPieceGivesNoneAndKeepsWhatWasAccepted)
{
    LogCapture log;
    const QByteArray bytes = patterned(6 * 262'144);
    pieceStatus = {{262'144, 403}};
    // The first lanes' accepted pieces wait until the refusal has reached the
    // client, so those lanes learn of it before they could take another.
    holdAccepted = true;
    bool refusalArrived = false;
    // Watches the client's own network manager, because a refusal sent by the server may not have
    // been received yet.
    QObject::connect(media().http(), &QNetworkAccessManager::finished, &server, [&](QNetworkReply* reply) {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 403)
            refusalArrived = true;
    });
    auto done = finish(bytes);
    // Piece 1 is refused, so of the first four the replies to 0, 2 and 3 are the ones held.
    ASSERT_TRUE(waitUntil([&] { return refusalArrived && server.heldHttp() == LiveUpload::lanes - 1; }));
    server.releaseHttp();
    ASSERT_TRUE(settles(done));
    ASSERT_EQ(failureOf(done), "");
    EXPECT_FALSE(done.result().has_value());
    EXPECT_TRUE(server.httpRequests("/upload/finish").empty());
    // Pieces accepted after the refusal are still recorded, although this upload gives no
    // attachment.
    EXPECT_EQ(live.accepted().size(), std::size_t(LiveUpload::lanes - 1));
    EXPECT_FALSE(live.accepted().count(1));
    // No lane starts a piece once the refusal is known: only the first four went out.
    EXPECT_EQ(pieceOffsets(), (std::vector<qint64>{0, 262'144, 2 * 262'144, 3 * 262'144}));
    // The summary line belongs to uploads that get through; a refused one must not write it.
    EXPECT_EQ(log.count(QStringLiteral("live upload:")), 0);
}

TEST_F(LiveUploadTest, FinishRepliesAreJudgedByStatus)
{
    struct Case {
        int status;
        bool none;
        std::string failure;  // a part of the failure's text; "" when it succeeds
    };
    // 409 and 400 mean the server did not take the pieces: the result is empty and a log line
    // gives the reason. 413 becomes an error that names the size, and the 5xx replies become plain
    // upload failures.
    const Case cases[] = {
        {409, true, ""},
        {400, true, ""},
        {413, false, "MediaTooLarge(600000"},
        {502, false, "upload failed (502)"},
        {500, false, "upload failed (500)"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the counts below cover that case alone.
        LogCapture log;
        finishStatus = c.status;
        auto done = finish(patterned(600'000));
        ASSERT_TRUE(settles(done)) << c.status;
        if (c.failure.empty()) {
            ASSERT_EQ(failureOf(done), "") << c.status;
            EXPECT_FALSE(done.result().has_value()) << c.status;
            EXPECT_EQ(log.count(QStringLiteral("upload: pieces of ") + live.id() + QStringLiteral(" not taken (") +
                                QString::number(c.status) + QStringLiteral(" pieces missing)")),
                      1)
                << c.status;
        } else {
            EXPECT_NE(failureOf(done).find(c.failure), std::string::npos) << c.status << " " << failureOf(done);
            EXPECT_EQ(log.count(QStringLiteral("not taken")), 0) << c.status;
        }
    }
}

TEST_F(LiveUploadTest, StoppingAbortsThePiecesInFlightAndStartsNoOther)
{
    LogCapture log;
    holdPieces = true;
    auto done = finish(patterned(10 * 262'144));
    // Waits until every lane has a piece in flight. The stop then meets requests that are really
    // under way, with six of the ten pieces not yet started.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == LiveUpload::lanes; }));
    live._stop();
    ASSERT_TRUE(settles(done));
    // Stopping ends the future with an exception, which tells it apart from a refusal and its
    // empty result.
    EXPECT_EQ(failureOf(done), "live upload stopped");
    EXPECT_EQ(server.httpRequests("/upload/part").size(), std::size_t(LiveUpload::lanes));
    EXPECT_TRUE(server.httpRequests("/upload/finish").empty());
    // The server has stored these bodies, but the client counts a piece as accepted only on its
    // reply, and the aborted requests got none.
    EXPECT_TRUE(live.accepted().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("live upload: stopped sending while recording — cancelled")));
    // A stop is deliberate, so the retry logic must not take it for a passing network failure and
    // start the upload again.
    EXPECT_FALSE(uploadWorthRetrying(std::make_exception_ptr(LiveUploadStopped())));
}

}  // namespace
}  // namespace kestu
