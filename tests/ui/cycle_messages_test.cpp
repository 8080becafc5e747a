// The tray messages of the cycles: one per cycle, the changes first and then the trouble, a
// cycle's mail named in it when its result comes in time and told on its own when it comes
// later; the trouble that stands until a cycle goes well.
#include "ui/cycle_messages.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

tw::CycleWords changesIn(int count, std::vector<tw::Notice> troubles = {}) {
    tw::CycleWords words;
    words.summary = count == 1 ? "1 change" : std::to_string(count) + " changes";
    words.changes = words.summary + " in /home/me/Photos";
    words.troubles = std::move(troubles);
    return words;
}

tw::CycleWords noChanges() {
    tw::CycleWords words;
    words.summary = "no changes";
    return words;
}

tw::MailEnd cycleMail(const std::optional<tw::Notice>& failure) {
    return {false, failure, failure.has_value()};
}

const tw::Notice kNotSent{"The notification mail was not sent", "the server did not answer"};

tw::TrayMessage messageAt(const QSignalSpy& spy, int index) {
    return spy.at(index).at(0).value<tw::TrayMessage>();
}

}  // namespace

Q_DECLARE_METATYPE(tw::TrayMessage)

class CycleMessagesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { qRegisterMetaType<tw::TrayMessage>(); }

    void aMailThatFailsInTimeIsNamedAfterTheChangesInTheOneMessage() {
        tw::CycleMessages messages(60s);
        QSignalSpy shown(&messages, &tw::CycleMessages::message);
        messages.cycleEnded(changesIn(4), true);
        QCOMPARE(shown.size(), 0);  // waiting for the mail
        messages.mailEnded(cycleMail(kNotSent));
        QCOMPARE(shown.size(), 1);
        const tw::TrayMessage message = messageAt(shown, 0);
        QCOMPARE(message.title, QStringLiteral("Treewarden"));
        QCOMPARE(message.text, QStringLiteral("4 changes in /home/me/Photos. The notification mail "
                                              "was not sent: the server did not answer"));
        QVERIFY(message.warning);
        QVERIFY(message.opensChanges);
        QCOMPARE(messages.troubleText(),
                 QStringLiteral("The notification mail was not sent: the server did not answer"));
    }

    void aMailThatWentLetsTheMessageGoAtOnce() {
        tw::CycleMessages messages(60s);
        QSignalSpy shown(&messages, &tw::CycleMessages::message);
        messages.cycleEnded(changesIn(2), true);
        messages.mailEnded(cycleMail(std::nullopt));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(messageAt(shown, 0).text, QStringLiteral("2 changes in /home/me/Photos"));
        QVERIFY(!messageAt(shown, 0).warning);
        QVERIFY(messages.trouble().empty());
    }

    // The message does not wait for ever; what the mail came to later is a message of its
    // own, and trouble until a cycle goes well.
    void aMailResultThatComesLateIsAMessageOfItsOwn() {
        tw::CycleMessages messages(100ms);
        QSignalSpy shown(&messages, &tw::CycleMessages::message);
        QSignalSpy troubled(&messages, &tw::CycleMessages::troubleChanged);
        messages.cycleEnded(changesIn(3), true);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(messageAt(shown, 0).text, QStringLiteral("3 changes in /home/me/Photos"));
        messages.mailEnded(cycleMail(kNotSent));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(messageAt(shown, 1).title, QString::fromStdString(kNotSent.title));
        QCOMPARE(messageAt(shown, 1).text, QString::fromStdString(kNotSent.text));
        QVERIFY(messageAt(shown, 1).warning);
        QVERIFY(!messageAt(shown, 1).opensChanges);
        QCOMPARE(troubled.size(), 1);
        QCOMPARE(messages.trouble(), std::vector<tw::Notice>{kNotSent});

        messages.cycleEnded(noChanges(), false);
        QCOMPARE(shown.size(), 2);  // nothing to tell
        QVERIFY(messages.trouble().empty());
        QCOMPARE(troubled.size(), 2);
    }

    // A cycle run at once after another (Check Now) shows the message held for the first
    // first; the mails end in the order of their cycles.
    void theMailsOfTwoCyclesGoToTheirOwnMessages() {
        tw::CycleMessages messages(60s);
        QSignalSpy shown(&messages, &tw::CycleMessages::message);
        messages.cycleEnded(changesIn(1), true);
        messages.cycleEnded(changesIn(5), true);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(messageAt(shown, 0).text, QStringLiteral("1 change in /home/me/Photos"));
        messages.mailEnded(cycleMail(kNotSent));  // the first cycle's, late
        QCOMPARE(shown.size(), 2);
        QCOMPARE(messageAt(shown, 1).title, QString::fromStdString(kNotSent.title));
        messages.mailEnded(cycleMail(std::nullopt));  // the second's, in time
        QCOMPARE(shown.size(), 3);
        QCOMPARE(messageAt(shown, 2).text, QStringLiteral("5 changes in /home/me/Photos"));
    }

    // A mail the outbox kept is not the cycle's: the cycle's message still waits for its own.
    void aKeptMailIsToldOnItsOwn() {
        tw::CycleMessages messages(60s);
        QSignalSpy shown(&messages, &tw::CycleMessages::message);
        messages.cycleEnded(changesIn(2), true);
        messages.mailEnded({true, tw::Notice{"Notification mail sent", "sent now."}, false});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(messageAt(shown, 0).title, QStringLiteral("Notification mail sent"));
        QVERIFY(!messageAt(shown, 0).warning);
        messages.mailEnded(cycleMail(std::nullopt));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(messageAt(shown, 1).text, QStringLiteral("2 changes in /home/me/Photos"));
    }

    void troubleWithoutChangesIsTitledByTheFirstTrouble() {
        tw::CycleMessages messages(60s);
        QSignalSpy shown(&messages, &tw::CycleMessages::message);
        tw::CycleWords words = noChanges();
        words.troubles = {{"The snapshot was not rewritten", "the disk is full."},
                          {"Reported by name this time", "no precise snapshot yet"}};
        messages.cycleEnded(words, false);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(messageAt(shown, 0).title, QStringLiteral("The snapshot was not rewritten"));
        QCOMPARE(messageAt(shown, 0).text,
                 QStringLiteral("the disk is full. Reported by name this time: no precise "
                                "snapshot yet"));
        QVERIFY(messageAt(shown, 0).warning);
        QVERIFY(!messageAt(shown, 0).opensChanges);

        // Held back again for the same reason: not told again, and still standing.
        tw::CycleWords again;
        again.summary = "nothing reported";
        again.sameTroubleAsBefore = true;
        messages.cycleEnded(again, false);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(messages.trouble().size(), std::size_t{2});
    }
};

QTEST_GUILESS_MAIN(CycleMessagesTest)
#include "cycle_messages_test.moc"
