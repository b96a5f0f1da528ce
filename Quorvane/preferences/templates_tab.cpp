/*
 * Builds a tab that lists the user's template names, with a button that opens their folder. The
 * constructor creates the widgets without texts; refresh() fills in texts and names from the view
 * model, so it must run before the tab is shown and again after a change of language or templates.
 * The list and the empty note share one place, and refresh() shows one of them.
 */
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Quorvane/preferences/preferences_home_view.h"
#include "Quorvane/preferences/preferences_style.h"
#include "shared/localization.h"
#include "shared/support_folders.h"

namespace quorvane {

TemplatesTab::TemplatesTab(PreferencesHomeView& home) : PreferencesTab(home) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(10);
  auto* header = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  title = makeLabel(13, QFont::DemiBold, this);
  note = makeLabel(11, QFont::Normal, this, true);
  note->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(note);
  header->addLayout(texts, 1);
  openFolder = new QPushButton(this);
  openFolder->setFont(uiFont(11.5));
  header->addWidget(openFolder);
  column->addLayout(header);
  // The folder path is worked out at each click, after the support folders have been ensured, and
  // handed to the desktop's own file handler.
  QObject::connect(openFolder, &QPushButton::clicked, this, [] {
    ensureSupportFolders();
    const auto folder = sharedSupportFolder() / "Templates";
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  });

  list = new QListWidget(this);
  list->setAlternatingRowColors(true);
  // The names are only for reading: rows can be neither selected nor focused.
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  list->setFont(uiFont(13));
  // Has the same stretch as the empty note below. Hidden widgets take no room in the layout, so
  // whichever is visible fills the rest of the tab.
  column->addWidget(list, 1);

  emptyNote = new QWidget(this);
  auto* empty = new QVBoxLayout(emptyNote);
  empty->setSpacing(8);
  empty->addStretch();
  auto* icon = new QLabel(emptyNote);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(preferencesSymbol("doc.badge.plus", tertiaryTextColor(*this), 28, devicePixelRatioF()));
  emptyText = makeLabel(13, QFont::Normal, emptyNote, true);
  emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(icon);
  empty->addWidget(emptyText);
  empty->addStretch();
  column->addWidget(emptyNote, 1);
}

void TemplatesTab::refresh() {
  const auto& names = viewModel().customTemplates();
  setLabelText(*title, localized("用户自定义模板目录", "Custom Templates Folder"));
  setLabelText(*note, localized("将任意模板文件放入该目录，即可自动出现在「新建文件」子菜单中。",
                                "Drop any files here to show them in the New File submenu."));
  setButtonText(*openFolder, localized("打开模板目录", "Open Folder"));
  setLabelText(*emptyText, localized("暂无自定义模板", "No custom templates yet"));
  list->setVisible(!names.empty());
  emptyNote->setVisible(names.empty());
  // Rows are compared in order and the loop ends at the first difference. An unchanged list is not
  // rebuilt, which keeps its scroll position.
  bool same = list->count() == int(names.size());
  for (int i = 0; same && i < list->count(); ++i) same = list->item(i)->text().toStdString() == names[std::size_t(i)];
  if (same) return;
  // Deletes the old items too, as the list owns them. Each new item joins the list through its
  // parent argument.
  list->clear();
  const QIcon icon(preferencesSymbol("doc.text", secondaryTextColor(*this), 16, devicePixelRatioF()));
  for (const auto& name : names) {
    // A name that is not UTF-8 is shown readable; the file keeps its bytes.
    new QListWidgetItem(icon, QString::fromUtf8(name.data(), int(name.size())), list);
  }
}

}  // namespace quorvane
