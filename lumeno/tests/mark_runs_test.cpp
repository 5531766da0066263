// --mark over many files as scripts and job schedulers run it: lists of names, a report line
// per file, a run killed and resumed, and runs sharing one folder of copies. The program
// itself runs, started by the shell with the command lines that the README gives.

#include "codec_test_support.h"
#include "file_io.h"
#include "file_name.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TRun {
  int ExitCode = -1;
  QByteArray Output, Errors;
};

// The shell runs command with this build's lumeno first on the path.
void StartShell(QProcess& process, const QString& command) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PATH",
                     QFileInfo(LUMENO_PROGRAM).absolutePath() + ':' + environment.value("PATH"));
  process.setProcessEnvironment(environment);
  process.start("/bin/sh", {"-c", command});
  EXPECT_TRUE(process.waitForStarted());
}

TRun Finished(QProcess& process) {
  EXPECT_TRUE(process.waitForFinished(600000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput(), process.readAllStandardError()};
}

TRun RunShell(const QString& command) {
  QProcess process;
  StartShell(process, command);
  return Finished(process);
}

// The commands at once, as machines of a cluster run them; their runs.
std::vector<TRun> RunAtOnce(const QStringList& commands) {
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const QString& command : commands) {
    processes.push_back(std::make_unique<QProcess>());
    StartShell(*processes.back(), command);
  }
  std::vector<TRun> runs;
  runs.reserve(processes.size());
  for (const auto& process : processes) runs.push_back(Finished(*process));
  return runs;
}

// A report line of --json: the object and the bytes of its input's name.
struct TLine {
  QByteArray Input;
  QJsonObject Object;
};

std::vector<TLine> Report(const QByteArray& output) {
  std::vector<TLine> lines;
  for (const QByteArray& line : output.split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    EXPECT_FALSE(object.isEmpty()) << line.toStdString();
    lines.push_back({object.contains("input_bytes")
                         ? QByteArray::fromHex(object["input_bytes"].toString().toLatin1())
                         : object["input"].toString().toUtf8(),
                     object});
  }
  return lines;
}

class MarkRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    for (const char* folder : {"photos", "marked"}) ASSERT_TRUE(QDir().mkdir(folder));
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(qRgb(250, 200, 0));
    ASSERT_TRUE(logo.save("logo.png"));
  }
  void TearDown() override { QDir::setCurrent(FOldFolder); }

  // count pictures in photos/, JPEGs and PNGs by turns, copies of one photo; their names.
  static QStringList MakePhotos(int count, int width, int height) {
    const QImage photo = Noise(width, height);
    QStringList names;
    for (int i = 0; i < count; ++i) {
      const bool png = i % 2 == 1;
      names << QStringLiteral("photos/p%1.%2").arg(i).arg(png ? "png" : "jpg");
      if (i < 2)
        EXPECT_TRUE(photo.save(names.last(), png ? "PNG" : "JPEG", 90));
      else
        EXPECT_TRUE(QFile::copy(names[i % 2], names.last()));
    }
    return names;
  }

  static QStringList Copies(const QString& folder = "marked") {
    return QDir(folder).entryList(QDir::Files);
  }
  // The scratch names of copies being written, which are hidden.
  static QStringList Scratch() {
    return QDir("marked").entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
  }

  QTemporaryDir FDir;
  QString FOldFolder = QDir::currentPath();
};

// Names come from the arguments and then from the list, in that order, and each is reported
// in it: a name with a line break from a NUL-separated list, one that is not UTF-8 by its
// bytes, and a failure with its reason.
TEST_F(MarkRuns, ListedNamesAreReportedInTheirOrderAsJson) {
  MakePhotos(4, 64, 48);
  const QByteArray odd = "photos/bad\xFF.jpg";
  ASSERT_TRUE(QFile::copy("photos/p0.jpg", "photos/two\nlines.jpg"));
  SaveBytesToFile(FileNameFromBytes(odd), ReadFileBytes("photos/p0.jpg"));
  const TRun run = RunShell(
      "printf 'photos/p3.png\\0photos/two\\nlines.jpg\\0photos/bad\\377.jpg\\0photos/none.jpg\\0' "
      "| lumeno --mark logo.png --out marked --json --files-from - photos/p0.jpg");
  EXPECT_EQ(run.ExitCode, 1);
  const struct {
    QByteArray Input;
    const char* Route;  // nullptr: it fails
  } expected[] = {{"photos/p0.jpg", "lossless"},
                  {"photos/p3.png", "reencoded"},
                  {"photos/two\nlines.jpg", "lossless"},
                  {odd, "lossless"},
                  {"photos/none.jpg", nullptr}};
  const std::vector<TLine> lines = Report(run.Output);
  ASSERT_EQ(lines.size(), std::size(expected)) << run.Output.toStdString();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const QJsonObject& line = lines[i].Object;
    EXPECT_EQ(lines[i].Input, expected[i].Input) << i;
    if (!expected[i].Route) {
      EXPECT_TRUE(line["error"].toString().contains("photos/none.jpg")) << i;
      EXPECT_FALSE(line.contains("output"));
      continue;
    }
    EXPECT_EQ(line["route"].toString(), expected[i].Route) << i;
    EXPECT_GE(line["time"].toDouble(-1), 0) << i;
    const QByteArray output = line.contains("output_bytes")
                                  ? QByteArray::fromHex(line["output_bytes"].toString().toLatin1())
                                  : line["output"].toString().toUtf8();
    EXPECT_EQ(output, "marked/" + expected[i].Input.mid(7)) << i;
    EXPECT_TRUE(IsFile(FileNameFromBytes(output))) << i;
  }
  EXPECT_EQ(lines[3].Object["input"].toString(), "photos/bad\\xFF.jpg");
  EXPECT_TRUE(run.Errors.contains("photos/none.jpg"));
  // Qt's own removal of the folder cannot reach this name.
  for (const char* folder : {"photos/", "marked/"})
    EXPECT_EQ(::unlink(QByteArray(folder + odd.mid(7)).constData()), 0);

  // A list of lines from a file; the plain report names the copies in the list's order.
  SaveBytesToFile("list.txt", "photos/p2.jpg\nphotos/p1.png\n");
  ASSERT_TRUE(QDir().mkdir("again"));
  const TRun plain = RunShell("lumeno --mark logo.png --out again --files-from list.txt");
  EXPECT_EQ(plain.ExitCode, 0) << plain.Errors.toStdString();
  EXPECT_EQ(plain.Output, "again/p2.jpg\nagain/p1.png\n");
}

// Killed while it writes, a run leaves each copy whole or not there at all; the run again
// with --skip-existing keeps those and writes the rest, so that every copy is as one run
// without a stop writes it.
TEST_F(MarkRuns, AKilledRunResumesWithSkipExistingAndLeavesNoPartCopy) {
  const QStringList photos = MakePhotos(120, 600, 450);
  ASSERT_TRUE(QDir().mkdir("whole"));
  ASSERT_EQ(RunShell("lumeno --mark logo.png --out whole photos").ExitCode, 0);
  QProcess killed;
  StartShell(killed, "exec lumeno --mark logo.png --out marked photos");
  while (Copies().size() < 10 && killed.state() == QProcess::Running) QThread::msleep(1);
  killed.kill();
  Finished(killed);
  const QStringList before = Copies();
  ASSERT_LT(before.size(), photos.size()) << "the run ended before it was killed";
  std::map<QString, struct stat> kept;
  for (const QString& name : before) {
    EXPECT_EQ(ReadFileBytes("marked/" + name), ReadFileBytes("whole/" + name))
        << name.toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName("marked/" + name).constData(), &kept[name]), 0);
  }
  const bool scratchLeft = !Scratch().isEmpty();

  const TRun resumed =
      RunShell("lumeno --mark logo.png --out marked --skip-existing --json photos");
  EXPECT_EQ(resumed.ExitCode, 0) << resumed.Errors.toStdString();
  const std::vector<TLine> lines = Report(resumed.Output);
  ASSERT_EQ(lines.size(), std::size_t(photos.size()));
  for (const TLine& line : lines) {
    const QString name = FileNameOfPath(QString::fromUtf8(line.Input));
    const auto was = kept.find(name);
    EXPECT_EQ(line.Object["route"].toString() == "skipped", was != kept.end())
        << name.toStdString();
    if (was == kept.end()) continue;
    struct stat now {};
    ASSERT_EQ(::lstat(QFile::encodeName("marked/" + name).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, was->second.st_ino) << name.toStdString();
    EXPECT_EQ(now.st_mtim.tv_sec, was->second.st_mtim.tv_sec) << name.toStdString();
    EXPECT_EQ(now.st_mtim.tv_nsec, was->second.st_mtim.tv_nsec) << name.toStdString();
  }
  EXPECT_EQ(Copies(), Copies("whole"));
  for (const QString& name : Copies())
    EXPECT_EQ(ReadFileBytes("marked/" + name), ReadFileBytes("whole/" + name))
        << name.toStdString();
  EXPECT_TRUE(Scratch().isEmpty());
  EXPECT_EQ(resumed.Errors.contains("scratch file"), scratchLeft) << resumed.Errors.toStdString();
}

// The recipes run as two machines would, each with its own processes, into one folder: every
// picture is written once in all (one report says written, the others skipped), and each
// copy is whole.
void ExpectEachCopyWrittenOnce(const QStringList& photos, const std::vector<TRun>& runs,
                               bool othersSkip) {
  std::map<QByteArray, int> written, reported;
  for (const TRun& run : runs) {
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    for (const TLine& line : Report(run.Output)) {
      ++reported[line.Input];
      if (!line.Object.contains("error") && line.Object["route"].toString() != "skipped")
        ++written[line.Input];
    }
  }
  ASSERT_EQ(written.size(), std::size_t(photos.size()));
  for (const QString& photo : photos) {
    EXPECT_EQ(written[photo.toUtf8()], 1) << photo.toStdString();
    EXPECT_EQ(reported[photo.toUtf8()], othersSkip ? int(runs.size()) : 1) << photo.toStdString();
  }
  // Copies of one photo are alike: a part copy would differ.
  const QByteArray jpeg = ReadFileBytes("marked/p0.jpg"), png = ReadFileBytes("marked/p1.png");
  EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(400, 300));
  EXPECT_EQ(QImage::fromData(png).size(), QSize(400, 300));
  for (const QString& name : QDir("marked").entryList(QDir::Files | QDir::Hidden))
    EXPECT_EQ(ReadFileBytes("marked/" + name), name.endsWith(".png") ? png : jpeg)
        << name.toStdString();
}

TEST_F(MarkRuns, TwoGnuParallelRunsOverOneListShareTheWork) {
  const QStringList photos = MakePhotos(60, 400, 300);
  const QString recipe =
      "find photos -type f -print0 | sort -z |"
      " parallel --will-cite --pipe --recend '\\0' -N 7 -j 3"
      " lumeno --mark logo.png --out marked --skip-existing --json --files-from -";
  ExpectEachCopyWrittenOnce(photos, RunAtOnce({recipe, recipe}), true);
}

TEST_F(MarkRuns, AJobArrayTakesItsShareOfTheList) {
  const QStringList photos = MakePhotos(60, 400, 300);
  QStringList tasks;
  for (int task = 0; task < 3; ++task)
    tasks << QStringLiteral(
                 "find photos -type f -print0 | sort -z | split -t '\\0' -n r/%1/3 |"
                 " lumeno --mark logo.png --out marked --skip-existing --json --files-from -")
                 .arg(task + 1);
  ExpectEachCopyWrittenOnce(photos, RunAtOnce(tasks), false);
}

}  // namespace
