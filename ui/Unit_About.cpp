/*
 * Shows a small dialog with a banner, a credit, contact lines and an Ok button, all created in the
 * constructor. The widgets get fixed rectangles through AnchorLayout, and as children of the
 * dialog they are deleted with it. Clicking Ok ends the dialog with OkResult, while keyPressEvent
 * keeps a plain Escape from closing it.
 */
#include "ui/Unit_About.h"

#include "ui/AnchorLayout.h"
#include "ui/Style.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// The height is in pixels, not points, to match the pixel rectangles the widgets are given.
QFont tahoma(int characterHeight) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(characterHeight);
    return font;
}

const char* const kCredit = "Maren Ostrava, Lead Engineer";
// The memo is 147 pixels high and its margins take 4, which leaves under 24 for each of six lines.
// A seventh line would cut that to about 20, against a 19-pixel font.
const char* const kContactLines[] = {
    "Tavelorn Audio Works Ltd.",
    "17 Lanternwick Row",
    "4021 Fernhollow, Examplia",
    "Tel. +1 555 0142",
    "info@example.com",
    "www.example.com",
};

}  // namespace

TForm_About::TForm_About(QWidget* owner) : QDialog(owner) {
    // Must run before the banner is loaded below, as its path points into the program's resources.
    initUiResources();
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("About us"));
    setFont(tahoma(11));
    setSizeGripEnabled(false);

    auto* layout = new AnchorLayout(this, DesignSize);

    // Created in tab order: "Ok" first, so it has the focus, then the contact lines.
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    layout->addWidget(Button1, {176, 341, 75, 25}, Qt::BottomEdge);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFont(tahoma(19));
    Memo1->setLineWrapMode(QTextEdit::NoWrap);
    // A memo's narrow margins: the six lines fit without a scroll bar.
    Memo1->document()->setDocumentMargin(2);
    for (const char* line : kContactLines) Memo1->append(QString::fromUtf8(line));
    // Each append made a paragraph of its own, so the centring is merged over the whole document,
    // not just the last line.
    QTextCursor all(Memo1->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    Memo1->moveCursor(QTextCursor::Start);
    layout->addWidget(Memo1, {61, 174, 305, 147}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    setTabOrder(Button1, Memo1);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/banner.jpg")));
    Image1->setScaledContents(true);
    layout->addWidget(Image1, {9, 8, 410, 97}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    Label_Tavelorn = new QLabel(QString::fromUtf8(kCredit), this);
    Label_Tavelorn->setObjectName(QStringLiteral("Label_Tavelorn"));
    Label_Tavelorn->setFont(tahoma(21));
    Label_Tavelorn->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label_Tavelorn, {8, 135, 411, 25}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    connect(Button1, &QPushButton::clicked, this, &TForm_About::Button1Click);
    resize(DesignSize);
    Button1->setFocus();
}

void TForm_About::Button1Click() { done(OkResult); }

void TForm_About::keyPressEvent(QKeyEvent* event) {
    // QDialog's own handler would reject the dialog on Escape, so the event is consumed here.
    // Enter still reaches that handler, which presses the default button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
