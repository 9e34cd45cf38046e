/*
 * Runs the stores for prepared sessions, recent history and the note of sessions not kept against
 * real files under the fixture's paths. What a store remembers lies in its file, so the tests open
 * further stores on the same paths, load again or compare raw bytes to see what was written.
 * Sessions are matched by a normalized account scope, and sessions without a scope are visible to
 * every account. A file that does not decode is copied aside before the next write replaces it,
 * while a path that cannot be read at all makes the write throw. Writers on two threads must not
 * lose each other's changes.
 */
#include "CaseNames.h"
#include "SmallTmpfs.h"
#include "TempAppPaths.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "storage/PreparedSessionStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/UnarchivedHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

namespace {

// Leaves the id as the session brings it; tests that need it read it from the session or the
// returned list.
PreparedSession prepared(AppMode mode, const QString& scope, bool active = true)
{
    PreparedSession session;
    session.mode = mode;
    session.accountScope = scope;
    session.preparedDigest = QStringLiteral("digest ") + scope;
    session.isActive = active;
    return session;
}

// Ids come with the session and endedAt is the only time set. The single turn is needed by the
// damage case that strips a field from turn 0.
RecentHistorySession finished(const QString& scope, double endedAt)
{
    RecentHistorySession session;
    session.mode = AppMode::lecture;
    session.accountScope = scope;
    session.sourceLanguageDisplayName = QStringLiteral("法语");
    session.targetLanguageDisplayName = QStringLiteral("中文");
    session.endedAt = Timestamp{endedAt};
    session.turns = {ConversationTurn::make(QStringLiteral("q"), QString())};
    return session;
}

// Flags come in stored order, so comparing them checks the position of each session as well as its
// state.
std::vector<bool> activeFlags(const std::vector<PreparedSession>& sessions)
{
    std::vector<bool> flags;
    for (const auto& s : sessions)
        flags.push_back(s.isActive);
    return flags;
}

std::vector<double> endTimes(const std::vector<RecentHistorySession>& sessions)
{
    std::vector<double> times;
    for (const auto& s : sessions)
        times.push_back(s.endedAt.seconds);
    return times;
}

using PreparedStoreTest = TempAppPathsTest;
using HistoryStoreTest = TempAppPathsTest;

} // namespace

TEST_F(PreparedStoreTest, InsertActivateAndClear)
{
    const PreparedSessionStore store(paths());
    EXPECT_TRUE(store.load().empty());
    const PreparedSession first = prepared(AppMode::pre, QStringLiteral("  A@B.C "));
    auto list = store.insertAndActivate(first, AppMode::pre);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(QFile::exists(store.filePath()));

    // Same account in another spelling, an unscoped one, another account, another mode.
    list = store.insertAndActivate(prepared(AppMode::pre, QStringLiteral("a@b.c")), AppMode::pre);
    // New sessions go to the end. The first one was switched off because both scopes name the same
    // account.
    EXPECT_EQ(activeFlags(list), (std::vector{false, true}));
    list = store.insertAndActivate(prepared(AppMode::pre, QStringLiteral("x@y.z")), AppMode::pre);
    EXPECT_EQ(activeFlags(list), (std::vector{false, true, true}));
    list = store.insertAndActivate(prepared(AppMode::interview, QString()), AppMode::interview);
    EXPECT_EQ(activeFlags(list), (std::vector{false, true, true, true}));
    // An unscoped insert deactivates every session of its mode.
    list = store.insertAndActivate(prepared(AppMode::pre, QString()), AppMode::pre);
    // The three pre sessions are off whatever their account, the interview session is untouched,
    // and the new one is active at the end.
    EXPECT_EQ(activeFlags(list), (std::vector{false, false, false, true, true}));
    EXPECT_EQ(store.load(), list);

    // Activation decides within mode and matching scope (the unscoped one included).
    list = store.activateSession(first.id, AppMode::pre, QStringLiteral("A@b.c"));
    // The chosen session goes on, and the second and the unscoped one go off. The interview
    // session at index 3 keeps its flag because its mode differs.
    EXPECT_EQ(activeFlags(list), (std::vector{true, false, false, true, false}));
    list = store.activateSession(first.id, AppMode::interview, QStringLiteral("a@b.c"));
    // The id belongs to a pre session, so nothing in interview mode matches it and the unscoped
    // interview session goes off. The pre session named by the id stays active.
    EXPECT_EQ(activeFlags(list), (std::vector{true, false, false, false, false})) << "other modes never touched by id";
    list = store.activateSession(QUuid::createUuid(), AppMode::pre, QStringLiteral("x@y.z"));
    EXPECT_EQ(activeFlags(list), (std::vector{true, false, false, false, false})) << "an unknown id leaves its scope inactive";

    // Makes the second session the active one, so that the clear below has exactly that one to
    // remove.
    list = store.activateSession(list[1].id, AppMode::pre, QStringLiteral("a@b.c"));
    list = store.clearCurrentActiveSession(AppMode::pre, QStringLiteral("a@b.c"));
    // Clearing deletes the active session instead of just switching it off, so five become four.
    // The first session has the same account but was inactive and stays.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, first.id) << "inactive entries keep their order";
    EXPECT_EQ(store.load(), list);

    store.clearAll();
    EXPECT_FALSE(QFile::exists(store.filePath()));
    // The file is already gone, and clearing again must not count that as an error.
    EXPECT_NO_THROW(store.clearAll());
    EXPECT_TRUE(store.load().empty());
}

TEST_F(PreparedStoreTest, UnreadableFileIsKeptAsideBeforeAWrite)
{
    const PreparedSessionStore store(paths());
    const PreparedSession good = prepared(AppMode::pre, QStringLiteral("a@b.c"));
    QByteArray stored = Json::encode(std::vector{good});
    // The file stays valid JSON; just the required key is missing, so decoding fails on the record
    // and not on the syntax.
    stored.replace("\"preparedDigest\"", "\"preparedDigestX\"");
    writeFile(QStringLiteral("data/Quillorbit/prepared-sessions.json"), stored);
    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(readFile(store.filePath()), stored) << "reading changes nothing";

    const auto list = store.insertAndActivate(prepared(AppMode::pre, QString()), AppMode::pre);
    // The undecodable content counts as an empty list, so the new session is alone in it.
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(readFile(store.filePath() + QStringLiteral(".unreadable")), stored);

    // A second undecodable file never replaces the first kept copy.
    writeFile(QStringLiteral("data/Quillorbit/prepared-sessions.json"), "not json");
    // A plain save keeps the old file aside too, not just an insert. The first copy has the bare
    // suffix and the second gets .2.
    store.save({good});
    EXPECT_EQ(readFile(store.filePath() + QStringLiteral(".unreadable")), stored);
    EXPECT_EQ(readFile(store.filePath() + QStringLiteral(".unreadable.2")), QByteArray("not json"));
    EXPECT_EQ(store.load(), std::vector{good});
}

TEST_F(PreparedStoreTest, KeepsTheLatestFiveCopiesAndClearingRemovesThem)
{
    const PreparedSessionStore store(paths());
    const QString base = store.filePath() + QStringLiteral(".unreadable");
    for (int i = 1; i <= 7; ++i) {
        // Each save below leaves a good file, so it has to be broken again for every round to
        // produce another copy.
        writeFile(QStringLiteral("data/Quillorbit/prepared-sessions.json"), "broken " + QByteArray::number(i));
        store.save({});
    }
    // Seven copies were made: the bare name, then .2 to .7. Five may stay, so the bare one and .2
    // are gone.
    EXPECT_FALSE(QFile::exists(base));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".2")));
    for (int i = 3; i <= 7; ++i)
        EXPECT_EQ(readFile(base + QLatin1Char('.') + QString::number(i)), "broken " + QByteArray::number(i));
    // Numbering goes on from the newest copy, also when older ones were removed by hand.
    QFile::remove(base + QStringLiteral(".5"));
    writeFile(QStringLiteral("data/Quillorbit/prepared-sessions.json"), "broken 8");
    store.save({});
    // The new copy gets .8 and does not fill the gap at .5; reusing a free number would make an
    // old position hold the newest copy.
    EXPECT_EQ(readFile(base + QStringLiteral(".8")), QByteArray("broken 8"));
    // With .5 removed by hand, .3, .4, .6, .7 and .8 are just five, so .3 need not go.
    EXPECT_EQ(readFile(base + QStringLiteral(".3")), QByteArray("broken 3"));
    // Unrelated names beside it are none of the store's business.
    writeFile(QStringLiteral("data/Quillorbit/prepared-sessions.json.unreadable.bak"), "mine");

    store.clearAll();
    for (int i = 1; i <= 8; ++i)
        EXPECT_FALSE(QFile::exists(i == 1 ? base : base + QLatin1Char('.') + QString::number(i))) << i;
    // The suffix is not a number, so this file is not taken for a kept copy.
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".bak")));
}

TEST_F(PreparedStoreTest, FileThatCannotBeReadIsNeverOverwritten)
{
    const PreparedSessionStore store(paths());
    // Puts a directory with something in it where the file should be: it cannot be read as a file,
    // and a rename cannot replace it.
    QDir().mkpath(store.filePath() + QStringLiteral("/content"));
    EXPECT_TRUE(store.load().empty());
    EXPECT_THROW(store.insertAndActivate(prepared(AppMode::pre, QString()), AppMode::pre), FileError);
    // The content is still at its old path, so the failed insert neither deleted the directory nor
    // moved it aside.
    EXPECT_TRUE(QFileInfo(store.filePath() + QStringLiteral("/content")).isDir());
}

// The preparation task inserts from its own thread while the main thread
// changes the same file: every insert must survive.
TEST_F(PreparedStoreTest, WorkerInsertsInterleavedWithMainThreadWritesLoseNothing)
{
    constexpr int inserts = 40;
    const PreparedSessionStore store(paths());
    std::vector<QUuid> inserted;
    std::thread worker([&] {
        // The worker has its own store object, so the two threads share just the file. A lock held
        // as a plain member of one store would not protect this case.
        const PreparedSessionStore own(paths());
        for (int i = 0; i < inserts; ++i) {
            const PreparedSession s = prepared(AppMode::interview, QStringLiteral("a@b.c"));
            // Written by the worker alone and read after the join, so the vector needs no lock.
            inserted.push_back(s.id);
            own.insertAndActivate(s, AppMode::interview);
        }
    });
    for (int i = 0; i < inserts; ++i) {
        store.insertAndActivate(prepared(AppMode::pre, QStringLiteral("a@b.c")), AppMode::pre);
        // No session is in lecture mode, so no entry changes; the call is here to give the
        // worker's inserts one more operation to collide with.
        store.activateSession(QUuid(), AppMode::lecture, QString());
    }
    worker.join();
    const auto list = store.load();
    EXPECT_EQ(list.size(), size_t(2 * inserts));
    // The count of 80 alone could hide a lost session made up for by a duplicate, so each of the
    // worker's ids is looked up too.
    std::set<QUuid> ids;
    for (const auto& s : list)
        ids.insert(s.id);
    for (const QUuid& id : inserted)
        EXPECT_TRUE(ids.count(id));
}

TEST_F(HistoryStoreTest, ScopesOrderAndReplacement)
{
    const RecentHistoryStore store(paths());
    EXPECT_TRUE(store.load(QString()).empty());
    EXPECT_TRUE(store.load(QStringLiteral("a@b.c")).empty());

    store.insert(finished(QString(), 10));
    store.insert(finished(QStringLiteral("a@b.c"), 30));
    store.insert(finished(QStringLiteral("x@y.z"), 20));
    // An account sees its own sessions and the unscoped ones, newest first: 30 and 10, but not 20
    // of the other account.
    EXPECT_EQ(endTimes(store.load(QStringLiteral(" A@B.C\n"))), (std::vector<double>{30, 10}));
    // Without an account just the unscoped session is visible, not those of every account.
    EXPECT_EQ(endTimes(store.load(QString())), (std::vector<double>{10}));
    EXPECT_EQ(endTimes(store.load(QStringLiteral("x@y.z"))), (std::vector<double>{20, 10}));

    // Keeps its id, so inserting it again replaces the stored session instead of adding a second.
    // With its end moved from 30 to 5 it now sorts behind 10.
    RecentHistorySession replaced = store.load(QStringLiteral("a@b.c")).front();
    replaced.endedAt = Timestamp{5};
    store.insert(replaced);
    EXPECT_EQ(endTimes(store.load(QStringLiteral("a@b.c"))), (std::vector<double>{10, 5}));
    // Read from the raw file because load hides other accounts' sessions: 10, 20 and the replaced
    // one make three.
    EXPECT_EQ(Json::decode<std::vector<RecentHistorySession>>(readFile(store.filePath())).size(), 3u);

    store.clear(QStringLiteral("A@b.c"));
    // Clearing an account takes just its own sessions; the unscoped one it could also see stays.
    EXPECT_EQ(endTimes(store.load(QStringLiteral("a@b.c"))), (std::vector<double>{10}));
    EXPECT_EQ(endTimes(store.load(QStringLiteral("x@y.z"))), (std::vector<double>{20, 10}));
    // An empty scope clears the unscoped sessions only, so the other account still has 20.
    store.clear(QString());
    EXPECT_TRUE(store.load(QString()).empty());
    EXPECT_EQ(endTimes(store.load(QStringLiteral("x@y.z"))), (std::vector<double>{20}));
}

TEST_F(HistoryStoreTest, LimitDropsTheOldestOfAnyAccount)
{
    const RecentHistoryStore store(paths());
    // The oldest of all, from another account. With the 19 inserted in the loop it fills the
    // default limit of 20, so the next insert must push it out.
    store.insert(finished(QStringLiteral("other@x.y"), 1));
    for (int i = 2; i <= 20; ++i)
        store.insert(finished(QStringLiteral("a@b.c"), i));
    store.insert(finished(QStringLiteral("a@b.c"), 21));
    EXPECT_TRUE(store.load(QStringLiteral("other@x.y")).empty());
    const auto all = store.load(QStringLiteral("a@b.c"));
    EXPECT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front().endedAt.seconds, 21);
    EXPECT_EQ(all.back().endedAt.seconds, 2);
    // With a limit of 0 not even the session just inserted is kept.
    store.insert(finished(QString(), 22), 0);
    EXPECT_TRUE(store.load(QString()).empty());
}

// A session ended by a clock set back (a reset, a manual change) sorts
// behind all 20: it is still the one kept, and the oldest of the others goes.
TEST_F(HistoryStoreTest, ASessionEndedByAClockSetBackIsNeverTheOneDropped)
{
    const RecentHistoryStore store(paths());
    // Twenty sessions end on days 1 to 20, so the store is full before the late one arrives.
    store.insert(finished(QStringLiteral("other@x.y"), 86400));
    for (int day = 2; day <= 20; ++day)
        store.insert(finished(QStringLiteral("a@b.c"), 86400.0 * day));
    // Ends before all the others. If the limit simply cut the list by end time, this session would
    // be dropped by its own insert.
    const RecentHistorySession justEnded = finished(QStringLiteral("a@b.c"), 0.5);
    store.insert(justEnded);
    EXPECT_TRUE(store.load(QStringLiteral("other@x.y")).empty()) << "the oldest of the others made room";
    const auto all = store.load(QStringLiteral("a@b.c"));
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.back().id, justEnded.id) << "kept, last by its end time";
    EXPECT_EQ(all.front().endedAt.seconds, 86400.0 * 20);
    // Index 19 holds the new session, so index 18 is the oldest of the others. It is day 2, since
    // day 1 was dropped.
    EXPECT_EQ(all[18].endedAt.seconds, 86400.0 * 2);
}

// Sessions ended with the clock wrong, after 20 kept from the last 20 hours:
// every one of them is kept, each pushing out the oldest of the 20 in turn,
// and they show by their end times.
TEST_F(HistoryStoreTest, SessionsEndedLaterAreKeptWhateverTheirClockSays)
{
    constexpr double now = 819'000'000; // December 2026, in seconds since 2001
    constexpr double hour = 3600;
    struct Case {
        const char* name;
        // End times in the order the sessions are inserted, which is not the order in which they
        // sort.
        std::vector<double> laterEnds;
    };
    // Several wrong stamps in a row are the hard case. The first is 23 hours 50 minutes back,
    // older than the oldest of the 20 at 19 hours; sparing just the session being inserted would
    // lose it when the second arrives.
    const Case cases[] = {
        {"three a day behind", {now - 24 * hour + 600, now - 24 * hour + 1200, now - 24 * hour + 1800}},
        {"one stamped 2001", {42}},
        {"a day behind, then the clock right again", {now - 24 * hour, now + hour}},
        {"ahead, then right again", {now + 48 * hour, now + 2 * hour}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the same paths, so what the case before stored must go first.
        QDir(paths().applicationDataDirectory()).removeRecursively();
        const RecentHistoryStore store(paths());
        std::vector<RecentHistorySession> kept;
        // Inserted from 19 hours ago up to now, so kept lists the sessions in the order they
        // really ended, and the later ones are appended to that.
        for (int i = 19; i >= 0; --i)
            kept.push_back(finished(QStringLiteral("a@b.c"), now - i * hour));
        for (const RecentHistorySession& session : kept)
            store.insert(session);
        for (const double end : c.laterEnds) {
            kept.push_back(finished(QStringLiteral("a@b.c"), end));
            store.insert(kept.back());
        }

        const std::vector<RecentHistorySession> loaded = store.load(QStringLiteral("a@b.c"));
        std::vector<QUuid> expected;
        // Each later session pushes out one from the front. With three later ones, kept has 23
        // entries and the expected ids start at index 3; 20 remain in every case.
        for (size_t i = c.laterEnds.size(); i < kept.size(); ++i)
            expected.push_back(kept[i].id);
        std::vector<QUuid> ids;
        for (const RecentHistorySession& session : loaded)
            ids.push_back(session.id);
        // Both lists are sorted to compare which sessions survived; their order is checked apart
        // from that below.
        std::sort(expected.begin(), expected.end());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, expected) << "the later sessions all kept, the oldest of the 20 gone";
        std::vector<double> shown = endTimes(loaded);
        // Rising when read backwards means falling when read forwards, so the newest end time
        // comes first.
        EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << "newest first by end time";
    }
}

TEST_F(HistoryStoreTest, ClearWithoutFileAndCorruptFiles)
{
    const RecentHistoryStore store(paths());
    store.clear(QStringLiteral("a@b.c"));
    // Clearing a history without a file writes an empty list, unlike clearAll of the prepared
    // sessions, which leaves no file.
    EXPECT_EQ(readFile(store.filePath()), QByteArray("[]"));

    QByteArray stored = Json::encode(std::vector{finished(QString(), 1), finished(QString(), 2)});
    // Replaces every occurrence, so both records get a mode that does not decode and nothing is
    // left to read.
    stored.replace("\"lecture\"", "\"seminar\"");
    writeFile(QStringLiteral("data/Quillorbit/recent-history.json"), stored);
    EXPECT_TRUE(store.load(QString()).empty());
    EXPECT_TRUE(store.load(QStringLiteral("a@b.c")).empty());
    store.insert(finished(QString(), 3));
    // The insert copies the file as it was before writing its own, in which the new session stands
    // alone.
    EXPECT_EQ(readFile(store.filePath() + QStringLiteral(".unreadable")), stored);
    EXPECT_EQ(endTimes(store.load(QString())), (std::vector<double>{3}));

    // Clearing the history leaves no kept copy of it behind.
    store.clear(QString());
    EXPECT_FALSE(QFile::exists(store.filePath() + QStringLiteral(".unreadable")));
}

TEST_F(HistoryStoreTest, FileThatCannotBeReadIsNeverOverwritten)
{
    const RecentHistoryStore store(paths());
    // Same setup as for the prepared sessions: a directory with content stands where the file
    // should be.
    QDir().mkpath(store.filePath() + QStringLiteral("/content"));
    EXPECT_TRUE(store.load(QString()).empty());
    EXPECT_THROW(store.insert(finished(QString(), 1)), FileError);
    // A missing file is cleared by writing an empty list, so the store has to tell a path it
    // cannot read from one that does not exist.
    EXPECT_THROW(store.clear(QString()), FileError);
    EXPECT_TRUE(QFileInfo(store.filePath() + QStringLiteral("/content")).isDir());
}

TEST_F(HistoryStoreTest, SurvivesARestart)
{
    // The fraction checks that the end time comes back from JSON exactly; it is compared for
    // equality below, without a tolerance.
    const RecentHistorySession session = finished(QStringLiteral("a@b.c"), 801234567.891);
    // Each step uses a new temporary store, so nothing but the file carries the session over, as
    // after a restart.
    RecentHistoryStore(paths()).insert(session);
    PreparedSessionStore(paths()).insertAndActivate(prepared(AppMode::pre, QStringLiteral("a@b.c")), AppMode::pre);
    const auto history = RecentHistoryStore(paths()).load(QStringLiteral("a@b.c"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, session.id);
    EXPECT_EQ(history[0].endedAt, session.endedAt);
    EXPECT_EQ(history[0].turns.size(), 1u);
    EXPECT_EQ(PreparedSessionStore(paths()).load().size(), 1u);
}

TEST_F(HistoryStoreTest, ConcurrentInsertsAndClearsLoseNothing)
{
    // Both threads insert 15, which makes 30 and is above the default limit of 20. They pass 100
    // so that a missing session means a lost write and not the limit at work.
    constexpr int inserts = 15;
    const RecentHistoryStore store(paths());
    std::thread worker([&] {
        const RecentHistoryStore own(paths());
        for (int i = 0; i < inserts; ++i)
            own.insert(finished(QStringLiteral("a@b.c"), 100 + i), 100);
    });
    for (int i = 0; i < inserts; ++i) {
        store.insert(finished(QStringLiteral("x@y.z"), 200 + i), 100);
        // This account has no sessions, so the clear must remove none, even when the worker
        // inserts at the same moment.
        store.clear(QStringLiteral("nobody@example.com"));
    }
    worker.join();
    EXPECT_EQ(store.load(QStringLiteral("a@b.c")).size(), size_t(inserts));
    EXPECT_EQ(store.load(QStringLiteral("x@y.z")).size(), size_t(inserts));
}

// --- Damaged records of the recent history ---

namespace {

// Goes through the real encoder, so the damage is done to records in the form the store writes.
QJsonArray recordsOf(const std::vector<RecentHistorySession>& sessions)
{
    return QJsonDocument::fromJson(Json::encode(sessions)).array();
}

// Takes the array by value and changes a copy of the record, since at() returns a value; without
// the replace the change would be lost.
QByteArray withRecord(QJsonArray records, int index, const std::function<void(QJsonObject&)>& change)
{
    QJsonObject record = records.at(index).toObject();
    change(record);
    records.replace(index, record);
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

// What a power cut or a stray edit leaves: the file's bytes, and the end
// times of the sessions that still read (stored: 3, 2, 1).
struct HistoryDamage {
    const char* name;
    // Returns bytes and not an array because some damage, such as a cut file, is no longer JSON.
    std::function<QByteArray(const QJsonArray&)> damaged;
    // Newest first, as the store loads them, because the two lists are compared in order.
    std::vector<double> readable;
};

// Combines the fixture's own paths with one damage per run, so the copies kept aside by one case
// cannot appear in another.
class HistoryDamageTest : public TempAppPathsTest, public ::testing::WithParamInterface<HistoryDamage> {};

} // namespace

TEST_P(HistoryDamageTest, EveryRecordThatReadsIsKeptAndTheFileIsKeptAsideOnce)
{
    const RecentHistoryStore store(paths());
    // The sessions are stored as 3, 2, 1, so record index 0 is the one ending at 3. None has a
    // scope, so any account can load them.
    const QByteArray damaged = GetParam().damaged(recordsOf({finished(QString(), 3), finished(QString(), 2), finished(QString(), 1)}));
    writeFile(QStringLiteral("data/Quillorbit/recent-history.json"), damaged);

    const RecentHistoryStore::Loaded loaded = store.loadReportingDamage(QStringLiteral("a@b.c"));
    EXPECT_EQ(endTimes(loaded.sessions), GetParam().readable);
    // The account's load reports the damage beside the sessions it could still read, instead of
    // failing.
    EXPECT_TRUE(loaded.someUnreadable);
    EXPECT_EQ(readFile(store.filePath()), damaged) << "reading changes nothing";

    // True says that records were unreadable and the file was kept aside before this write.
    EXPECT_TRUE(store.insert(finished(QString(), 10)));
    // The copy is the whole file byte for byte, including the records that did read.
    EXPECT_EQ(readFile(store.filePath() + QStringLiteral(".unreadable")), damaged);
    std::vector<double> expected{10};
    expected.insert(expected.end(), GetParam().readable.begin(), GetParam().readable.end());
    // The records that read are carried into the new file behind the inserted one. For readable
    // {3, 1} the list is 10, 3, 1.
    EXPECT_EQ(endTimes(store.load(QString())), expected);

    // The file reads whole again: nothing more is kept aside or reported.
    EXPECT_FALSE(store.insert(finished(QString(), 11)));
    EXPECT_FALSE(store.loadReportingDamage(QString()).someUnreadable);
    EXPECT_FALSE(QFile::exists(store.filePath() + QStringLiteral(".unreadable.2")));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, HistoryDamageTest,
    ::testing::Values(
        HistoryDamage{"a session without its end time",
                      [](const QJsonArray& r) { return withRecord(r, 1, [](QJsonObject& o) { o.remove(QStringLiteral("endedAt")); }); },
                      {3, 1}},
        HistoryDamage{"a turn without its answer translation",
                      [](const QJsonArray& r) {
                          return withRecord(r, 0, [](QJsonObject& o) {
                              // Qt's JSON values are copies, so the changed turn has to be put
                              // back into turns and turns back into the record.
                              QJsonArray turns = o.value(QStringLiteral("turns")).toArray();
                              QJsonObject first = turns.at(0).toObject();
                              // One missing field in a turn costs the whole session: record 0,
                              // ending at 3, is gone, which leaves 2 and 1.
                              first.remove(QStringLiteral("answerTranslation"));
                              turns.replace(0, first);
                              o.insert(QStringLiteral("turns"), turns);
                          });
                      },
                      {2, 1}},
        HistoryDamage{"a mode of no app",
                      [](const QJsonArray& r) { return withRecord(r, 2, [](QJsonObject& o) { o.insert(QStringLiteral("mode"), QStringLiteral("seminar")); }); },
                      {3, 2}},
        HistoryDamage{"a record that is no object",
                      [](QJsonArray r) {
                          // The file is still a valid array; one element is a number, and the
                          // records on both sides of it must still be read.
                          r.replace(1, 42);
                          return QJsonDocument(r).toJson(QJsonDocument::Compact);
                      },
                      {3, 1}},
        HistoryDamage{"a file of NULs", [](const QJsonArray&) { return QByteArray(4096, '\0'); }, {}},
        HistoryDamage{"a file cut short",
                      [](const QJsonArray& r) {
                          // The three records are of about equal size, so the first is complete
                          // before the cut. The array never closes, though, so the text does not
                          // parse and not even that record is read.
                          const QByteArray whole = QJsonDocument(r).toJson(QJsonDocument::Compact);
                          return whole.left(whole.size() / 2);
                      },
                      {}}),
    CaseNameFromLabel());

// Copies kept by earlier runs stay, however many there are.
TEST_F(HistoryStoreTest, KeepingAsideNeverRemovesAnEarlierCopy)
{
    const RecentHistoryStore store(paths());
    const QString base = store.filePath() + QStringLiteral(".unreadable");
    // Lays down five copies under the names the store uses: the bare suffix, then .2 to .5.
    for (int i = 1; i <= 5; ++i)
        writeFile(QStringLiteral("data/Quillorbit/recent-history.json.unreadable") + (i == 1 ? QString() : QLatin1Char('.') + QString::number(i)),
                  "copy " + QByteArray::number(i));
    for (int i = 6; i <= 7; ++i) {
        // The insert after it leaves a good file, so each round has to break the file again.
        writeFile(QStringLiteral("data/Quillorbit/recent-history.json"), "broken " + QByteArray::number(i));
        store.insert(finished(QString(), i));
    }
    // Seven copies are now there. The prepared sessions keep just the latest five, while the
    // history drops none of them.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(readFile(i == 1 ? base : base + QLatin1Char('.') + QString::number(i)), "copy " + QByteArray::number(i));
    EXPECT_EQ(readFile(base + QStringLiteral(".6")), QByteArray("broken 6"));
    EXPECT_EQ(readFile(base + QStringLiteral(".7")), QByteArray("broken 7"));
}

// A full disk: the write fails and says so, and the file stays as it was.
TEST_F(HistoryStoreTest, AFullDiskThrowsAndLeavesTheFileAsItWas)
{
    // Has to be in place before the first insert, so that the file and whatever the write needs
    // beside it share the small disk.
    SmallTmpfs disk(paths().applicationDataDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const RecentHistoryStore store(paths());
    store.insert(finished(QString(), 1));
    const QByteArray before = readFile(store.filePath());
    disk.fill();
    EXPECT_THROW(store.insert(finished(QString(), 2)), FileError);
    // The old bytes must survive, so the failed write may not have truncated or partly filled the
    // file.
    EXPECT_EQ(readFile(store.filePath()), before);
    EXPECT_EQ(endTimes(store.load(QString())), (std::vector<double>{1}));
    disk.release();
    // The same insert succeeds once there is room, so the failure left nothing behind that blocks
    // later writes.
    store.insert(finished(QString(), 2));
    EXPECT_EQ(endTimes(store.load(QString())), (std::vector<double>{2, 1}));
}

// Why sessions a quit could not keep were lost: noted in its words where they
// fit, and where no folder has room at all as an empty note, which still
// reads as one; forgotten once said.
TEST_F(HistoryStoreTest, TheNoteOfSessionsNotKeptReadsBackWithOrWithoutItsWords)
{
    const UnarchivedHistoryStore store(paths());
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "every folder full" : "room");
        // Created inside the loop, so each round sets up its own three folders before it fills
        // them or leaves them with room.
        SmallTmpfs data(paths().applicationDataDirectory());
        SmallTmpfs state(paths().stateDirectory());
        SmallTmpfs runtime(paths().runtimeDirectory());
        if (!data.mounted() || !state.mounted() || !runtime.mounted())
            GTEST_SKIP() << data.why().toStdString();
        if (full) {
            data.fill();
            state.fill();
            runtime.fill();
            // Shows that there really is no room for the sessions, so the note below is written
            // under the condition it is meant for.
            EXPECT_THROW(store.keep({finished(QString(), 1)}), FileError);
        }
        // No note exists yet: the failed keep does not write one itself, and the round before left
        // none.
        EXPECT_FALSE(store.notKeptReason().has_value());
        ASSERT_TRUE(store.noteNotKept(QStringLiteral("磁盘配额已用完")));
        // Compares an optional with a string, so no note would fail in both rounds. On full disks
        // the note must exist and be empty, which differs from having no note.
        EXPECT_EQ(store.notKeptReason(), full ? QString() : QStringLiteral("磁盘配额已用完"));
        store.forgetNotKept();
        EXPECT_FALSE(store.notKeptReason().has_value());
    }
}
