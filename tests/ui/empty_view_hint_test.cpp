// The hint over an empty queue: shown while no row is there, over a tree as over a table
// of a model (the window's queue is one).
#include "ui/empty_view_hint.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include "settings/conversion_settings.h"
#include "ui/main_window.h"

class EmptyViewHintTest : public QObject {
  Q_OBJECT

 private slots:
  // One hint sits over a tree widget and one over a table view of a standard item model.
  void followsTheRowsOfAnyView() {
    QTreeWidget tree;
    QStandardItemModel model;
    QTableView table;
    table.setModel(&model);
    auto* treeHint = new qm::EmptyViewHint(&tree, "drop here");
    auto* tableHint = new qm::EmptyViewHint(&table, "drop here");
    tree.resize(400, 300);
    table.resize(400, 300);
    tree.show();
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    for (qm::EmptyViewHint* hint : {treeHint, tableHint}) {
      QVERIFY(hint->isVisible());
      QVERIFY(hint->testAttribute(Qt::WA_TransparentForMouseEvents));  // drops go to the view
      // QTRY, because the hint reaches its parent's full size only after the shown windows are
      // laid out.
      QTRY_COMPARE(hint->geometry(), qobject_cast<QWidget*>(hint->parent())->rect());
    }
    // Adding a row to either view hides its hint at once, with no waiting.
    auto* item = new QTreeWidgetItem(&tree, QStringList{"clip.avi"});
    model.appendRow(new QStandardItem("clip.avi"));
    QVERIFY(!treeHint->isVisible());
    QVERIFY(!tableHint->isVisible());
    // Deleting the item and clearing the model empty both views again.
    delete item;
    model.clear();
    QVERIFY(treeHint->isVisible());
    QVERIFY(tableHint->isVisible());
    table.resize(500, 200);
    // The hint follows the viewport when the table is resized.
    QTRY_COMPARE(tableHint->geometry(), table.viewport()->rect());
  }

  void theQueueShowsItWhileEmpty() {
    qm::ConversionSettings settings;
    settings.outputFolder = "/tmp/";
    qm::MainWindow window(settings);
    window.show();
    // The queue's hint is a child of the queue view's viewport.
    auto* hint = window.queueView()->viewport()->findChild<qm::EmptyViewHint*>();
    QVERIFY(hint != nullptr);
    QVERIFY(hint->isVisible());
    window.addFile("/films/clip.avi");
    QVERIFY(!hint->isVisible());
    QVERIFY(qm::EmptyQueueHintText().contains("Ctrl+O"));
  }
};

QTEST_MAIN(EmptyViewHintTest)
#include "empty_view_hint_test.moc"
