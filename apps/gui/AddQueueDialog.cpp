/*
 * Builds a modal form with a name field and an editable port box, which is filled from
 * Request.Ports so a port not in the list can still be typed. On OK it hands both texts, trimmed,
 * to Request.Add. An empty returned string closes the dialog as accepted; any other text is shown
 * in red under the fields.
 */
#include "gui/AddQueueDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QString>

bool ShowAddQueueDialog(uintptr_t Owner, const QueueDialogRequest& Request) {
  // Owner is a widget pointer carried as an integer. Every control is parented to the stack
  // dialog, so they are all destroyed when the function returns.
  QDialog dlg(reinterpret_cast<QWidget*>(Owner));
  dlg.setWindowTitle("Add queue");
  auto* form = new QFormLayout(&dlg);
  auto* name = new QLineEdit(&dlg);
  name->setObjectName("name");
  auto* port = new QComboBox(&dlg);
  port->setObjectName("port");
  port->setEditable(true);
  for (const auto& p : Request.Ports) port->addItem(QString::fromLocal8Bit(p.c_str()));
  auto* error = new QLabel(&dlg);
  error->setObjectName("error");
  error->setWordWrap(true);
  error->setStyleSheet("color: #b00000");
  error->hide();
  form->addRow("Name", name);
  form->addRow("Port", port);
  form->addRow(error);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  form->addRow(buttons);
  // The dialog stays up with the cause until a queue is added or the user
  // gives up.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    // When Request.Add is empty, a fixed cause is shown instead, so OK can never accept and only
    // Cancel closes the dialog.
    const std::string cause = Request.Add ? Request.Add(name->text().trimmed().toStdString(),
                                                        port->currentText().trimmed().toStdString())
                                          : std::string("Queues cannot be added here");
    if (cause.empty()) {
      dlg.accept();
      return;
    }
    error->setText(QString::fromLocal8Bit(cause.c_str()));
    error->show();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  dlg.setMinimumWidth(420);
  return dlg.exec() == QDialog::Accepted;
}
