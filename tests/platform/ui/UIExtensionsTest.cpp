/*
 * These tests cover small UI helpers: colour components read back from the Color constructors,
 * pinning a widget to its parent's edges, and ImageView loading from local file URLs and from a
 * loopback HTTP server. Image loads run later on the main queue or the network, so each check
 * settles or spins the event loop before it looks at the view. A captured console records the
 * messages the view prints when a load fails. The ImageLoading fixture gives each test a new temp
 * folder and an empty main queue, so work queued by earlier tests cannot land in this one.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPointer>
#include <QTcpServer>

#include "platform/core/Console.hpp"
#include "platform/core/Files.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/UIExtensions.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/QtTestEnvironment.hpp"
#include "support/TestSupport.hpp"

namespace {

using platform::Color;

TEST(ColorComponents, RedGreenBlueAlpha) {
  // Each case pairs a constructor with the components it must give within 1e-12: fromWhite gives
  // equal red, green and blue with full alpha, clear is all zero, and withAlphaComponent replaces
  // only the alpha.
  struct Case {
    Color color;
    double r, g, b, a;
  } cases[] = {
      {Color::fromRGBA(0.8, 0.4, 0.4, 1.0), 0.8, 0.4, 0.4, 1.0},
      {Color::fromHSBA(1.0 / 3.0, 1.0, 1.0, 0.5), 0.0, 1.0, 0.0, 0.5},  // pure green from HSB
      {Color::fromWhite(0.753), 0.753, 0.753, 0.753, 1.0},
      {Color::clear(), 0, 0, 0, 0},
      {Color::red().withAlphaComponent(64.0 / 127.0), 1, 0, 0, 64.0 / 127.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.color.redValue(), c.r, 1e-12);
    EXPECT_NEAR(c.color.greenValue(), c.g, 1e-12);
    EXPECT_NEAR(c.color.blueValue(), c.b, 1e-12);
    EXPECT_NEAR(c.color.alphaValue(), c.a, 1e-12);
  }
}

TEST(PinToSuperviewEdges, FollowsTheParentAndIgnoresOrphans) {
  uitest::app();
  QWidget orphan;
  orphan.setGeometry(1, 2, 3, 4);
  // A widget with no parent has nothing to pin to, so its geometry stays the same and no helper
  // object is added to it as a child.
  platform::pinToSuperviewEdges(&orphan);
  EXPECT_EQ(orphan.geometry(), QRect(1, 2, 3, 4));
  EXPECT_TRUE(orphan.children().isEmpty());

  QWidget parent;
  parent.resize(300, 200);
  parent.show();
  auto* child = new QWidget(&parent);
  child->setGeometry(5, 5, 10, 10);
  QPointer<QWidget> grandchild = new QWidget(child);
  platform::pinToSuperviewEdges(child);
  platform::pinToSuperviewEdges(child);  // pinning twice is the same as once
  EXPECT_EQ(child->geometry(), QRect(0, 0, 300, 200));
  EXPECT_TRUE(grandchild);  // the view keeps what it holds
  // The child still fills the parent after this resize, so pinning keeps following the parent
  // instead of copying its size once.
  parent.resize(640, 480);
  EXPECT_EQ(child->geometry(), QRect(0, 0, 640, 480));
}

// Encodes a 4x3 image filled with one colour as PNG bytes in memory, used both as files and as
// HTTP bodies.
QByteArray pngBytes(QColor color) {
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ImageLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::app();
    // Drops main-queue work left by earlier tests so that a stale load cannot reach this test's
    // view.
    platform::MainQueue::discardPending();
    folder = testsupport::makeTempFolder("images");
  }
  std::string writeFile(const std::string& name, const QByteArray& bytes) {
    const std::string path = folder + "/" + name;
    platform::writeFileAtomically(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return path;
  }
  std::string folder;
  platform::ImageView view;
};

TEST_F(ImageLoading, LoadFromLocalFileURLs) {
  // The good URL is fully percent-encoded, so the space in the file name reaches loadFrom encoded
  // and must be decoded back into the path.
  const QString good = QUrl::fromLocalFile(QString::fromStdString(writeFile("red image.png", pngBytes(Qt::red)))).toString(QUrl::FullyEncoded);
  const QString junk = QUrl::fromLocalFile(QString::fromStdString(writeFile("junk.png", "not a picture"))).toString();

  platform::ScopedConsoleCapture console;
  // A string that is not a URL fails without touching the image; its message is checked after
  // settling.
  view.loadFrom("not a url");
  EXPECT_TRUE(view.image().isNull());
  uitest::settle();
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"UIImageView::loadFrom() : Could not encode url string : not a url"}));

  console.clear();
  view.loadFrom(good.toStdString());
  EXPECT_TRUE(view.image().isNull());  // loads after the current main-queue turn
  uitest::settle();
  ASSERT_FALSE(view.image().isNull());
  EXPECT_EQ(view.image().size(), QSize(4, 3));
  EXPECT_TRUE(console.lines().empty());

  // Both loads are queued and run in order: the junk file gives the first message below and the
  // missing file gives the second.
  view.loadFrom(junk.toStdString());
  view.loadFrom("file:///no/such/file.png");
  uitest::settle();
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"UIImageView::loadFrom() : Could not assign image.",
                                                       "UIImageView::loadFrom() : Could not encode image data."}));
  EXPECT_FALSE(view.image().isNull());  // failures leave the picture alone

  // A view that is gone before its load runs gets nothing.
  console.clear();
  // The queued load still runs after its view is deleted and reports that it could not assign the
  // image.
  auto* doomed = new platform::ImageView;
  doomed->loadFrom(good.toStdString());
  delete doomed;
  uitest::settle();
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"UIImageView::loadFrom() : Could not assign image."}));
}

TEST_F(ImageLoading, FetchFromALoopbackHttpServer) {
  // The third route's extra true flag marks a response that the server cuts off partway through,
  // which the Connection closed case at the end depends on.
  uitest::LoopbackHttpServer server(
      {{"/red.png", {"image/png", pngBytes(Qt::red)}},
       {"/blue.png", {"image/png", pngBytes(Qt::blue)}},
       {"/cut.png", {"image/png", pngBytes(Qt::green), true}}});
  platform::ScopedConsoleCapture console;

  // getImageFromURLString drops a string it cannot parse without printing anything, unlike
  // loadFrom.
  view.getImageFromURLString("not a url");
  uitest::settle();
  EXPECT_TRUE(console.lines().empty());

  view.getImageFromURLString(server.url("/red.png").toStdString());
  // The fetch goes over the network, so the event loop is spun until the image appears or
  // spinUntil gives up.
  ASSERT_TRUE(uitest::spinUntil([&] { return !view.image().isNull(); }));
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"Fetched image successfully"}));

  // A 404 whose body is no image clears the picture without the success line.
  console.clear();
  view.getImageFromURLString(server.url("/missing").toStdString());
  ASSERT_TRUE(uitest::spinUntil([&] { return view.image().isNull(); }));
  EXPECT_TRUE(console.lines().empty());

  // loadFrom reads web URLs too, without blocking the event loop that serves them.
  view.loadFrom(server.url("/blue.png").toStdString());
  ASSERT_TRUE(uitest::spinUntil([&] { return !view.image().isNull(); }));
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));

  // A transfer error prints its description and leaves the picture as it was.
  QTcpServer closed;
  // Listening on port 0 picks a free port. Closing it straight away leaves a port that nothing
  // answers on, which forces a transfer error.
  closed.listen(QHostAddress::LocalHost, 0);
  const quint16 port = closed.serverPort();
  closed.close();
  console.clear();
  view.getImageFromURLString("http://127.0.0.1:" + std::to_string(port) + "/x.png");
  ASSERT_TRUE(uitest::spinUntil([&] { return !console.lines().empty(); }));
  // The error text comes from the network layer, so the test only checks that the success line is
  // absent.
  EXPECT_NE(console.lines()[0], "Fetched image successfully");
  // The image is still the blue one that loadFrom fetched above.
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));

  // So does a picture whose server goes away halfway through it.
  console.clear();
  view.getImageFromURLString(server.url("/cut.png").toStdString());
  ASSERT_TRUE(uitest::spinUntil([&] { return !console.lines().empty(); }));
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"Connection closed"}));
  EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));
}

}  // namespace
