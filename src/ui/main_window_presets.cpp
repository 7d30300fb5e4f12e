// Presets in the window: the toolbar's box shows the preset the settings match and applies
// the one chosen; a row may carry a preset of its own (its context menu), which its
// tooltip names and its job converts with.
#include <QComboBox>
#include <QMenu>
#include <QTableView>
#include <algorithm>
#include <map>

#include "ui/button_bar.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/run_control.h"
#include "ui/run_log.h"

namespace qm {
namespace {

// Returns a pointer into the vector, so it is valid only until presets_ is replaced by
// loadPresets. With duplicate names, the first preset wins.
const Preset* FindPreset(const std::vector<Preset>& presets, const std::string& name) {
  for (const Preset& preset : presets) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

}  // namespace

// Needs bar_ and view_ to exist already, since both take part in the tab order and view_ gets the
// row menu. The box is filled at the end by loadPresets.
void MainWindow::createPresetBox() {
  presetBox_ = new QComboBox(this);
  presetBox_->setToolTip(
      tr("Preset: the settings new conversions use. Choosing one sets them; Options changes "
         "them one by one."));
  presetBox_->setPlaceholderText(tr("Settings of your own"));
  presetBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  presetBox_->setFocusPolicy(Qt::StrongFocus);
  // Tab: the button bar, the preset box, the list, the Browse button.
  setTabOrder(bar_, presetBox_);
  setTabOrder(presetBox_, view_);
  // activated fires only on a user's choice, not on setCurrentIndex. The preset is looked up by
  // the item's text, which is the preset's name exactly as loaded.
  connect(presetBox_, &QComboBox::activated, this,
          [this](int index) { applyPreset(presetBox_->itemText(index).toStdString()); });
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &MainWindow::showRowMenu);
  loadPresets();
}

// The blocker keeps clear() and addItem() from emitting index changes while the box is rebuilt.
// Row settings are recomputed because rows look their preset up by name in the new presets_.
void MainWindow::loadPresets() {
  presets_ = LoadPresets();
  const QSignalBlocker quiet(presetBox_);
  presetBox_->clear();
  for (const Preset& preset : presets_) presetBox_->addItem(QString::fromStdString(preset.name));
  showActivePreset();
  refreshRowSettings();
}

void MainWindow::showActivePreset() {
  if (presetBox_ == nullptr) return;
  const QSignalBlocker quiet(presetBox_);
  // -1 shows the placeholder: settings no preset has.
  presetBox_->setCurrentIndex(
      presetBox_->findText(QString::fromStdString(MatchingPresetName(settings_, presets_))));
}

// Unknown names are ignored. The order matters: the new settings are saved and handed to the run
// first. Then the box is re-synced, and the per-row settings and the preview are rebuilt, since
// both are derived from settings_.
void MainWindow::applyPreset(const std::string& name) {
  const Preset* preset = FindPreset(presets_, name);
  if (preset == nullptr) return;
  settings_ = ApplyPreset(settings_, *preset);
  SaveSettings(settings_);
  run_->settingsChanged();
  showActivePreset();
  refreshRowSettings();
  updatePreview();
  setStatusText(tr("Preset \"%1\" applied to the files that start from now on.")
                    .arg(QString::fromStdString(name)));
}

void MainWindow::setRowPreset(const std::vector<int>& rows, const std::string& name) {
  // An empty name clears the rows' own preset, so they use the window's settings. An unknown
  // non-empty name drops the whole call.
  if (!name.empty() && FindPreset(presets_, name) == nullptr) return;
  for (int index : rows) {
    if (index < 0 || index >= rowCount()) continue;
    // Rows are updated by id, taken while the index is checked against the current row count.
    // Out-of-range indices are skipped.
    queue_->update(queue_->row(index).id, [&name](QueueRow& r) { r.preset = name; });
  }
  refreshRowSettings();
  updatePreview();
}

// A row's preset is applied over the window's settings. A row without a known preset, or an index
// out of range, gets the window's settings unchanged.
ConversionSettings MainWindow::settingsForRow(int index) const {
  if (index < 0 || index >= rowCount()) return settings_;
  const Preset* preset = FindPreset(presets_, queue_->row(index).preset);
  return preset != nullptr ? ApplyPreset(settings_, *preset) : settings_;
}

// Only rows whose preset is found get an entry, keyed by input path. Since addFile refuses a path
// already queued, each path has at most one row.
void MainWindow::refreshRowSettings() {
  if (rowSettings_ == nullptr) return;
  std::map<std::string, ConversionSettings> own;
  std::map<std::string, std::string> names;
  for (int i = 0; i < rowCount(); ++i) {
    const QueueRow& row = queue_->row(i);
    const Preset* preset = FindPreset(presets_, row.preset);
    if (preset == nullptr) continue;
    own[row.inputPath] = ApplyPreset(settings_, *preset);
    names[row.inputPath] = preset->name;
  }
  rowSettings_->set(settings_, std::move(own), std::move(names));
}

void MainWindow::showRowMenu(const QPoint& pos) {
  const QModelIndex under = view_->indexAt(pos);
  if (!under.isValid()) return;
  std::vector<int> rows = selectedRows();
  // If the clicked row is part of the selection, the choice applies to every selected row.
  // Otherwise it applies to the clicked row alone.
  if (std::find(rows.begin(), rows.end(), under.row()) == rows.end()) rows = {under.row()};
  QMenu menu(this);
  QMenu* presets = menu.addMenu(tr("Preset for this file"));
  const std::string current = queue_->row(under.row()).preset;
  const auto addChoice = [&](const QString& label, const std::string& name) {
    QAction* choice = presets->addAction(label);
    choice->setCheckable(true);
    choice->setChecked(name == current);
    // Only the clicked row's state is checked: a choice is greyed out just when a run is on and
    // that row is the one converting.
    choice->setEnabled(!converting_ || queue_->row(under.row()).state != RowState::Converting);
    // rows and name are copied into the lambda, so it does not depend on this function's locals.
    connect(choice, &QAction::triggered, this, [this, rows, name] { setRowPreset(rows, name); });
  };
  addChoice(tr("The window's settings"), std::string());
  presets->addSeparator();
  for (const Preset& preset : presets_) addChoice(QString::fromStdString(preset.name), preset.name);
  menu.addSeparator();
  // The window's own actions are reused, so their enabled state, keys and runCommand path are the
  // same as in the main menu.
  menu.addAction(action(CmdConvertAgain));
  menu.addAction(action(CmdCopyToPsp));
  menu.addAction(action(CmdDeleteFiles));
  menu.exec(view_->viewport()->mapToGlobal(pos));
}

}  // namespace qm
