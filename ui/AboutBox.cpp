/*
 * Builds the dialog's widgets in code and hands each to an AnchorLayout with its designed
 * rectangle and anchored edges, so resizing the box moves or stretches them from one reference
 * size. Creation order matters, since it sets the tab order and gives "Ok" the focus. A click on
 * "Ok" leaves through closeWithOk with the dialog's own result code, while a plain Escape is
 * swallowed before QDialog can reject the box.
 */
#include "ui/AboutBox.h"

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

QFont tahoma(int characterHeight) {
    QFont font(QStringLiteral("Tahoma"));
    // Pixels rather than points, so the text keeps its proportion to the rectangles below, which
    // are in pixels too.
    font.setPixelSize(characterHeight);
    return font;
}

const char* const kCredit = "Maren Ostrava, Lead Engineer";
const char* const kContactLines[] = {
    "Tavelorn Audio Works Ltd.",
    "17 Lanternwick Row",
    "4021 Fernhollow, Examplia",
    "Tel. +1 555 0142",
    "info@example.com",
    "www.example.com",
};

}  // namespace

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
    initUiResources();
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("About us"));
    setFont(tahoma(11));
    setSizeGripEnabled(false);

    auto* layout = new AnchorLayout(this, DesignSize);

    // Created in tab order: "Ok" first, so it has the focus, then the contact lines.
    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setObjectName(QStringLiteral("Button1"));
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    // With neither side edge anchored the button keeps its centre fraction: 176 + 37.5 is 213.5,
    // half of 427, so it stays centred at any width. The bottom anchor keeps the 8 pixels below it
    // (374 - 341 - 25).
    layout->addWidget(okButton, {176, 341, 75, 25}, Qt::BottomEdge);

    contactText = new QTextEdit(this);
    contactText->setObjectName(QStringLiteral("Memo1"));
    contactText->setReadOnly(true);
    contactText->setFont(tahoma(19));
    contactText->setLineWrapMode(QTextEdit::NoWrap);
    // A memo's narrow margins: the six lines fit without a scroll bar.
    contactText->document()->setDocumentMargin(2);
    // Each append makes a paragraph of its own, which is why the alignment is merged over the
    // whole document afterwards.
    for (const char* line : kContactLines) contactText->append(QString::fromUtf8(line));
    QTextCursor all(contactText->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    contactText->moveCursor(QTextCursor::Start);
    layout->addWidget(contactText, {61, 174, 305, 147}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    setTabOrder(okButton, contactText);

    bannerImage = new QLabel(this);
    bannerImage->setObjectName(QStringLiteral("Image1"));
    bannerImage->setPixmap(QPixmap(QStringLiteral(":/images/banner.jpg")));
    bannerImage->setScaledContents(true);
    layout->addWidget(bannerImage, {9, 8, 410, 97}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    creditLabel = new QLabel(QString::fromUtf8(kCredit), this);
    creditLabel->setObjectName(QStringLiteral("Label_Tavelorn"));
    creditLabel->setFont(tahoma(21));
    creditLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(creditLabel, {8, 135, 411, 25}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    // In the room between the banner and the credit line.
    versionLabel = new QLabel(QStringLiteral("Version ") + QString::fromLatin1(LUMIVESTA_VERSION), this);
    versionLabel->setObjectName(QStringLiteral("Label_Version"));
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(versionLabel, {8, 110, 411, 20}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    connect(okButton, &QPushButton::clicked, this, &AboutBox::closeWithOk);
    // At exactly the designed size the layout's offsets are zero, so every widget starts on its
    // designed rectangle.
    resize(DesignSize);
    okButton->setFocus();
}

// exec() returns 7 here, distinct from QDialog's Accepted (1) and Rejected (0).
void AboutBox::closeWithOk() { done(OkResult); }

void AboutBox::keyPressEvent(QKeyEvent* event) {
    // Accepting the event also keeps it from travelling on to the owner. Other keys, such as Enter
    // for the default button, still get QDialog's handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
