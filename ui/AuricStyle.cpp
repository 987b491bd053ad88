#include "ui/AuricStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

namespace {

// The look's colours.
const QColor kGround(0x1e1c18), kText(0xece3cf), kMuted(0x6f685b), kGold(0xc9a14a), kOnGold(0x1a1710);
const QColor kBrightGold(0xf2cf78), kLabelText(0xd8ccb2), kButtonText(0xf3e6c4), kField(0x2a2720);
const QColor kListGround(0x17150f), kListAlternate(0x1f1c15), kListHover(0x2c2719), kListBorder(0x5c4b29);
const QColor kPopup(0x24211b), kPopupBorder(0x8a6f35), kFieldBorder(0x6e5a30), kHoverBorder(0xd9b25a);
const QColor kFocusBorder(0xe0b85e), kDropDown(0x3a3428), kScrollGround(0x1b1914), kTipGround(0x2b2821);
const QColor kTipText(0xf3dfa8);
constexpr int kIndicatorSize = 13;  // 11 inside its border
constexpr int kScrollBarExtent = 11;
constexpr int kDropDownWidth = 16;

// What the design gave a control, kept while the style is on.
constexpr char kDesignPalette[] = "auricDesignPalette";
constexpr char kDesignFont[] = "auricDesignFont";
constexpr char kDesignFill[] = "auricDesignFill";
constexpr char kDesignFrame[] = "auricDesignFrame";

void setPaletteKeepingDesign(QWidget* widget, const QPalette& palette) {
    if (!widget->property(kDesignPalette).isValid())
        widget->setProperty(kDesignPalette, widget->testAttribute(Qt::WA_SetPalette) ? QVariant(widget->palette())
                                                                                     : QVariant(QPalette()));
    widget->setPalette(palette);
}

void setFontKeepingDesign(QWidget* widget, const QFont& font) {
    if (!widget->property(kDesignFont).isValid())
        widget->setProperty(kDesignFont, widget->testAttribute(Qt::WA_SetFont) ? QVariant(widget->font()) : QVariant(QFont()));
    widget->setFont(font);
}

void setFillKeepingDesign(QWidget* widget, bool fill) {
    if (!widget->property(kDesignFill).isValid()) widget->setProperty(kDesignFill, widget->autoFillBackground());
    widget->setAutoFillBackground(fill);
}

QPalette withColours(QPalette palette, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colours) {
    for (const auto& [role, colour] : colours) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
    }
    return palette;
}

bool isName(const QWidget* widget, const char* name) { return widget && widget->objectName() == QLatin1String(name); }

void fillRounded(QPainter* painter, const QRect& rect, qreal radius, const QBrush& fill, const QColor& border) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(border);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->restore();
}

QLinearGradient verticalGradient(const QRect& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

}  // namespace

AuricStyle::AuricStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("Auric"));
}

QPalette AuricStyle::darkPalette() {
    QPalette palette = withColours(QPalette(kGround), {{QPalette::Window, kGround},
                                                        {QPalette::WindowText, kText},
                                                        {QPalette::Base, kListGround},
                                                        {QPalette::AlternateBase, kListAlternate},
                                                        {QPalette::Text, kText},
                                                        {QPalette::Button, kField},
                                                        {QPalette::ButtonText, kButtonText},
                                                        {QPalette::Highlight, kGold},
                                                        {QPalette::HighlightedText, kOnGold},
                                                        {QPalette::ToolTipBase, kTipGround},
                                                        {QPalette::ToolTipText, kTipText},
                                                        {QPalette::PlaceholderText, kMuted},
                                                        {QPalette::Link, kBrightGold},
                                                        {QPalette::Light, kDropDown},
                                                        {QPalette::Midlight, kDropDown},
                                                        {QPalette::Mid, kListBorder},
                                                        {QPalette::Dark, kListBorder},
                                                        {QPalette::Shadow, kListGround}});
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, kMuted);
    return palette;
}

void AuricStyle::polish(QPalette& palette) { palette = darkPalette(); }

void AuricStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    const QPalette dark = darkPalette();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QColor colour = kLabelText;
        if (isName(label, "Label1") || isName(label, "LabelIP")) colour = kBrightGold;
        else if (isName(label, "Label_Tavelorn")) colour = kButtonText;
        else if (qobject_cast<QMessageBox*>(label->window())) colour = kText;
        setPaletteKeepingDesign(label, withColours(dark, {{QPalette::WindowText, colour}}));
        setFillKeepingDesign(label, false);
        if (isName(label, "LabelIP")) {
            QFont bold = label->font();
            bold.setBold(true);
            setFontKeepingDesign(label, bold);
        }
        if (isName(label, "Image1")) {
            label->setProperty(kDesignFrame, label->frameStyle());
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            setPaletteKeepingDesign(label, withColours(dark, {{QPalette::WindowText, kPopupBorder}}));
        }
    } else if (isName(widget, "TitleBand")) {
        setFillKeepingDesign(widget, false);  // drawn as PE_Widget
    } else if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)) {
        setPaletteKeepingDesign(widget, withColours(dark, {{QPalette::Base, kField}, {QPalette::Text, kButtonText},
                                                           {QPalette::Button, kField}}));
    } else if (qobject_cast<QMenu*>(widget)) {
        setPaletteKeepingDesign(widget, withColours(dark, {{QPalette::Window, kPopup}, {QPalette::Base, kPopup}}));
    } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
        setPaletteKeepingDesign(header, withColours(dark, {{QPalette::ButtonText, kBrightGold}}));
        QFont bold = header->font();
        bold.setBold(true);
        setFontKeepingDesign(header, bold);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        const bool popup = view->parentWidget() && view->parentWidget()->inherits("QComboBoxPrivateContainer");
        // The corner where the scroll bars meet shows the view's own window colour.
        const QColor ground = popup ? kPopup : kListGround;
        view->viewport()->setAttribute(Qt::WA_Hover);  // the row under the pointer is lit
        setPaletteKeepingDesign(view, withColours(dark, {{QPalette::Base, ground}, {QPalette::Window, ground}}));
    } else if (isName(widget, "Memo1")) {
        setPaletteKeepingDesign(widget, withColours(dark, {{QPalette::Text, kBrightGold}}));
    } else if (widget->testAttribute(Qt::WA_SetPalette)) {
        // The design's own colours (the main window's grey, the title's) give way.
        setPaletteKeepingDesign(widget, dark);
    }
}

void AuricStyle::unpolish(QWidget* widget) {
    if (const QVariant palette = widget->property(kDesignPalette); palette.isValid()) {
        widget->setPalette(palette.value<QPalette>());
        widget->setProperty(kDesignPalette, QVariant());
    }
    if (const QVariant font = widget->property(kDesignFont); font.isValid()) {
        widget->setFont(font.value<QFont>());
        widget->setProperty(kDesignFont, QVariant());
    }
    if (const QVariant fill = widget->property(kDesignFill); fill.isValid()) {
        widget->setAutoFillBackground(fill.toBool());
        widget->setProperty(kDesignFill, QVariant());
    }
    if (const QVariant frame = widget->property(kDesignFrame); frame.isValid()) {
        if (auto* label = qobject_cast<QLabel*>(widget)) label->setFrameStyle(frame.toInt());
        widget->setProperty(kDesignFrame, QVariant());
    }
    QProxyStyle::unpolish(widget);
}

void AuricStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    const QRect rect = option->rect;
    const bool hover = option->state & State_MouseOver;
    switch (element) {
    case PE_Widget:
        if (isName(widget, "TitleBand")) {
            // The band, and its gold underline.
            QLinearGradient band(rect.topLeft(), rect.bottomLeft());
            band.setColorAt(0, QColor(0x3a3326));
            band.setColorAt(0.55, QColor(0x28241c));
            band.setColorAt(1, kGround);
            painter->fillRect(rect, band);
            painter->fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 2), kGold);
            return;
        }
        break;
    case PE_PanelButtonCommand: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool pressed = option->state & (State_Sunken | State_On);
        const bool marked = (option->state & State_HasFocus) || (button && (button->features & QStyleOptionButton::DefaultButton));
        const QBrush fill = pressed ? QBrush(kGold)
                            : hover ? QBrush(verticalGradient(rect, QColor(0x4a4232), QColor(0x332e24)))
                                    : QBrush(verticalGradient(rect, QColor(0x3b362b), QColor(0x2a261e)));
        fillRounded(painter, rect, 4, fill, marked ? kFocusBorder : hover ? kHoverBorder : kPopupBorder);
        return;
    }
    case PE_FrameFocusRect:
        // Buttons, selectors, fields and lists show the focus in their borders.
        if (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
            qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractItemView*>(widget))
            return;
        break;
    case PE_IndicatorCheckBox: {
        const QRect box(rect.x() + (rect.width() - kIndicatorSize) / 2, rect.y() + (rect.height() - kIndicatorSize) / 2,
                        kIndicatorSize, kIndicatorSize);
        fillRounded(painter, box, 2, (option->state & State_On) ? kGold : kField, hover ? kBrightGold : kGold);
        return;
    }
    case PE_PanelLineEdit:
        if (!(widget && qobject_cast<const QComboBox*>(widget->parentWidget()))) painter->fillRect(rect, option->palette.base());
        return;
    case PE_FrameLineEdit:
        return;
    case PE_PanelTipLabel:
        painter->fillRect(rect, kTipGround);
        painter->setPen(kGold);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        return;
    case PE_FrameMenu:
    case PE_PanelMenu:
        painter->fillRect(rect, kPopup);
        painter->setPen(kPopupBorder);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        return;
    case PE_Frame:
        painter->setPen(kListBorder);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        return;
    case PE_PanelItemViewItem:
        if (option->state & State_Selected) {
            painter->fillRect(rect, kGold);
            return;
        }
        if (hover && widget && !widget->inherits("QComboBoxListView")) {
            painter->fillRect(rect, kListHover);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AuricStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    const QRect rect = option->rect;
    switch (element) {
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && (option->state & (State_Sunken | State_On))) {
            QStyleOptionButton pressed = *button;
            pressed.palette.setColor(QPalette::ButtonText, kOnGold);
            QProxyStyle::drawControl(element, &pressed, painter, widget);
            return;
        }
        break;
    case CE_HeaderSection:
        painter->fillRect(rect, verticalGradient(rect, kDropDown, QColor(0x2a261e)));
        painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), kListBorder);
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), kGold);
        return;
    case CE_HeaderEmptyArea:
        painter->fillRect(rect, verticalGradient(rect, kDropDown, QColor(0x2a261e)));
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), kGold);
        return;
    case CE_MenuItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType != QStyleOptionMenuItem::Separator && (option->state & State_Selected)) {
            QStyleOptionMenuItem selected = *item;
            painter->fillRect(rect, kGold);
            selected.state &= ~State_Selected;
            selected.palette.setColor(QPalette::Text, kOnGold);
            selected.palette.setColor(QPalette::WindowText, kOnGold);
            selected.palette.setColor(QPalette::ButtonText, kOnGold);
            QProxyStyle::drawControl(element, &selected, painter, widget);
            return;
        }
        break;
    }
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine:
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AuricStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
    const bool hover = option->state & State_MouseOver;
    if (control == CC_ComboBox) {
        const QRect rect = option->rect;
        const QRect arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
        const QColor border = (hover || (option->state & State_HasFocus)) ? kHoverBorder : kFieldBorder;
        fillRounded(painter, rect, 3, kField, border);
        painter->fillRect(arrow, kDropDown);
        painter->fillRect(QRect(arrow.left(), arrow.top(), 1, arrow.height()), kFieldBorder);
        if (downArrow_.isNull()) downArrow_.load(QStringLiteral(":/styles/arrow-down.png"));
        painter->drawPixmap(arrow.center() - QPoint(downArrow_.width() / 2, downArrow_.height() / 2 - 1), downArrow_);
        return;
    }
    if (control == CC_ScrollBar) {
        painter->fillRect(option->rect, kScrollGround);
        const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
        const bool onSlider = hover && (option->activeSubControls & SC_ScrollBarSlider);
        if (slider.isValid()) fillRounded(painter, slider.adjusted(2, 2, -2, -2), 4, onSlider ? kGold : kListBorder, Qt::transparent);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect AuricStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                 const QWidget* widget) const {
    const QRect rect = option->rect;
    if (control == CC_ComboBox) {
        const QRect arrow(rect.right() - kDropDownWidth, rect.top() + 1, kDropDownWidth, rect.height() - 2);
        switch (subControl) {
        case SC_ComboBoxArrow: return arrow;
        case SC_ComboBoxEditField: return QRect(rect.left() + 5, rect.top() + 2, arrow.left() - rect.left() - 7, rect.height() - 4);
        case SC_ComboBoxFrame: return rect;
        default: break;
        }
    }
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar) return QProxyStyle::subControlRect(control, option, subControl, widget);
        // No arrows: the groove is the whole bar.
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? rect.width() : rect.height();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int sliderLength = range > 0 ? int(qint64(bar->pageStep) * length / (range + bar->pageStep)) : length;
        sliderLength = std::clamp(sliderLength, std::min(length, pixelMetric(PM_ScrollBarSliderMin, option, widget)), length);
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - sliderLength, bar->upsideDown);
        const auto along = [&](int from, int size) {
            return horizontal ? QRect(rect.left() + from, rect.top(), size, rect.height())
                              : QRect(rect.left(), rect.top() + from, rect.width(), size);
        };
        switch (subControl) {
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine: return QRect();
        case SC_ScrollBarGroove: return rect;
        case SC_ScrollBarSlider: return along(start, sliderLength);
        case SC_ScrollBarSubPage: return along(0, start);
        case SC_ScrollBarAddPage: return along(start + sliderLength, length - start - sliderLength);
        default: break;
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

int AuricStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return kIndicatorSize;
    case PM_ScrollBarExtent: return kScrollBarExtent;
    case PM_ScrollBarSliderMin: return 20;
    case PM_ToolTipLabelFrameWidth: return 6;
    case PM_HeaderMargin: return 6;
    case PM_MenuPanelWidth: return 1;
    case PM_DefaultFrameWidth: return 1;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize AuricStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    if (type == CT_PushButton) return size + QSize(2 * 10 + 2, 2 * 2 + 2);  // padding 2 x 10 inside a 1-pixel border
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int AuricStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
    if (hint == SH_ItemView_ShowDecorationSelected) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
