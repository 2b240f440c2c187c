// The application's quoting and file-opening rules for hostile input.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "ground/utils/excerpt.hpp"
#include "ground/utils/json.hpp"
#include "ground/utils/regular_file.hpp"

namespace carvolane::app {
namespace {

// The default limit is 120 characters, and the ellipsis comes on top of it: 120 letters pass
// unchanged, while 121 become 120 letters and the ellipsis.
TEST(Excerpt, CutsOnACharacterWithAnEllipsis) {
  EXPECT_EQ(excerpt("Layer 1"), "Layer 1");
  EXPECT_EQ(excerpt(std::string(120, 'a')), std::string(120, 'a'));
  EXPECT_EQ(excerpt(std::string(121, 'a')), std::string(120, 'a') + "\u2026");
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\u00e9";
  // Each accented letter takes two bytes in UTF-8, so a limit of 2 has to keep four bytes.
  // Counting bytes would keep just one letter.
  EXPECT_EQ(excerpt(accents, 2), "\u00e9\u00e9\u2026");
  // The literal is split because a hex escape takes in every hex digit that follows it, and the
  // letter b would be read as part of the escape.
  EXPECT_EQ(excerpt("a\xff"
                    "b"),
            "a\uFFFD"
            "b");
  // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow. Each byte
  // gets its own replacement character, so three come back.
  EXPECT_EQ(excerpt("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD") << "a surrogate is no character";
}

TEST(Excerpt, NoticeTextIsBounded) {
  const QString huge(16 << 20, QLatin1Char('x'));
  const QString shown = noticeText(huge);
  // The extra character is the ellipsis, so a notice can be one longer than kNoticeCharacters.
  EXPECT_EQ(shown.size(), kNoticeCharacters + 1);
  EXPECT_EQ(shown.back(), QChar(0x2026));
  EXPECT_EQ(noticeText(QStringLiteral("Saved.")), QStringLiteral("Saved."));
}

TEST(RegularFiles, AFileTooLargeIsToldByHowMuch) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.svg"));
  constexpr qint64 kLimit = 64LL << 20;
  // The size and the excess are rounded separately. The first three sizes all show as 64.0 MiB,
  // and only the excess tells them apart: 1000 bytes stay in bytes, while 3 * 1024 + 512 = 3584
  // bytes become 3.5 KiB.
  const struct {
    qint64 size;
    const char* error;
  } cases[] = {
      {kLimit + 1, "The file is 64.0 MiB, 1 byte over the limit; files up to 64 MiB can be opened."},
      {kLimit + 1000, "The file is 64.0 MiB, 1000 bytes over the limit; files up to 64 MiB can be opened."},
      {kLimit + qint64{3} * 1024 + 512,
       "The file is 64.0 MiB, 3.5 KiB over the limit; files up to 64 MiB can be opened."},
      {kLimit + (3LL << 20), "The file is 67.0 MiB, 3.0 MiB over the limit; files up to 64 MiB can be opened."},
  };
  for (const auto& c : cases) {
    {
      // The inner block closes the file before readOpenedFile opens the same path.
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_TRUE(file.resize(c.size));  // sparse: only the size is measured
    }
    const Result<QByteArray> read = readOpenedFile(path, kLimit);
    ASSERT_FALSE(read.ok()) << c.size;
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(Excerpt, DisplayNamesAreCutForLayout) {
  EXPECT_EQ(displayName(std::string("Inside")), QStringLiteral("Inside"));
  EXPECT_EQ(displayName(std::string(16 << 20, 'L')), QString(120, QLatin1Char('L')) + QChar(0x2026));
  // The leading letter shifts the pairs, so high surrogates stand at odd indexes and low ones at
  // even indexes. Keeping 119 units ends on the low surrogate at index 118, and the ellipsis takes
  // index 119. Keeping 120 would split the pair that starts at 119.
  QString pairs = QStringLiteral("a");
  for (int i = 0; i < 100; ++i) pairs += QString::fromUtf8("\U0001F600");
  const QString shown = displayName(pairs);
  EXPECT_EQ(shown.size(), 120);
  EXPECT_TRUE(shown.at(118).isLowSurrogate()) << "never cut inside a pair";
  EXPECT_EQ(shown.left(119), pairs.left(119));
  EXPECT_EQ(shown.back(), QChar(0x2026));
}

TEST(JsonMessages, ReadingStopsAtTheFirstValuePastTheBound) {
  std::string many = "{";
  for (int i = 0; i < 200000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[1,2]";
  many += "}";
  // The object, then each member's array and its two numbers.
  EXPECT_EQ(json::parse(many, json::kMaxTextBytes, 1000).error(), "JSON holds more than 1000 values");
  // The text holds five values: the outer array, 1, the inner array, 2 and 3. A bound of 4 refuses
  // it and a bound of 5 lets it through.
  EXPECT_EQ(json::parse("[1,[2,3]]", json::kMaxTextBytes, 4).error(), "JSON holds more than 4 values");
  EXPECT_TRUE(json::parse("[1,[2,3]]", json::kMaxTextBytes, 5).ok());
  EXPECT_TRUE(json::parse(many).ok()) << "without a bound of its own only the size counts";
}

TEST(JsonMessages, TheTokenAParseErrorQuotesIsAnExcerpt) {
  // An endless number, a misspelt literal and an unterminated string each make the faulty token
  // about 16 MiB long, so a message quoting it whole would be as large.
  for (const std::string& text : {"[" + std::string(16 << 20, '9') + "]", "[t" + std::string(16 << 20, 'r') + "]",
                                  "\"" + std::string(16 << 20, 'x')}) {
    const auto parsed = json::parse(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().rfind("Malformed JSON: ", 0), 0u);
    EXPECT_LE(parsed.error().size(), 500u) << parsed.error().substr(0, 500);
  }
  EXPECT_EQ(json::parse(std::string(100000, '[')).error(), "JSON is nested deeper than 512 levels");
}

TEST(RegularFiles, OnlyRegularFilesAreOpenedAndNothingWaits) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string fifo = dir.filePath(QStringLiteral("pipe")).toStdString();
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string plain = dir.filePath(QStringLiteral("plain.txt")).toStdString();
  std::ofstream(plain) << "0123456789";

  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path().toStdString()}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    QFile file;
    const Status opened = openRegularFile(file, QString::fromStdString(path));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), kNotARegularFile);
    EXPECT_FALSE(file.isOpen());
    const auto read = readRegularFile(path, 100);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "Cannot read " + path + ": " + kNotARegularFile);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  }

  QFile file;
  ASSERT_TRUE(openRegularFile(file, QString::fromStdString(plain)).ok());
  EXPECT_EQ(file.readAll(), QByteArray("0123456789"));
  EXPECT_EQ(*readRegularFile(plain, 100), "0123456789");
  // A result longer than the limit is how a caller learns that the file was cut: limit 4 yields
  // five bytes.
  EXPECT_EQ(*readRegularFile(plain, 4), "01234") << "one byte past the limit tells a file too large";
  EXPECT_FALSE(readRegularFile(dir.filePath(QStringLiteral("missing")).toStdString(), 4).ok());
}

}  // namespace
}  // namespace carvolane::app
