// SPDX-License-Identifier: GPL-3.0-or-later
// Reaching the session bus within the link's timeout: the real bus of the test
// session is usable; buses that take the connection and never answer, answer
// the sign-in but not the registration, or speak nonsense are not; transports
// the check does not speak are left to QtDBus. A link over a bus that is not
// usable finds no server, within its timeout.
#include "platform/dde/SessionBus.h"
#include "platform/dde/Link.h"
#include "support/FakeBus.h"

#include "support/ScopedEnv.h"
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using dde::BusReach;

namespace {

constexpr int Timeout = 1000; // ms

const char* NameOf(BusReach reach) {
    switch (reach) {
    case BusReach::Usable:
        return "usable";
    case BusReach::Unusable:
        return "unusable";
    case BusReach::NotChecked:
        return "not checked";
    }
    return "?";
}

QString RealSessionBus() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

TEST(SessionBusTest, BusesThatDoNotWorkAreUnusable) {
    const struct {
        FakeBus::Kind kind;
        const char* what;
    } rows[] = {
        {FakeBus::Kind::Silent, "takes the connection and never answers"},
        {FakeBus::Kind::SignInOnly, "answers the sign-in, never the registration"},
        {FakeBus::Kind::Nonsense, "answers the sign-in with nonsense"},
        {FakeBus::Kind::Closes, "closes the connection at once"},
    };
    for (const auto& row : rows) {
        FakeBus bus(row.kind);
        ASSERT_TRUE(bus.listening());
        EXPECT_STREQ(NameOf(dde::ReachBus(bus.address(), Timeout)), "unusable") << row.what;
        EXPECT_EQ(bus.connections(), 1) << row.what;
    }
}

TEST(SessionBusTest, NothingListeningIsUnusable) {
    QTemporaryDir dir;
    for (const QString& address :
         {"unix:path=" + dir.filePath("none"), QString("unix:abstract=vok-no-such-bus-here"),
          "unix:path=" + QString(200, 'x'), QString("unix:path=")})
        EXPECT_STREQ(NameOf(dde::ReachBus(address, Timeout)), "unusable") << address.toStdString();
}

TEST(SessionBusTest, TransportsAndSignInsItDoesNotSpeakAreLeftToQtDBus) {
    for (const char* address :
         {"tcp:host=127.0.0.1,port=1", "autolaunch:", "unixexec:path=/bin/false", "nonsense"})
        EXPECT_STREQ(NameOf(dde::ReachBus(address, Timeout)), "not checked") << address;
    FakeBus refusing(FakeBus::Kind::RefusesSignIn);
    EXPECT_STREQ(NameOf(dde::ReachBus(refusing.address(), Timeout)), "not checked");
}

TEST(SessionBusTest, EscapedPathsAreReached) {
    FakeBus bus(FakeBus::Kind::RefusesSignIn, "bus, with;odd=chars%");
    ASSERT_TRUE(bus.listening());
    EXPECT_STREQ(NameOf(dde::ReachBus(bus.address(), Timeout)), "not checked")
        << bus.address().toStdString();
    EXPECT_EQ(bus.connections(), 1);
}

TEST(SessionBusTest, TheTestSessionsBusIsUsable) {
    if (RealSessionBus().isEmpty())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    EXPECT_STREQ(NameOf(dde::ReachBus(RealSessionBus(), Timeout)), "usable")
        << RealSessionBus().toStdString();
    EXPECT_STREQ(NameOf(dde::ReachSessionBus(Timeout)), "usable");
    // Entries are tried in order; the first where something listens is the bus.
    QTemporaryDir dir;
    EXPECT_STREQ(NameOf(dde::ReachBus("unix:path=" + dir.filePath("none") + ";" + RealSessionBus(),
                                      Timeout)),
                 "usable");
    FakeBus silent(FakeBus::Kind::Silent);
    EXPECT_STREQ(NameOf(dde::ReachBus(silent.address() + ";" + RealSessionBus(), Timeout)),
                 "unusable");
    EXPECT_STREQ(NameOf(dde::ReachBus("tcp:host=127.0.0.1,port=1;" + RealSessionBus(), Timeout)),
                 "not checked");
}

TEST(SessionBusTest, WithoutAnAddressTheRuntimeFoldersBusIsTried) {
    FakeBus silent(FakeBus::Kind::Silent, "bus");
    ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFileInfo(silent.path()).path().toLocal8Bit());
    EXPECT_STREQ(NameOf(dde::ReachSessionBus(Timeout)), "unusable");
    EXPECT_EQ(silent.connections(), 1);
    QTemporaryDir empty;
    ScopedEnv none("XDG_RUNTIME_DIR", empty.path().toLocal8Bit());
    EXPECT_STREQ(NameOf(dde::ReachSessionBus(Timeout)), "not checked");
}

// The conversation cannot open over a bus that does not answer: no server, and
// the wait is the link's timeout, not for ever.
TEST(SessionBusTest, ALinkOverABusThatNeverAnswersFindsNoServer) {
    for (FakeBus::Kind kind : {FakeBus::Kind::Silent, FakeBus::Kind::SignInOnly}) {
        FakeBus bus(kind);
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
        dde::Link link;
        link.LinkTopic = "ProgMan|Progman";
        link.LinkTimeout = 5;
        try {
            link.SetLinkMode(2);
            FAIL() << "the link opened over a bus that never answers";
        } catch (const dde::DdeError& e) {
            EXPECT_EQ(e.failure(), dde::Failure::NoServer);
            EXPECT_EQ(e.number(), 282);
        }
        EXPECT_EQ(link.LinkMode(), 0);
        EXPECT_EQ(bus.connections(), 1);
        EXPECT_THROW(link.LinkExecute("[CreateGroup(X,X.GRP)]"), dde::DdeError);
    }
}

} // namespace
