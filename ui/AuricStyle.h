#pragma once
// Auric: a dark look with gold accents for every window of the program, drawn
// by a style over Fusion (the same on every platform). A style draws each
// control as it paints; a style sheet would first match its rules against
// every control as it is made and polished, about a fifth of the window's
// opening.
//
// Controls keep what the design gave them (palette, font, a filled
// background) while the style is on, and get it back when it goes.

#include <QPixmap>
#include <QProxyStyle>

class AuricStyle : public QProxyStyle {
    Q_OBJECT
public:
    AuricStyle();

    static QPalette darkPalette();

    void polish(QPalette& palette) override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    mutable QPixmap downArrow_;  // the drop-down's arrow, loaded at its first paint
};
