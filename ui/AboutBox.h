#pragma once
// The About box: the maker's banner, the program's version under it, an
// author-credit line, the maker's contact lines and "Ok". Made afresh for every click of "About" and shown modally.

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* owner);

    // Designed client size at 96 pixels per inch.
    static constexpr QSize DesignSize{427, 374};
    // The modal result of "Ok" (the platform's "No").
    static constexpr int OkResult = 7;

    QLabel* bannerImage;
    QPushButton* okButton;
    QLabel* creditLabel;
    QLabel* versionLabel;
    QTextEdit* contactText;

public slots:
    void closeWithOk();

protected:
    // No button is the cancel button: Escape leaves the box open.
    void keyPressEvent(QKeyEvent* event) override;
};
