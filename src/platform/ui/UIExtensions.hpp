#pragma once
// Small additions to widgets: pinning a view to its parent's edges, keeping a window on the
// screen, an image view that loads its picture from a URL text, and what a failed web transfer
// is. (Colour components are `Color::redValue()` and friends.)
#include <QImage>
#include <QLabel>
#include <QRect>
#include <functional>
#include <string>

class QNetworkReply;
class QScreen;
class QWidget;

namespace platform {

/// `rect` moved (not resized) so that it lies inside `area`; where it is larger than `area`, its
/// left or top edge lies on the area's.
QRect keptInside(QRect rect, const QRect& area);

/// The most room a window's content may take on `screen` so that its frame (title bar and
/// borders, as far as the window manager has drawn them yet) fits the screen's available area.
/// Logical pixels, so a scale factor counts.
QSize roomForContent(const QWidget* window, const QScreen& screen);

/// Runs `fit` once more when `window` is next exposed: only then has the window manager framed
/// it, so only then are its frame's margins known (before, they count as none). Replaces a
/// `fit` still waiting for the same window.
void fitAgainWhenFramed(QWidget* window, std::function<void()> fit);

/// Keeps `view` covering its parent widget exactly, also when the parent is resized. Does
/// nothing for a view without a parent.
void pinToSuperviewEdges(QWidget* view);

/// Whether a finished web reply brought nothing to show: no response at all, or one that broke
/// off before its whole body had come (the connection closed, a timeout, a transfer that breaks
/// the protocol). A server's error page (an HTTP error status and its body) is one to show.
bool transferFailed(const QNetworkReply& reply);

/// A label that shows one image, scaled to fit.
class ImageView : public QLabel {
 public:
  explicit ImageView(QWidget* parent = nullptr);

  /// The image shown; a null QImage when there is none.
  const QImage& image() const { return image_; }
  /// Shows `image` (a null image clears the view).
  void setImage(const QImage& image);

  /// Loads the picture at `URLAddress` (file, http or https) after the current main-queue turn.
  /// Logs through the main queue: "UIImageView::loadFrom() : Could not encode url string : "
  /// and the text when it forms no URL (nothing is loaded); "UIImageView::loadFrom() : Could not
  /// encode image data." when reading fails; "UIImageView::loadFrom() : Could not assign image."
  /// when the bytes are no image or the view is gone. A failed load leaves the image unchanged.
  void loadFrom(const std::string& URLAddress);

  /// Fetches `imageURLString` and shows whatever image the response holds: a transfer error
  /// prints its description and changes nothing; an HTTP 200 prints "Fetched image
  /// successfully"; then the view shows the decoded body, or no image when it is none. A text
  /// that forms no URL does nothing.
  void getImageFromURLString(const std::string& imageURLString);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  QImage image_;
};

}  // namespace platform
