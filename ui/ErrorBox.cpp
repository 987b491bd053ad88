#include "ui/ErrorBox.h"

#include "scan/ScanEngine.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

QString applicationTitle() { return QStringLiteral("Tavelorn Multi Lumivesta"); }

void ShowException(const QString& message) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    // A message may carry outside text (an address typed by the user, a program
    // name from the system): never rich text.
    box.setTextFormat(Qt::PlainText);
    // Closing the box must not end the program, even when no other window is
    // shown yet (an error box during start-up).
    const bool quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    box.exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
}

QString currentExceptionMessage() {
    try {
        throw;
    } catch (const ScanError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QString();
    }
}

void ShowCurrentException() { ShowException(currentExceptionMessage()); }
