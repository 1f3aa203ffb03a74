#pragma once
// A small HTTP server for the Qt tests: it serves fixed pages by path on 127.0.0.1, one request
// per connection (or half a page, as a server that goes away does), and answers any other path
// with a 404 and a short text. It runs on the Qt event loop of the test, so a test lets events
// run (uitest::spinUntil) while a request is under way. Header-only, like the Qt test
// environment: the test programs without Qt never include it.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <utility>

namespace uitest {

class LoopbackHttpServer {
 public:
  struct Page {
    QByteArray contentType;
    QByteArray body;
    /// The header announces the whole body, but the connection closes halfway through it.
    bool cutShort = false;
  };

  /// Listens on a free port of 127.0.0.1 and serves `pages` by path.
  explicit LoopbackHttpServer(std::map<QString, Page> pages) : pages_(std::move(pages)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  /// "http://127.0.0.1:<port><path>".
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

 private:
  void answer(QTcpSocket* socket) {
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    pending_.erase(socket);
    const auto it = pages_.find(path);
    const bool found = it != pages_.end();
    const Page page = found ? it->second : Page{"text/plain", "nothing here"};
    const QByteArray sent = page.cutShort ? page.body.first(page.body.size() / 2) : page.body;
    socket->write((found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") + QByteArray("\r\nContent-Type: ") +
                  page.contentType + "\r\nContent-Length: " + QByteArray::number(page.body.size()) +
                  "\r\nConnection: close\r\n\r\n" + sent);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QString, Page> pages_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

}  // namespace uitest
