// The 本地词典 page: an MDict dictionary's article with its pictures and style sheet from the
// cache folder, nothing else that the page could load, and its recordings' links played through
// the program's player. The dictionary is written by the tests' MDict writer.
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "host/gui/views/EngineList.h"
#include "host/gui/views/LocalDictPage.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/localdict/MdictWriter.h"

using namespace vostra;
using namespace vostra::gui;

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// What the article names that is no resource of its .mdd; the page must not load any of it.
const char* const kHostile[] = {"../../etc/passwd", "/etc/passwd", "file:///etc/passwd",
                                "http://example.invalid/x.png"};

}  // namespace

class LocalDictPageTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dicts_, cache_;
  std::unique_ptr<localdict::LocalDictionaries> books_;
  std::vector<std::u16string> asked_;

  MdictLookup Lookup() {
    return [this](const std::u16string& word) {
      asked_.push_back(word);
      return books_->MdictArticles(word);
    };
  }

 private slots:
  void initTestCase() {
    const fs::path dir = dicts_.path().toStdString();
    std::string article =
        "<link rel=\"stylesheet\" href=\"d.css\"><img src=\"img/a.png\"> hello "
        "<a href=\"sound://snd/hello.mp3\">▶</a>";
    for (const char* hostile : kHostile) article += "<img src=\"" + std::string(hostile) + "\">";
    test::MdictWriterOptions mdx;
    mdx.title = "Pictures";
    WriteFile(dir / "d.mdx", test::WriteMdict({{"hello", article}}, mdx));
    test::MdictWriterOptions mdd;
    mdd.resources = true;
    WriteFile(dir / "d.mdd", test::WriteMdict({{"\\d.css", "b { color: red }"},
                                               {"\\img\\a.png", "\x89PNG picture"},
                                               {"\\snd\\hello.mp3", "ID3 sound"}},
                                              mdd));
    localdict::LocalDictionariesOptions options;
    options.standardFolders = false;
    options.extraFolders = {dir};
    options.resourceFolder = cache_.path().toStdString();
    books_ = std::make_unique<localdict::LocalDictionaries>(options);
  }

  void theArticleLoadsItsExtractedFilesAndNothingElse() {
    host::TDictResult answer;
    answer.EngineName = std::u16string(kLocalDictEngine);
    answer.Items = {{u"Pictures", {u"【Pictures】", u"hello ▶"}},
                    {u"Plain", {u"【Plain】", u"<b>bold</b> text"}}};
    const TLocalDictPage page = LocalDictPage(answer, u"hello", Lookup());
    const QString body = Q(page.body);

    // The picture and the style sheet, from the cache folder, are what the page may load.
    QCOMPARE(page.access.files.size(), 2);
    QCOMPARE(page.access.sounds.size(), 1);
    for (const QString& file : page.access.files + page.access.sounds) {
      QVERIFY2(file.startsWith(cache_.path() + QLatin1Char('/')), qPrintable(file));
      QVERIFY(QFile::exists(file));
      QVERIFY2(body.contains(QStringLiteral("file://") + file), qPrintable(file));
    }
    QVERIFY(body.contains(QStringLiteral("<div class=\"mdict\">")));
    // Names outside the .mdd stay as written, and none of them is loadable from the page.
    const QUrl pageUrl = QUrl::fromLocalFile(dicts_.path() + QStringLiteral("/x/result0.html"));
    for (const char* hostile : kHostile) {
      QVERIFY2(body.contains(QStringLiteral("src=\"%1\"").arg(QLatin1String(hostile))), hostile);
      const QUrl url = pageUrl.resolved(QUrl(QString::fromLatin1(hostile)));
      QVERIFY2(!page.access.Allows(url), qPrintable(url.toString()));
      QVERIFY(page.access.SoundAt(url).isEmpty());
    }

    // The recording's link names the extracted sound, which plays rather than loads.
    const auto link = QRegularExpression(QStringLiteral("<a href=\"([^\"]*)\">▶")).match(body);
    QVERIFY(link.hasMatch());
    const QUrl sound(link.captured(1));
    QVERIFY(page.access.SoundAt(sound).endsWith(QStringLiteral("/snd/hello.mp3")));
    QVERIFY(!page.access.Allows(sound));

    // Another dictionary's entry stays text.
    QVERIFY(body.contains(QStringLiteral("&nbsp;&lt;b&gt;bold&lt;/b&gt; text<br>")));
  }

  void anEntryOfAnotherFormShowsThatFormsArticle() {
    asked_.clear();
    host::TDictResult answer;
    answer.EngineName = std::u16string(kLocalDictEngine);
    answer.Items = {{u"Pictures", {u"【Pictures】", u"hellos → hello", u"hello ▶"}}};
    const TLocalDictPage page = LocalDictPage(answer, u" hellos ", Lookup());
    QCOMPARE(asked_, std::vector<std::u16string>{u"hello"});
    QVERIFY(Q(page.body).contains(QStringLiteral("&nbsp;hellos → hello<br>")));
    QVERIFY(Q(page.body).contains(QStringLiteral("<div class=\"mdict\">")));
    QCOMPARE(page.access.sounds.size(), 1);
  }

  void theEngineListPlaysTheRecordingALinkAsksFor() {
    QListWidget list;
    auto* browser = new test::FakeBrowser(&list);
    QStringList played;
    TEngineList::View view;
    view.playSound = [&](const QString& file) { played << file; };
    TEngineList engines(host::QueryKind::Dict, &list, browser, view);
    emit browser->SoundRequested(QStringLiteral("/cache/snd/hello.mp3"));
    QCOMPARE(played, QStringList{QStringLiteral("/cache/snd/hello.mp3")});
  }
};

QTEST_MAIN(LocalDictPageTest)
#include "LocalDictPageTest.moc"
