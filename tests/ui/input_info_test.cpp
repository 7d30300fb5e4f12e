// What a row's tooltip tells of its file: the probe, and the movie size estimated from the
// duration the file claims.
#include "ui/input_info.h"

#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>
#include <limits>

class InputInfoTest : public QObject {
  Q_OBJECT

 private slots:
  void estimateGrowsWithTheDurationAndSurvivesAbsurdOnes() {
    const qm::ConversionSettings settings;
    constexpr int64_t kSecond = 10000000;
    const int64_t oneSecond = qm::EstimatedMovieBytes(settings, kSecond);
    QVERIFY(oneSecond > 0);
    QCOMPARE(qm::EstimatedMovieBytes(settings, 90 * kSecond), 90 * oneSecond);
    QCOMPARE(qm::EstimatedMovieBytes(settings, kSecond + kSecond / 2), oneSecond * 3 / 2);
    QCOMPARE(qm::EstimatedMovieBytes(settings, 0), int64_t{0});
    QCOMPARE(qm::EstimatedMovieBytes(settings, -kSecond), int64_t{0});
    // A damaged header can claim any duration; the estimate stays a large positive number
    // instead of overflowing.
    const int64_t longest = std::numeric_limits<int64_t>::max();
    const int64_t huge = qm::EstimatedMovieBytes(settings, longest);
    QCOMPARE(huge, oneSecond * (longest / kSecond) + oneSecond * (longest % kSecond) / kSecond);
    QVERIFY(huge > qm::EstimatedMovieBytes(settings, longest / 2));
  }

  void probeRefusesWhatIsNoPlainFileAtOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Opening a pipe nobody writes to would block the window's thread for good.
    const QByteArray pipe = dir.filePath("waiting.avi").toLocal8Bit();
    QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
    for (const std::string& path :
         {pipe.toStdString(), dir.path().toStdString(), dir.filePath("absent.avi").toStdString()}) {
      const qm::InputInfo info = qm::ProbeInput(path);
      QVERIFY2(!info.readable, path.c_str());
      QVERIFY2(!info.problem.empty(), path.c_str());
    }
  }
};

QTEST_MAIN(InputInfoTest)
#include "input_info_test.moc"
