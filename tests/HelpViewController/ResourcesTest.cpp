// The help resources that the build writes into the resource folder: the manual as a PDF with
// real text on it, and the help page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPdfDocument>
#include <QString>

#include "platform/core/Files.hpp"
#include "support/QtTestEnvironment.hpp"

namespace {

const std::string kResources = MIDI_IDEAS_BINARY_DIR "/Resources";

TEST(HelpResources, ManualIsAPdfWithTextAboutTheProgram) {
  uitest::app();
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(QString::fromStdString(kResources + "/manual.pdf")), QPdfDocument::Error::None);
  ASSERT_GE(pdf.pageCount(), 1);

  // The text is there as text (fonts were found at build time), not as empty boxes.
  QString text;
  for (int page = 0; page < pdf.pageCount(); ++page) text += pdf.getAllText(page).text();
  for (const char* words : {"MIDI Ideas", "Generate", "Phrases2/02 leads/", "red line"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
  }

  // And the first page shows something dark on white.
  const QImage image = pdf.render(0, QSize(300, 424));
  ASSERT_FALSE(image.isNull());
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ++dark;
    }
  }
  EXPECT_GT(dark, 100);
}

TEST(HelpResources, HelpPageIsAmongTheResources) {
  const auto page = platform::readFile(kResources + "/help.html");
  ASSERT_TRUE(page.has_value());
  const std::string html(page->begin(), page->end());
  EXPECT_NE(html.find("<html"), std::string::npos);
  EXPECT_NE(html.find("MIDI Ideas"), std::string::npos);
}

}  // namespace
