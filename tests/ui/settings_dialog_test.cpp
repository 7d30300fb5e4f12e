// The settings dialog: the typed-value rules, the lists a format change resets, and that
// only OK changes (and saves) the settings.
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <optional>

#include "settings/setting_rules.h"
#include "support/media_fixtures.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

using qm::SettingsDialog;

// Qt Test fixture for the settings dialog. Each test builds its own dialog, or a main window that
// opens one, and checks the values the dialog returns after accept(). The settings file and the
// presets live in one temporary directory that is shared by every test. Shown messages are
// collected rather than displayed, so no refusal blocks on a modal box.
class SettingsDialogTest : public QObject {
  Q_OBJECT

 private:
  // Holds settings.ini and the presets folder for the whole run. QTest makes one fixture object,
  // so the files that one test leaves behind are seen by the tests after it.
  QTemporaryDir temp_;
  // Texts that the message hook set in initTestCase received in place of a shown box; init()
  // empties it before every test function and every data row.
  QStringList messages_;

  // Types text into an editable box the way a user does: the list selection no longer
  // matches what the box shows.
  static void type(QComboBox* box, const QString& text) { box->setEditText(text); }

  // Reads settings.ini as raw bytes so tests can check that a Cancel or a failed save left the
  // file byte for byte unchanged; a file that cannot be opened reads as an empty array.
  QByteArray iniBytes() {
    QFile file(temp_.filePath("settings.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private slots:
  // Runs once before any test: points QUILLMARSH_SETTINGS at the temporary directory and installs
  // a hook that appends each message's text to messages_, so refusals can be compared as strings.
  void initTestCase() {
    qputenv("QUILLMARSH_SETTINGS", temp_.filePath("settings.ini").toLocal8Bit());
    qm::SetMessageHook([this](QWidget*, const QString& text) { messages_ << text; });
  }
  // Runs before each test function and each data row, so a comparison of messages_ sees only what
  // that run produced.
  void init() { messages_.clear(); }

  // Format 0 is H.264 and 1 is MPEG-4, as the row names show. A stored value below 50 is a list
  // index, not a rate: "768 kbps" typed in H.264 matches the list entry and stores 5, the index
  // that initialValuesAndWriteBack also picks for it. Rates under 50, over the format's cap (768
  // for H.264), with no digits, or too large for an int are refused.
  void typedBitrate_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");  // -1: refused
    QTest::newRow("1000 MPEG-4") << 1 << "1000" << 1000;
    QTest::newRow("1000 H.264") << 0 << "1000" << -1;
    QTest::newRow("768 H.264") << 0 << "768" << 768;
    QTest::newRow("typed like a list entry") << 0 << "768 kbps" << 5;
    QTest::newRow("49 MPEG-4") << 1 << "49" << -1;
    QTest::newRow("49 H.264") << 0 << "49" << -1;
    QTest::newRow("50 with blanks and unit") << 0 << "  50kbps" << 50;
    QTest::newRow("no number") << 1 << "fast" << -1;
    QTest::newRow("absurd") << 1 << "99999999999999999999" << -1;
  }
  // Types a bitrate, types a bad resolution as well, presses OK, then checks either the single
  // bitrate refusal or the stored value. A typed rate is also checked by reopening the dialog with
  // the stored values.
  void typedBitrate() {
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(int, stored);
    qm::ConversionSettings settings;
    settings.codec = qm::VideoCodecFromInt(format);
    SettingsDialog dialog(settings, nullptr);
    type(dialog.videoBitrateBox(), text);
    type(dialog.resolutionBox(), "100x100x");  // would fail too: the bitrate is checked first
    dialog.accept();
    // A refusal must show exactly one message, leave the dialog without an accepted result (0),
    // and keep the text exactly as the user typed it.
    if (stored < 0) {
      QCOMPARE(
          messages_,
          QStringList{format == 0 ? "The video bitrate must be between 50 and 768 kbit/s"
                                  : "The video bitrate must be between 50 and 2147483 kbit/s"});
      QCOMPARE(dialog.result(), 0);
      QCOMPARE(dialog.videoBitrateBox()->currentText(), text);  // left as typed
      return;
    }
    QCOMPARE(messages_, QStringList{});
    QCOMPARE(dialog.values().videoBitrate, stored);
    // Values under 50 are list indexes such as 5, so the "%1 kbps" check that follows would not
    // hold for them; only typed rates are reopened.
    if (stored < 50) return;
    // Reopened, the dialog shows the typed rate.
    SettingsDialog again(dialog.values(), nullptr);
    QCOMPARE(again.videoBitrateBox()->currentText(), QString("%1 kbps").arg(stored));
  }

  // Keys typed into the two editable boxes stay what was typed: no list entry is filled in
  // after them ("64" must not become "640 kbps", "160x1" not "160x120").
  void typedKeysAreNotCompleted() {
    qm::ConversionSettings settings;
    settings.codec = qm::VideoCodec::Mpeg4;
    SettingsDialog dialog(settings, nullptr);
    // keyClicks sends real key events, which reach a box only when its window is active; without
    // the wait the keys could be lost and the test would pass or fail by timing.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Both edit fields are emptied first so that the typed keys are the whole text and a completer
    // has no earlier text to extend.
    for (QComboBox* box : {dialog.videoBitrateBox(), dialog.resolutionBox()}) {
      box->setFocus();
      box->lineEdit()->clear();
    }
    dialog.videoBitrateBox()->setFocus();
    QTest::keyClicks(dialog.videoBitrateBox(), "64");
    dialog.resolutionBox()->setFocus();
    QTest::keyClicks(dialog.resolutionBox(), "160x1");
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("64"));
    QCOMPARE(dialog.resolutionBox()->currentText(), QString("160x1"));
    dialog.accept();
    QCOMPARE(messages_, QStringList{});
    QCOMPARE(dialog.values().videoBitrate, 64);
    QCOMPARE(dialog.values().width, 160);
    // A height of 1 is stored as 8. Like 100 becoming 104 in the resolution rows, this fits
    // rounding up to a multiple of 8.
    QCOMPARE(dialog.values().height, 8);
  }

  // The refusals come in a plain box: no title, no icon, one OK button.
  void messageBoxIsPlain() {
    // An empty hook makes ShowMessage open a real QMessageBox. The timer fires once that box's
    // modal loop is running, reads the box's title, text, icon and button labels, and closes it;
    // with no modal box, seen stays "none" and the comparison fails.
    qm::SetMessageHook({});
    QString seen = "none";
    QTimer::singleShot(0, [&seen] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      QStringList buttons;
      for (QAbstractButton* button : box->buttons()) buttons << button->text().remove(u'&');
      seen = QStringLiteral("%1|%2|%3|%4")
                 .arg(box->windowTitle(), box->text())
                 .arg(box->icon())
                 .arg(buttons.join(u','));
      box->done(0);
    });
    qm::ShowMessage(nullptr, "Resolution out of range");
    // The collecting hook is restored before the QCOMPARE, because a failing QCOMPARE returns at
    // once and would otherwise leave every later test showing real boxes.
    qm::SetMessageHook([this](QWidget*, const QString& text) { messages_ << text; });
    // Icon 0 is QMessageBox::NoIcon, and the ampersand removed from the labels is a
    // keyboard-mnemonic marker.
    QCOMPARE(seen, QString("|Resolution out of range|0|OK"));
  }

  // A bitrate chosen from the list is stored as its list index (2 for "512 kbps"), not as the rate
  // in kbit/s.
  void listedBitrateStoresIndex() {
    SettingsDialog dialog(qm::ConversionSettings{}, nullptr);
    dialog.videoBitrateBox()->setCurrentIndex(2);
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("512 kbps"));
    dialog.accept();
    QCOMPARE(dialog.values().videoBitrate, 2);
  }

  // The values are widths and heights rounded up to a multiple of 8. For example, 330 becomes 336,
  // and 336×240 = 80640 is more than 320×240 = 76800, so that row is refused. 480x272 is accepted,
  // but 488x272 is not. Malformed, negative, zero and overflowing pairs all give the same range
  // message.
  void resolution_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");  // -1: refused
    QTest::addColumn<int>("height");
    QTest::newRow("330x240 rounds over the area") << "330x240" << -1 << -1;
    QTest::newRow("100x100 rounds up") << "100x100" << 104 << 104;
    QTest::newRow("320x240 at the limit") << "320x240" << 320 << 240;
    QTest::newRow("368x208 default") << "368x208" << 368 << 208;
    QTest::newRow("480x272 full screen") << "480x272" << 480 << 272;
    QTest::newRow("488x272 beyond full screen") << "488x272" << -1 << -1;
    QTest::newRow("no x") << "320 240" << -1 << -1;
    QTest::newRow("second number missing") << "320x" << -1 << -1;
    QTest::newRow("first number missing") << "x240" << -1 << -1;
    QTest::newRow("negative pair") << "-320x-240" << -1 << -1;
    QTest::newRow("negative one") << "-8x240" << -1 << -1;
    QTest::newRow("zero") << "0x240" << -1 << -1;
    QTest::newRow("huge") << "99999999999x99999999999" << -1 << -1;
  }
  // A refused size must give exactly kResolutionRangeMessage and leave the dialog without an
  // accepted result; an accepted one must store the rounded width and height.
  void resolution() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, height);
    SettingsDialog dialog(qm::ConversionSettings{}, nullptr);
    type(dialog.resolutionBox(), text);
    dialog.accept();
    if (width < 0) {
      QCOMPARE(messages_, QStringList{qm::kResolutionRangeMessage});
      QCOMPARE(dialog.result(), 0);
      return;
    }
    QCOMPARE(messages_, QStringList{});
    QCOMPARE(dialog.values().width, width);
    QCOMPARE(dialog.values().height, height);
  }

  // Entry 5 of the size list is 480x272 in both formats, and choosing it is accepted with no
  // message whichever format is current.
  void fullScreenEntryInBothFormats() {
    for (int format : {0, 1}) {
      qm::ConversionSettings settings;
      settings.codec = qm::VideoCodecFromInt(format);
      SettingsDialog dialog(settings, nullptr);
      QCOMPARE(dialog.resolutionBox()->itemText(5), QString("480x272"));
      dialog.resolutionBox()->setCurrentIndex(5);
      dialog.accept();
      QCOMPARE(messages_, QStringList{});
      QCOMPARE(dialog.values().width, 480);
      QCOMPARE(dialog.values().height, 272);
    }
  }

  // A new format keeps the size, the quality and the bitrate it allows, and says what it
  // had to lower.
  void formatSwitchKeepsWhatTheFormatAllows() {
    // The starting values are MPEG-4 at a typed 1000 kbit/s, quality 1 and the full-screen size.
    // The quality list is enabled, the H.264 profile list is disabled, and the note is hidden, so
    // every later change comes from the format switch alone.
    qm::ConversionSettings settings;
    settings.codec = qm::VideoCodec::Mpeg4;
    settings.videoBitrate = 1000;
    settings.quality = 1;
    settings.width = 480;
    settings.height = 272;
    SettingsDialog dialog(settings, nullptr);
    QVERIFY(dialog.qualityList()->isEnabled());
    QVERIFY(!dialog.h264ProfileList()->isEnabled());
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("1000 kbps"));
    QVERIFY(dialog.formatNote()->isHidden());

    // Switching to H.264 lowers the rate to the 768 cap and shows the note saying so. The size,
    // the quality and the enabled quality list are kept, and the profile list becomes enabled.
    dialog.formatList()->setCurrentIndex(0);  // H264: the same effort ladder, and a profile
    QVERIFY(dialog.qualityList()->isEnabled());
    QVERIFY(dialog.h264ProfileList()->isEnabled());
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("768 kbps"));
    QCOMPARE(dialog.resolutionBox()->currentText(), QString("480x272"));
    QCOMPARE(dialog.qualityList()->currentText(), QString("Very Low"));
    QVERIFY(!dialog.formatNote()->isHidden());
    QCOMPARE(dialog.formatNote()->text(),
             QString("The video bitrate of 1000 kbit/s is more than H.264 allows on the PSP: it "
                     "is now 768 kbit/s."));

    // Nothing to lower on the way back, and nothing else changes.
    dialog.videoBitrateBox()->setEditText("700");
    // 700 is under both caps, so switching to MPEG-4 and back leaves it as typed and never shows
    // the note.
    dialog.formatList()->setCurrentIndex(1);
    QVERIFY(dialog.qualityList()->isEnabled());
    QVERIFY(!dialog.h264ProfileList()->isEnabled());
    QVERIFY(dialog.formatNote()->isHidden());
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("700"));
    dialog.formatList()->setCurrentIndex(0);
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("700"));
    QVERIFY(dialog.formatNote()->isHidden());
    dialog.accept();
    QCOMPARE(messages_, QStringList{});
    QCOMPARE(dialog.values().videoBitrate, 700);
    QCOMPARE(dialog.values().width, 480);
  }

  // Every control tells what it does; the size's tells what the full screen needs.
  void everyControlExplainsItself() {
    // Every combo box, button, slider and spin box, and each line edit that does not belong to a
    // combo or spin box, must carry a tooltip. Line edits inside those controls are skipped
    // because they are parts of their parent control.
    SettingsDialog dialog(qm::ConversionSettings{}, nullptr, temp_.filePath("clip.mkv"));
    QStringList silent;
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
      const bool isControl = qobject_cast<QComboBox*>(control) != nullptr ||
                             qobject_cast<QAbstractButton*>(control) != nullptr ||
                             qobject_cast<QSlider*>(control) != nullptr ||
                             qobject_cast<QAbstractSpinBox*>(control) != nullptr ||
                             (qobject_cast<QLineEdit*>(control) != nullptr &&
                              qobject_cast<QComboBox*>(control->parent()) == nullptr &&
                              qobject_cast<QAbstractSpinBox*>(control->parent()) == nullptr);
      if (isControl && control->toolTip().isEmpty()) {
        // Each control without a tooltip is named by its class and its text property, so a failure
        // message says which control is silent.
        silent << QString("%1 \"%2\"")
                      .arg(control->metaObject()->className(),
                           control->property("text").toString());
      }
    }
    QVERIFY2(silent.isEmpty(), qPrintable(silent.join(u';')));
    QVERIFY(dialog.resolutionBox()->toolTip().contains("480x272"));
    QVERIFY(dialog.resolutionBox()->toolTip().contains("firmware 3.30 or later"));
  }

  // Presets chosen, saved under a name and deleted from the dialog's preset row.
  void presetsAreAppliedSavedAndDeleted() {
    // Presets saved by an earlier test in the same run are removed so that the count starts at the
    // two built-in ones.
    QDir(temp_.filePath("presets")).removeRecursively();
    qm::ConversionSettings settings;  // the first built-in preset's values
    settings.outputFolder = "/films/";
    SettingsDialog dialog(settings, nullptr);
    // The default values match the first built-in preset, so it is chosen at start; it cannot be
    // deleted, which is why the delete button starts disabled.
    QCOMPARE(dialog.presetList()->count(), 2);
    QCOMPARE(dialog.presetList()->currentText(), QString::fromUtf8("PSP, any firmware (368×208)"));
    QVERIFY(!dialog.deletePresetButton()->isEnabled());

    dialog.applyPreset(1);  // full screen
    QCOMPARE(dialog.formatList()->currentText(), QString("H264"));
    QCOMPARE(dialog.resolutionBox()->currentText(), QString("480x272"));
    QCOMPARE(dialog.presetList()->currentText(),
             QString::fromUtf8("PSP full screen, firmware 3.30+ (480×272)"));

    // A change of one value: no preset matches any more.
    dialog.channelsList()->setCurrentIndex(0);
    // After any single change the row shows no preset (index -1) until the values match one again.
    QCOMPARE(dialog.presetList()->currentIndex(), -1);
    // Saving writes presets/<name>.ini, adds the name to the list, chooses it, and enables delete,
    // because a user preset can be removed.
    QVERIFY(dialog.savePresetAs("Mono full screen"));
    QCOMPARE(dialog.presetList()->count(), 3);
    QCOMPARE(dialog.presetList()->currentText(), QString("Mono full screen"));
    QVERIFY(dialog.deletePresetButton()->isEnabled());
    QVERIFY(QFile::exists(temp_.filePath("presets/Mono full screen.ini")));

    // Every control goes into a preset, the film and subtitle charset lists too.
    dialog.inverseTelecineList()->setCurrentIndex(2);
    dialog.subtitleCharsetBox()->setEditText("CP1251");
    QVERIFY(dialog.savePresetAs("Film off"));
    QFile saved(temp_.filePath("presets/Film off.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QVERIFY(text.contains("InverseTelecine=2"));
    QVERIFY(text.contains("SubtitleCharset=CP1251"));
    // Deletes "Film off" again, so that the user preset "Mono full screen" is the only saved one
    // and sits at index 2 for the later steps.
    dialog.deleteChosenPreset();

    // A refused value or name is said, and nothing is saved.
    dialog.resolutionBox()->setEditText("999x999");
    // Saving runs the same checks as OK: a refused size shows the range message and returns false.
    QVERIFY(!dialog.savePresetAs("Too large"));
    QCOMPARE(messages_, QStringList{qm::kResolutionRangeMessage});
    dialog.resolutionBox()->setEditText("480x272");
    // A name with a slash would make a path outside the presets folder; it is refused with its own
    // message.
    QVERIFY(!dialog.savePresetAs("a/b"));
    QCOMPARE(messages_.last(), QString("A preset's name cannot begin with a dot or hold a slash"));

    dialog.applyPreset(0);
    QCOMPARE(dialog.formatList()->currentText(), QString("MPEG4"));
    QCOMPARE(dialog.channelsList()->currentText(), QString("Stereo"));
    dialog.applyPreset(2);  // the user's own
    QCOMPARE(dialog.channelsList()->currentText(), QString("Mono"));
    QCOMPARE(dialog.formatList()->currentText(), QString("H264"));
    // Deleting a preset removes its file and its list entry, but leaves the controls showing its
    // values.
    dialog.deleteChosenPreset();
    QCOMPARE(dialog.presetList()->count(), 2);
    QVERIFY(!QFile::exists(temp_.filePath("presets/Mono full screen.ini")));
    QCOMPARE(dialog.channelsList()->currentText(), QString("Mono"));  // kept
    dialog.accept();
    // The output folder is not part of any preset, so applying presets never changes it.
    QCOMPARE(dialog.values().outputFolder, std::string("/films/"));  // not a preset's
    QCOMPARE(dialog.values().channels, 1);
  }

  // The preview shows a frame of the file as the movie will, and follows the settings.
  void previewShowsTheFrameAsTheMovieWill() {
    // Builds a 4-second, 320x240 all-white clip with sine audio, so the expected preview pixels
    // are known exactly.
    const QString clip = temp_.filePath("square.mkv");
    QVERIFY(qm::test::Ffmpeg(
        "-f lavfi -i color=white:s=320x240:r=25:d=4 -f lavfi -i sine=d=4 -c:v libx264 "
        "-preset ultrafast -pix_fmt yuv420p -c:a aac '" +
        clip.toStdString() + "'"));
    qm::ConversionSettings settings;  // 368 x 208 on a 16:9 screen
    SettingsDialog noFile(settings, nullptr);
    // Without a file the preview group stays hidden.
    QVERIFY(noFile.previewBox()->isHidden());
    SettingsDialog dialog(settings, nullptr, clip);
    dialog.show();
    QVERIFY(!dialog.previewBox()->isHidden());
    // Waits up to 60 seconds each for the slider range to cover the clip's length and for the
    // first frame to be decoded, since both come in after show().
    QTRY_VERIFY_WITH_TIMEOUT(dialog.previewSlider()->maximum() > 3900, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.previewImage().isNull(), 60000);
    QCOMPARE(dialog.previewImage().size(), QSize(368, 208));
    // 4:3 on 16:9: bars at the sides, the white picture between them.
    QVERIFY(qGray(dialog.previewImage().pixel(10, 104)) < 30);
    QVERIFY(qGray(dialog.previewImage().pixel(184, 104)) > 220);
    QVERIFY(!dialog.previewPicture()->pixmap().isNull());

    // A 4:3 screen needs no bars; the preview follows.
    dialog.displayAspectList()->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(qGray(dialog.previewImage().pixel(10, 104)) > 220, 60000);
    dialog.resolutionBox()->setEditText("480x272");
    QTRY_COMPARE_WITH_TIMEOUT(dialog.previewImage().size(), QSize(480, 272), 60000);
  }

  // Loads non-default values into every control, checks what each control shows, then changes some
  // and checks that OK writes back both the changed values and the unchanged ones.
  void initialValuesAndWriteBack() {
    qm::ConversionSettings settings;
    settings.codec = qm::VideoCodec::H264;
    settings.videoBitrate = 7;  // a table entry the list does not offer: 1152 kbit/s
    settings.framerate = 2;
    settings.multipass = 1;
    settings.displayAspectRatio = 0;
    settings.sourceAspectRatio = 3;
    settings.flip = 1;
    settings.audioBitrate = 1;
    settings.channels = 1;
    settings.samplerate = 3;
    settings.shutdown = 1;
    settings.parallelJobs = 3;
    settings.h264Profile = qm::H264Profile::Main;
    SettingsDialog dialog(settings, nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Settings"));
    QCOMPARE(dialog.h264ProfileList()->currentText(), QString("Main (firmware 3.30 and later)"));
    QCOMPARE(dialog.formatList()->currentText(), QString("H264"));
    QCOMPARE(dialog.videoBitrateBox()->currentText(), QString("1152 kbps"));
    QCOMPARE(dialog.framerateList()->currentText(), QString("25"));
    QCOMPARE(dialog.passesList()->currentText(), QString("Two"));
    QCOMPARE(dialog.sourceAspectList()->currentText(), QString("2.35:1"));
    QCOMPARE(dialog.channelsList()->currentText(), QString("Mono"));
    QCOMPARE(dialog.sampleRateList()->currentText(), QString("44100 Hz"));
    QVERIFY(dialog.flipBox()->isChecked());
    QVERIFY(dialog.shutdownBox()->isChecked());
    QCOMPARE(dialog.parallelJobsBox()->value(), 3);
    QCOMPARE(dialog.parallelJobsBox()->maximum(), 16);
    // H.264 caps typed rates at 768, so the unlisted 1152 must be changed before OK.
    dialog.accept();
    QCOMPARE(messages_, QStringList{"The video bitrate must be between 50 and 768 kbit/s"});
    // Index 5 is 768 kbps, the highest rate H.264 allows, so the second OK is accepted.
    dialog.videoBitrateBox()->setCurrentIndex(5);
    dialog.channelsList()->setCurrentIndex(1);
    dialog.parallelJobsBox()->setValue(2);
    dialog.h264ProfileList()->setCurrentIndex(0);
    dialog.accept();
    const qm::ConversionSettings& out = dialog.values();
    QCOMPARE(out.h264Profile, qm::H264Profile::Baseline);
    QCOMPARE(out.videoBitrate, 5);
    QCOMPARE(out.channels, 2);
    // The fields not touched after opening must come back exactly as they were loaded.
    QCOMPARE(out.framerate, 2);
    QCOMPARE(out.multipass, 1);
    QCOMPARE(out.sourceAspectRatio, 3);
    QCOMPARE(out.audioBitrate, 1);
    QCOMPARE(out.samplerate, 3);
    QCOMPARE(out.flip, 1);
    QCOMPARE(out.shutdown, 1);
    QCOMPARE(out.parallelJobs, 2);
  }

  // Covers the stream and filter controls. The source shape list has five entries with Auto chosen
  // by default, and subtitles default to "forced".
  void streamChoicesAndTheAutomaticShape() {
    qm::ConversionSettings settings;  // a new settings file: Auto shape, forced subtitles
    settings.deinterlace = 2;
    settings.inverseTelecine = 2;
    settings.audioLanguage = "fre";
    SettingsDialog dialog(settings, nullptr);
    QCOMPARE(dialog.sourceAspectList()->count(), 5);
    QCOMPARE(dialog.sourceAspectList()->currentText(), QString("Auto"));
    QCOMPARE(dialog.deinterlaceList()->currentText(), QString("Never"));
    QCOMPARE(dialog.inverseTelecineList()->currentText(), QString("Off"));
    QCOMPARE(dialog.audioLanguageBox()->text(), QString("fre"));
    QCOMPARE(dialog.subtitlesBox()->currentText(), QString("forced"));
    QCOMPARE(dialog.subtitleCharsetBox()->currentText(), QString("auto"));
    dialog.deinterlaceList()->setCurrentIndex(0);
    dialog.inverseTelecineList()->setCurrentIndex(1);
    // The spaces around " de " and " iso-8859-2 " are trimmed before the values are stored.
    dialog.audioLanguageBox()->setText(" de ");
    dialog.subtitlesBox()->setEditText("/films/night.srt");
    dialog.sourceAspectList()->setCurrentIndex(1);
    // A charset iconv does not know is refused like a bad bitrate; a typed one it knows
    // is taken.
    dialog.subtitleCharsetBox()->setEditText("klingon-8");
    dialog.accept();
    QCOMPARE(messages_, QStringList{"Unknown subtitle charset"});
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    dialog.subtitleCharsetBox()->setEditText(" iso-8859-2 ");
    dialog.accept();
    const qm::ConversionSettings& out = dialog.values();
    QCOMPARE(out.deinterlace, 0);
    QCOMPARE(out.inverseTelecine, 1);
    QCOMPARE(out.audioLanguage, std::string("de"));
    QCOMPARE(out.subtitles, std::string("/films/night.srt"));
    QCOMPARE(out.subtitleCharset, std::string("iso-8859-2"));
    QCOMPARE(out.sourceAspectRatio, 1);
  }

  // Runs onlyOkChangesAndSaves once with Cancel and once with OK.
  void onlyOkChangesAndSaves_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("Cancel") << false;
    QTest::newRow("OK") << true;
  }

  // OK on a read-only settings.ini: the choices hold for the session, the file keeps its
  // content and its mode, and the user is told why.
  void readOnlyFileIsLeftAndSaid() {
    // Saves a known settings.ini and makes it read-only. Then, from inside the modal dialog, it
    // chooses H.264 and presses OK.
    qm::ConversionSettings settings;
    settings.outputFolder = temp_.filePath("out/").toStdString();
    qm::SaveSettings(settings);
    const QByteArray before = iniBytes();
    QFile file(temp_.filePath("settings.ini"));
    const QFileDevice::Permissions readOnly =
        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(file.setPermissions(readOnly));
    qm::MainWindow window(settings);
    // The options command runs the dialog modally, so its choices are made from a zero-delay timer
    // that fires once the dialog's loop runs.
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      dialog->formatList()->setCurrentIndex(0);
      dialog->accept();
    });
    window.runCommand(qm::CmdOptions);
    // The mode is read after the command but before write access is given back, so that the check
    // sees what the command left.
    const QFileDevice::Permissions after =
        file.permissions() &
        (readOnly | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    // Write access is restored before any comparison, because a failing QCOMPARE returns at once
    // and would leave the file read-only for the tests that follow.
    QVERIFY(file.setPermissions(readOnly | QFileDevice::WriteOwner));  // for the tests after
    QCOMPARE(messages_, QStringList{"settings.ini is read-only"});
    // The session's settings hold the new format (0), while the file keeps its bytes.
    QCOMPARE(qm::ToInt(window.settings().codec), 0);
    QCOMPARE(iniBytes(), before);
    QCOMPARE(after, readOnly);
  }
  // Changes the format to H.264 and ticks shutdown, then presses OK or Cancel. OK must change the
  // window's settings and rewrite settings.ini with Format=0. Cancel must leave the default format
  // 1 and the file's bytes as they were.
  void onlyOkChangesAndSaves() {
    QFETCH(bool, ok);
    qm::ConversionSettings settings;
    settings.outputFolder = temp_.filePath("out/").toStdString();
    qm::SaveSettings(settings);
    const QByteArray before = iniBytes();
    qm::MainWindow window(settings);
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      dialog->formatList()->setCurrentIndex(0);
      dialog->shutdownBox()->setChecked(true);
      if (ok) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    window.runCommand(qm::CmdOptions);
    if (ok) {
      QCOMPARE(messages_, QStringList{});
      QCOMPARE(qm::ToInt(window.settings().codec), 0);
      QCOMPARE(window.settings().shutdown, 1);
      QVERIFY(iniBytes() != before);
      QVERIFY(iniBytes().contains("Format=0"));
    } else {
      QCOMPARE(qm::ToInt(window.settings().codec), 1);
      QCOMPARE(iniBytes(), before);
    }
  }
};

// QTEST_MAIN creates the QApplication that these widgets need and runs each private slot in order,
// the _data slots supplying the rows.
QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
