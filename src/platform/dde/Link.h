// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link label's DDE conversation over the D-Bus session bus. An application
// name maps to the bus name org.vokand.dde.<name in lower case>, the topic to the
// object path /<topic in lower case>, a request to Execute(s) of interface
// org.vokand.dde.Conversation.
#include <QString>
#include <cstdint>
#include <exception>

namespace dde {

enum class Failure { NoServer, Refused, Timeout, NotOpen };

QString
FailureName(Failure f); // "no-server" (also without an open conversation), "refused", "timeout"

class DdeError : public std::exception {
  public:
    explicit DdeError(Failure f) : failure_(f) {}
    Failure failure() const { return failure_; }
    // The runtime's error number: 282 no answer to the initiate, 285 refused,
    // 286 timeout, 282 without an open conversation too.
    int16_t number() const;
    const char* what() const noexcept override { return "DDE failure"; }

  private:
    Failure failure_;
};

class Link {
  public:
    QString LinkTopic;        // "Application|Topic"
    int16_t LinkTimeout = 50; // tenths of a second a request may wait

    // 2 opens a manual conversation (DdeError NoServer when the name has no
    // owner and cannot be activated, or when the session bus does not answer
    // the connection and registration within LinkTimeout); 0 closes it.
    void SetLinkMode(int16_t mode);
    int16_t LinkMode() const { return mode_; }
    // Sends one execute string in the open conversation.
    void LinkExecute(const QString& command);

    static QString BusNameOf(const QString& application);
    static QString ObjectPathOf(const QString& topic);
    static constexpr const char* Interface = "org.vokand.dde.Conversation";

  private:
    int TimeoutMs() const;

    int16_t mode_ = 0;
    QString service_;
    QString path_;
};

} // namespace dde
