#include "platform/ui/UIExtensions.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/core/MainQueue.hpp"

namespace platform {
namespace {

/// Resizes the pinned view along with its parent.
class EdgePin : public QObject {
 public:
  EdgePin(QWidget* view, QWidget* parent) : QObject(view), view_(view), parent_(parent) {
    parent->installEventFilter(this);
    view->setGeometry(parent->rect());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent_ && event->type() == QEvent::Resize && view_ && view_->parentWidget() == parent_) {
      view_->setGeometry(parent_->rect());
    }
    return false;
  }

 private:
  QPointer<QWidget> view_;
  QPointer<QWidget> parent_;
};

/// Runs a fit when its window is first exposed, then goes.
class FramedFitter : public QObject {
 public:
  FramedFitter(QWidget* window, std::function<void()> fit) : QObject(window), window_(window), fit_(std::move(fit)) {
    window->winId();  // the platform window, whose exposure is watched
    window->windowHandle()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_->windowHandle() == watched && window_->windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      auto fit = std::move(fit_);
      deleteLater();
      fit();
    }
    return false;
  }

 private:
  QWidget* window_;
  std::function<void()> fit_;
};

/// Deletes the direct children of `owner` of type `T`. (findChildren<T> cannot tell a class
/// without a meta-object of its own from any other object: it would take every child.)
template <typename T>
void deleteChildrenOfType(QObject& owner) {
  const QObjectList children = owner.children();
  for (QObject* child : children) delete dynamic_cast<T*>(child);
}

/// Prints after the current main-queue turn, like the program's deferred log lines.
void printLater(std::string text) {
  MainQueue::async([line = std::move(text)] { printNow(line); });
}

/// A URL as the text forms it, or nothing (empty text, spaces, bad escapes and the like).
std::optional<QUrl> urlFromText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

/// Larger pictures are refused rather than read into memory.
constexpr qint64 maxImageBytes = qint64{64} << 20;

QNetworkAccessManager& network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
  return *manager;
}

/// Reads a whole web resource; `done` gets the bytes, or nothing when the transfer failed
/// (an HTTP error status still delivers its body). Runs on the GUI thread without blocking it.
void fetch(const QUrl& url, std::function<void(std::optional<QByteArray>, QNetworkReply&)> done) {
  QNetworkRequest request(url);
  request.setTransferTimeout(60000);
  QNetworkReply* reply = network().get(request);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > maxImageBytes) reply->abort();  // a failed transfer, as any cancelled one
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
    reply->deleteLater();
    if (transferFailed(*reply)) {
      done(std::nullopt, *reply);
    } else {
      done(reply->readAll(), *reply);
    }
  });
}

}  // namespace

bool transferFailed(const QNetworkReply& reply) {
  const QNetworkReply::NetworkError error = reply.error();
  if (error == QNetworkReply::NoError) return false;
  const bool brokeOff = error <= QNetworkReply::UnknownNetworkError || error == QNetworkReply::ProtocolFailure;
  return brokeOff || !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QRect keptInside(QRect rect, const QRect& area) {
  rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
  rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
  return rect;
}

QSize roomForContent(const QWidget* window, const QScreen& screen) {
  const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
  return screen.availableGeometry().size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void fitAgainWhenFramed(QWidget* window, std::function<void()> fit) {
  if (!window || !fit) return;
  deleteChildrenOfType<FramedFitter>(*window);
  new FramedFitter(window, std::move(fit));
}

void pinToSuperviewEdges(QWidget* view) {
  if (!view || !view->parentWidget()) return;
  deleteChildrenOfType<EdgePin>(*view);
  new EdgePin(view, view->parentWidget());
}

ImageView::ImageView(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(1, 1);
}

void ImageView::setImage(const QImage& image) {
  image_ = image;
  refresh();
}

void ImageView::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refresh();
}

void ImageView::refresh() {
  if (image_.isNull()) {
    clear();
    return;
  }
  setPixmap(QPixmap::fromImage(image_).scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ImageView::loadFrom(const std::string& URLAddress) {
  auto url = urlFromText(URLAddress);
  if (!url) {
    printLater("UIImageView::loadFrom() : Could not encode url string : " + URLAddress);
    return;
  }
  QPointer<ImageView> weak(this);
  MainQueue::async([weak, url = *url] {
    auto assign = [weak](const QByteArray& bytes) {
      const QImage image = QImage::fromData(bytes);
      if (!image.isNull() && weak) {
        weak->setImage(image);
      } else {
        printLater("UIImageView::loadFrom() : Could not assign image.");
      }
    };
    if (url.isLocalFile()) {
      auto bytes = readFile(url.toLocalFile().toStdString(), static_cast<std::size_t>(maxImageBytes));
      if (!bytes) {
        printLater("UIImageView::loadFrom() : Could not encode image data.");
        return;
      }
      assign(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
      return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
      printLater("UIImageView::loadFrom() : Could not encode image data.");
      return;
    }
    fetch(url, [assign](std::optional<QByteArray> bytes, QNetworkReply&) {
      if (!bytes) {
        printLater("UIImageView::loadFrom() : Could not encode image data.");
        return;
      }
      assign(*bytes);
    });
  });
}

void ImageView::getImageFromURLString(const std::string& imageURLString) {
  auto url = urlFromText(imageURLString);
  if (!url) return;
  QPointer<ImageView> weak(this);
  fetch(*url, [weak](std::optional<QByteArray> bytes, QNetworkReply& reply) {
    if (!bytes) {
      printNow(reply.errorString().toStdString());
      return;
    }
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
      printNow("Fetched image successfully");
    }
    if (weak) weak->setImage(QImage::fromData(*bytes));
  });
}

}  // namespace platform
