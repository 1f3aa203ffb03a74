// Writes the user manual as a PDF from its HTML source.
//
//   manual-writer <manual.html> <manual.pdf>
//
// Runs without a display (QT_QPA_PLATFORM=offscreen). The PDF is written to a temporary file
// beside the target and renamed, so an interrupted build never leaves half a manual behind.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>
#include <cstdio>

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "manual-writer: %s\n", text.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) return fail("usage: manual-writer <manual.html> <manual.pdf>");
  const QString sourcePath = QString::fromLocal8Bit(argv[1]);
  const QString targetPath = QString::fromLocal8Bit(argv[2]);

  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly)) return fail("cannot read " + sourcePath + ": " + source.errorString());
  const QString html = QString::fromUtf8(source.readAll());
  if (html.trimmed().isEmpty()) return fail(sourcePath + " is empty");

  QSaveFile target(targetPath);
  if (!target.open(QIODevice::WriteOnly)) return fail("cannot write " + targetPath + ": " + target.errorString());

  {
    QPdfWriter writer(&target);
    writer.setTitle("MIDI Ideas Manual");
    writer.setCreator("MIDI Ideas");
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));

    QTextDocument document;
    // Relative references (images) resolve next to the source.
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(sourcePath).absolutePath() + "/"));
    document.setDefaultFont(QFont("DejaVu Sans", 10));
    document.setHtml(html);
    document.print(&writer);
  }  // the writer finishes the PDF when it goes

  if (!target.commit()) return fail("cannot write " + targetPath + ": " + target.errorString());
  return 0;
}
