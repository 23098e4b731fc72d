// The record in a real PostgreSQL database that the test starts: two nodes in one database add
// up to their counters' advance in the month query of docs/history.md; a server stopped under
// the program and across a restart gets every row once; a server that never answers delays no
// packet; a wrong password is one line and no busy retrying.
#include "postgres_server.h"
#include "record_rig.h"
#include "server_history_store.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

PostgresServer &server()
{
    static PostgresServer s; // initdb once for the whole test program
    return s;
}

HistoryServer address(const QString &url)
{
    QString problem;
    return *parseHistoryServer(url, &problem);
}

// The month query of docs/history.md, for one node.
Counters monthOf(const QString &node)
{
    const QString name = QStringLiteral("look-pg");
    Counters c{};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const HistoryServer a = address(server().url());
        db.setHostName(a.host);
        db.setPort(a.port);
        db.setUserName(a.user);
        db.setPassword(a.password);
        db.setDatabaseName(a.database);
        QSqlQuery q(db);
        if (db.open() && q.exec(QStringLiteral(
                             "SELECT node, sum(ch1_ws), sum(ch2_ws), sum(ch1_generated_ws), sum(ch2_generated_ws)"
                             " FROM minutes WHERE start_utc >= extract(epoch FROM timestamptz '2026-03-01 00:00 UTC')"
                             " AND start_utc < extract(epoch FROM timestamptz '2026-04-01 00:00 UTC')"
                             " GROUP BY node ORDER BY node")))
            while (q.next())
                if (q.value(0).toString() == node)
                    c = {q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong(),
                         q.value(4).toLongLong()};
    }
    QSqlDatabase::removeDatabase(name);
    return c;
}

std::unique_ptr<HistoryStore> storeAt(const QString &url, const QString &spool, int memoryRows = 1440)
{
    HistoryServer a = address(url);
    a.connectTimeoutS = 2;
    return std::make_unique<ServerHistoryStore>(a, spool, SqlHistoryStore::Access::ReadWrite, memoryRows);
}

// Starts a run and lets the worker's answer to where the record stands arrive.
bool startSettled(RecordRig &rig)
{
    rig.start();
    QSignalSpy read(rig.run->recorder.store(), &HistoryStore::resumeRead);
    return read.wait(10000);
}

} // namespace

class TestHistoryServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString error = server().start();
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
    }

    void twoNodesInOneDatabase()
    {
        RecordRig kitchen, garage;
        for (auto [rig, node] : {std::pair{&kitchen, "kitchen"}, std::pair{&garage, "garage"}}) {
            rig->node = QString::fromLatin1(node);
            rig->makeStore = [rig] { return storeAt(server().url(), rig->dir.filePath(QStringLiteral("spool.sqlite"))); };
            QVERIFY(startSettled(*rig));
        }
        kitchen.stream(1); // the rows count from the first packet on
        garage.stream(1);
        const Counters k0 = kitchen.run->statics(), g0 = garage.run->statics();
        for (int minute = 0; minute < 5; ++minute) {
            kitchen.stream(60, 500, 200);
            garage.stream(60, 1300, 0, 250);
        }
        const Counters k = kitchen.run->statics() - k0, g = garage.run->statics() - g0;
        kitchen.end();
        garage.end();
        QCOMPARE(monthOf(QStringLiteral("kitchen")), k);
        QCOMPARE(monthOf(QStringLiteral("garage")), g);
    }

    // Stopped under the running program, which then ends and starts again while it is away;
    // memory holds two batches, so the rest wait in the local file.
    void serverAwayAndBack()
    {
        RecordRig rig;
        rig.node = QStringLiteral("shed");
        const QString spool = rig.dir.filePath(QStringLiteral("spool.sqlite"));
        rig.makeStore = [&] { return storeAt(server().url(), spool, 2); };
        QVERIFY(startSettled(rig));
        rig.stream(1);
        const Counters first = rig.run->statics();
        rig.stream(120);
        QVERIFY(server().stop().isEmpty());
        rig.stream(300);
        QTRY_COMPARE(rig.run->log.lines.size(), 1);
        QVERIFY(rig.run->log.lines[0].startsWith(u"Error: the energy record could not be written"));
        rig.end();
        QVERIFY(startSettled(rig)); // from the outbox's latest batch
        rig.stream(180);
        QVERIFY(server().start().isEmpty());
        rig.stream(120);
        QTRY_VERIFY(rig.run->log.lines.join(u'\n').contains(u"written to postgresql://orvo@127.0.0.1"));
        const Counters advance = rig.run->statics() - first;
        rig.end();
        QCOMPARE(monthOf(QStringLiteral("shed")), advance);
    }

    void silentServerDelaysNothing()
    {
        QTcpServer mute; // accepts, says nothing
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        const QString url = QStringLiteral("postgresql://orvo:secret@127.0.0.1:%1/postgres").arg(mute.serverPort());
        RecordRig rig;
        rig.makeStore = [&] { return storeAt(url, rig.dir.filePath(QStringLiteral("spool.sqlite"))); };
        rig.start();
        QElapsedTimer t;
        t.start();
        rig.stream(180); // three minutes' writes and a resume read handed over
        QCoreApplication::processEvents();
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
        rig.end();
    }

    void wrongPasswordOneLine()
    {
        RecordRig rig;
        rig.node = QStringLiteral("attic");
        rig.makeStore = [&] { return storeAt(server().url(QStringLiteral("wrong")), rig.dir.filePath(QStringLiteral("spool.sqlite"))); };
        const int before = int(server().logText().count(QStringLiteral("password authentication failed")));
        rig.start();
        rig.stream(300);
        QTRY_COMPARE(rig.run->log.lines.size(), 1);
        QTest::qWait(200);
        QCOMPARE(rig.run->log.lines.size(), 1);
        QVERIFY2(rig.run->log.lines[0].contains(u"password"), qPrintable(rig.run->log.lines[0]));
        rig.end();
        // One login a minute at most, not a loop.
        const int tries = int(server().logText().count(QStringLiteral("password authentication failed"))) - before;
        QVERIFY2(tries >= 1 && tries <= 12, qPrintable(QString::number(tries)));
    }

    void cleanupTestCase() { server().stop(); }
};

QTEST_GUILESS_MAIN(TestHistoryServer)
#include "tst_history_server.moc"
