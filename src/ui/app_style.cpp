/*
 * Derives the look of the application from a palette of colour roles, as one style sheet and one
 * matching QPalette for each theme. theme_color resolves a role to a colour, readable_fill shifts
 * the lightness of a colour until it contrasts enough with its partner, and app_style_sheet and
 * app_palette turn the results into rules and palette entries. apply_theme remembers the theme and
 * hands both to the running QApplication. The remembered theme is the only state that changes; the
 * colour functions work from the theme passed to them.
 */
#include "app_style.h"

#include "config/constants.h"

#include <QApplication>
#include <QColor>
#include <QMap>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Written by apply_theme and read by current_theme, so it says Light until the first apply_theme
// call. There is no lock, so both belong on the GUI thread.
Theme g_theme = Theme::Light;

// Holds just the roles that differ in the dark theme; a role that is absent, such as primary,
// keeps its palette value in both. The values must be readable by QColor as well as by a style
// sheet, since they are used in both ways.
const QMap<QString, QString> &dark_overrides() {
    static const QMap<QString, QString> d{
        {"bg_light", "#202020"},   {"bg_card", "#2B2B2B"},       {"text_dark", "#ECE7E0"},
        {"text_muted", "#A59D92"}, {"border", "#404040"},        {"primary_light", "#3A4424"},
        {"sidebar_bg", "#111111"}, {"sidebar_hover", "#262626"},
    };
    return d;
}

// Colours that the light theme names directly (headings, grey help texts).
QString extra(const QString &key, Theme t) {
    const bool dark = t == Theme::Dark;
    if (key == QLatin1String("heading_bg"))
        return dark ? QStringLiteral("#333333") : QStringLiteral("#f0f0ee");
    if (key == QLatin1String("heading_text"))
        return dark ? QStringLiteral("#E0E0E0") : QStringLiteral("#333333");
    if (key == QLatin1String("grey")) return dark ? QStringLiteral("#A0A0A0") : QStringLiteral("#666666");
    if (key == QLatin1String("hover_soft"))
        return dark ? QStringLiteral("#353535") : QStringLiteral("#f0f0ee");
    if (key == QLatin1String("row_soft")) return dark ? QStringLiteral("#333333") : QStringLiteral("#f8f8f6");
    if (key == QLatin1String("tile_border"))
        return dark ? QStringLiteral("#444444") : QStringLiteral("#e0e0dc");
    if (key == QLatin1String("input_bg")) return dark ? QStringLiteral("#1E1E1E") : QStringLiteral("white");
    // An empty string means the key is unknown here, and theme_color then asks the palette. A key
    // added above therefore needs a value that is not empty, and it hides a palette role of the
    // same name.
    return {};
}

// WCAG relative luminance of an sRGB colour.
double luminance(const QColor &c) {
    // Turns each channel from its stored sRGB value into linear light before weighting. The
    // weights add up to 1, so black gives 0 and white 1, while the middle grey #808080 gives only
    // about 0.216.
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

} // namespace

// The lighter colour always goes on top, so the order of the arguments does not matter. The result
// runs from 1 for equal colours to 21 for black and white, 1.05 / 0.05; the added 0.05 also keeps
// the divisor above zero.
double contrast_ratio(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// For white text and a ratio of 4.5, the grey #808080 starts at 3.95 and goes down from lightness
// 128 to 118, which is #767676 with 4.54. A fill that already meets the ratio keeps its lightness.
// If lightness reaches its end first, the result is black or white and may still miss the ratio.
QColor readable_fill(const QColor &fill, const QColor &text, double ratio) {
    // Darken behind light text, lighten behind dark text, in small steps of
    // lightness, so the hue of the palette colour stays recognisable.
    const bool darken = luminance(text) > luminance(fill);
    // HSL lets the loop change lightness alone. Greys report a hue of -1, which setHsl accepts.
    // The direction was settled once before the loop, so the colour cannot swing back and forth
    // between two steps.
    QColor c = fill.toHsl();
    for (int i = 0; i < 255 && contrast_ratio(c, text) < ratio; ++i) {
        const int l = c.lightness() + (darken ? -1 : 1);
        if (l < 0 || l > 255) break;
        c.setHsl(c.hslHue(), c.hslSaturation(), l);
    }
    return c.toRgb();
}

namespace {
// Declared ahead because focus_frame_rule needs it, while its definition further down needs
// theme_color. Reopening the unnamed namespace refers to the same function.
QString indicator_accent(Theme t);
}

// The order of the lookup decides: dark overrides first, then the extra keys, then the palette. In
// the dark theme text_dark gives #ECE7E0 from the overrides, grey gives #A0A0A0 from the extra
// keys, and primary falls through to the palette.
QString theme_color(const QString &role, Theme theme) {
    if (theme == Theme::Dark && dark_overrides().contains(role)) return dark_overrides().value(role);
    const QString e = extra(role, theme);
    if (!e.isEmpty()) return e;
    return C(role);
}

// Offers the focus frame as a rule of its own, with the same accent that the main sheet uses, so
// the two stay alike when the accent changes.
QString focus_frame_rule(Theme theme) {
    return QStringLiteral("QPushButton:focus { border: 2px solid %1; }").arg(indicator_accent(theme));
}

// Meant for fills that carry a white label. Nothing is brighter than white, so the palette colour
// is darkened if needed and never lightened.
QColor button_fill(const QString &role, Theme theme) {
    return readable_fill(QColor(theme_color(role, theme)), Qt::white, TEXT_CONTRAST);
}

namespace {

// Checked boxes and radio marks, focus frames, links: the accent colour,
// lightened in the dark theme until it stands out clearly from every surface
// it sits on (text contrast, well above the 3:1 an indicator needs).
QString indicator_accent(Theme t) {
    // Each pass starts from the result of the one before. In the dark theme bg_card, the lightest
    // of the three surfaces, comes first, so an accent lightened until it stands out there also
    // stands out from the two darker ones.
    QColor c(theme_color(QStringLiteral("primary"), t));
    for (const char *surface : {"bg_card", "bg_light", "input_bg"})
        c = readable_fill(c, QColor(theme_color(QString::fromLatin1(surface), t)), TEXT_CONTRAST);
    return c.name();
}

// Text of disabled controls: visibly weaker than enabled text, still legible.
QString disabled_text(Theme t) {
    // Fixed values that do not go through the contrast adjustment. The style sheet and the
    // Disabled group of the palette both take them from here, so disabled text looks the same
    // whichever of the two a widget follows.
    return t == Theme::Dark ? QStringLiteral("#8C8C8C") : QStringLiteral("#9A948C");
}

} // namespace

QString app_style_sheet(Theme t) {
    // Colours fetched through c() follow the theme argument, not the remembered theme, so a sheet
    // can be built for a theme that is not active. Colours fetched through C() directly bypass the
    // theme and stay the same in both.
    auto c = [t](const char *role) { return theme_color(QString::fromLatin1(role), t); };
    QString s;
    // Base surfaces and text.
    s += QStringLiteral("QWidget { color: %1; }\n").arg(c("text_dark"));
    s += QStringLiteral(
             "QMainWindow, QDialog, QWidget#velmoraContent, QWidget[surface=\"page\"] { background: %1; }\n")
             .arg(c("bg_light"));
    s += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget[transparent=\"true\"], "
                        "QWidget[transparent=\"true\"] { background: transparent; border: none; }\n");
    s += QStringLiteral(
             "QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px; }\n")
             .arg(c("bg_card"), c("border"));
    s += QStringLiteral("QFrame[card=\"plain\"] { background: %1; border: none; border-radius: 10px; }\n")
             .arg(c("bg_card"));
    // The focus rule follows the hover rule and has equal weight, so a focused tile keeps its 2 px
    // frame while the mouse is over it.
    s += QStringLiteral(
             "QFrame[card=\"tile\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n"
             "QFrame[card=\"tile\"]:hover { border: 1px solid %3; }\n"
             "QFrame[card=\"tile\"]:focus { border: 2px solid %4; }\n")
             .arg(c("bg_card"), c("tile_border"), c("primary"), indicator_accent(t));
    s += QStringLiteral(
             "QFrame[card=\"kpi\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n")
             .arg(c("bg_card"), c("border"));
    // The selector names the property without a value and so covers all kinds of card. Labels get
    // no ground of their own, which lets the colour of the card show through.
    s += QStringLiteral("QFrame[card] QLabel { background: transparent; border: none; }\n");
    s += QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; }\n").arg(c("border"));

    // Label tones.
    const char *tones[] = {"primary", "success", "warning", "danger", "text_dark", "text_muted"};
    // Coloured label text stays legible on cards and the page: a tone too
    // light (or, in the dark theme, too dark) for 4.5:1 is adjusted.
    for (const char *tone : tones) {
        // The tone is adjusted for the card first and the outcome then for the page, so the second
        // step starts from a colour already fitted to the first. Here the surface takes the place
        // of the text argument; that works because contrast is the same in both directions.
        QColor col(c(tone));
        for (const char *surface : {"bg_card", "bg_light"})
            col = readable_fill(col, QColor(c(surface)), TEXT_CONTRAST);
        s += QStringLiteral("QLabel[tone=\"%1\"] { color: %2; }\n").arg(QLatin1String(tone), col.name());
    }
    // Taken as it is, without the adjustment that the tones in the loop get.
    s += QStringLiteral("QLabel[tone=\"grey\"] { color: %1; }\n").arg(c("grey"));
    s += QStringLiteral("QLabel[tone=\"white\"] { color: white; }\n");

    // Plain buttons (Qt's own dialogs, message boxes): the surface colours of
    // the theme, never the platform's light button under a light text.
    s += QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
             "padding: 0 6px; }\n"
             "QDialogButtonBox QPushButton { padding: 5px 16px; }\n"
             "QPushButton:hover { background: %4; }\n"
             "QPushButton:pressed { background: %5; }\n"
             "QPushButton:default, QPushButton:focus { border: 2px solid %6; }\n"
             "QPushButton:disabled { color: %7; border: 1px solid %8; }\n")
             .arg(c("bg_card"), c("text_dark"), c("text_muted"), c("hover_soft"), c("border"),
                  indicator_accent(t), disabled_text(t), c("border"));

    // Buttons coloured by palette role: every role with a "_hover" partner, and
    // text_muted, which has none. White text needs 4.5:1 on the fill, so a
    // palette colour that is too light is darkened until it reaches it.
    const QStringList roles{QStringLiteral("primary"), QStringLiteral("success"), QStringLiteral("warning"),
                            QStringLiteral("danger"), QStringLiteral("text_muted")};
    for (const QString &role : roles) {
        // The label is always white, so the fill is what gives way. The focus frame uses text_dark
        // and not the accent, because the accent comes from primary, just as the fill of the
        // primary button does.
        const QString base = button_fill(role, t).name();
        // darker(112) divides the brightness by 1.12, so 224 becomes 200. Starting from the
        // corrected base and not from the palette colour keeps the hover shade darker than the
        // button at rest.
        const QString hover = readable_fill(QColor(base).darker(112), Qt::white, TEXT_CONTRAST).name();
        s += QStringLiteral("QPushButton[kind=\"%1\"] { background: %2; color: white; border: none; "
                            "border-radius: 8px; padding: 0 14px; }\n"
                            "QPushButton[kind=\"%1\"]:hover, QPushButton[kind=\"%1\"]:pressed "
                            "{ background: %3; }\n"
                            "QPushButton[kind=\"%1\"]:focus { border: 2px solid %5; }\n"
                            "QPushButton[kind=\"%1\"]:disabled { background: %4; color: %6; }\n")
                 .arg(role, base, hover, c("border"), c("text_dark"), disabled_text(t));
    }
    // Stands after the filled kinds, whose selectors weigh the same, so its smaller radius and
    // padding replace theirs on a button that has both properties.
    s += QStringLiteral("QPushButton[small=\"true\"] { border-radius: 6px; padding: 0 10px; }\n");
    // Outline buttons: full text colour and a border that stands out from the
    // surface, so that they do not read as disabled.
    s += QStringLiteral(
             "QPushButton[kind=\"outline\"] { background: transparent; color: %1; border: 1px solid %2; "
             "border-radius: 8px; padding: 0 12px; }\n"
             "QPushButton[kind=\"outline\"]:hover { background: %3; border: 1px solid %4; }\n"
             "QPushButton[kind=\"outline\"]:focus { border: 2px solid %4; }\n"
             "QPushButton[kind=\"outline\"]:disabled { color: %5; border: 1px solid %6; }\n")
             .arg(c("text_dark"), c("text_muted"), c("hover_soft"), indicator_accent(t), disabled_text(t),
                  c("border"));
    s += QStringLiteral("QPushButton[kind=\"flat\"] { background: transparent; border: none; color: %1; "
                        "padding: 0; }\n"
                        "QPushButton[kind=\"flat\"]:hover { background: %2; border-radius: 4px; }\n"
                        "QPushButton[kind=\"flat\"]:focus { border: 2px solid %3; border-radius: 4px; }\n")
             .arg(c("text_dark"), c("hover_soft"), indicator_accent(t));

    // Text fields.
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox { background: %1; color: %2; "
             "border: 1px solid %3; border-radius: 6px; padding: 2px 8px; "
             "selection-background-color: %4; selection-color: %2; }\n")
             .arg(c("input_bg"), c("text_dark"), c("border"), c("primary_light"));
    // Placed before the state rules on purpose of order: a pseudo-state and a property weigh the
    // same, so the later rule wins and a field marked invalid keeps its danger border while it has
    // the focus.
    s += QStringLiteral("QLineEdit:focus, QComboBox:focus { border: 1px solid %1; }\n").arg(c("primary"));
    // Qt does not evaluate property selectors again by itself when a property changes, so code
    // that sets a new state on a visible field has to have the widget polished again before the
    // border follows.
    s += QStringLiteral("QLineEdit[state=\"valid\"] { border: 1px solid %1; }\n"
                        "QLineEdit[state=\"invalid\"] { border: 1px solid %2; }\n"
                        "QLineEdit[state=\"empty\"] { border: 1px solid %3; }\n")
             .arg(c("primary"), c("danger"), c("border"));
    // Comes last among the line edit borders, so the 2 px primary frame wins over focus and state
    // if a field has several of them.
    s += QStringLiteral("QLineEdit[emphasis=\"primary\"] { border: 2px solid %1; }\n").arg(c("primary"));
    s += QStringLiteral(
             "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; "
             "selection-color: %2; border: 1px solid %4; }\n")
             .arg(c("input_bg"), c("text_dark"), c("primary_light"), c("border"));
    // The tick is a white image, so the checked ground has to be the adjusted accent and not the
    // surface colour, on which a white tick could vanish.
    s += QStringLiteral(
             "QCheckBox { spacing: 6px; background: transparent; }\n"
             "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %1; border-radius: 4px; "
             "background: %2; }\n"
             "QCheckBox::indicator:checked { background: %3; border: 1px solid %3; "
             "image: url(:/velmora/icons/check-white.png); }\n"
             "QCheckBox[big=\"true\"]::indicator { width: 22px; height: 22px; }\n")
             .arg(c("text_muted"), c("input_bg"), indicator_accent(t));
    // The 14 px indicator plus a 2 px border on each side makes 18 px, so the radius of 9 px turns
    // the square into a circle. The gradient draws the dot: solid accent up to half the radius, a
    // short blend up to 0.62 for a soft edge, then the field colour.
    s += QStringLiteral(
             "QRadioButton { spacing: 6px; background: transparent; }\n"
             "QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid %1; border-radius: 9px; "
             "background: %2; }\n"
             "QRadioButton::indicator:checked { border: 2px solid %3; background: qradialgradient(cx: 0.5, "
             "cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %3, stop: 0.5 %3, stop: 0.62 %2, stop: 1 %2); }\n"
             "QRadioButton::indicator:disabled { border: 2px solid %4; }\n")
             .arg(c("text_muted"), c("input_bg"), indicator_accent(t), c("border"));

    // Tables: the App.Treeview style.
    s += QStringLiteral(
             "QTreeView[appStyle=\"App.Treeview\"], QTableView[appStyle=\"App.Treeview\"] { "
             "background: %1; alternate-background-color: %1; border: none; color: %2; "
             "selection-background-color: %3; selection-color: %2; outline: 0; }\n"
             "QTreeView[appStyle=\"App.Treeview\"]::item { height: 30px; border: none; padding-left: 6px; padding-right: 6px; }\n"
             "QTreeView[appStyle=\"App.Treeview\"]::item:selected { background: %3; color: %2; }\n"
             "QTreeView[appStyle=\"App.Treeview\"] QHeaderView::section, "
             "QTableView[appStyle=\"App.Treeview\"] QHeaderView::section { background: %4; color: %5; "
             "border: none; padding: 6px 6px; font-weight: bold; }\n")
             .arg(c("bg_card"), c("text_dark"), c("primary_light"), c("heading_bg"), c("heading_text"));

    // Tabs.
    s += QStringLiteral(
             "QTabWidget::pane { border: 1px solid %1; border-radius: 8px; background: %2; top: -1px; }\n"
             "QTabBar::tab { background: %3; color: %4; padding: 6px 12px; margin-right: 2px; "
             "border-top-left-radius: 6px; border-top-right-radius: 6px; }\n"
             "QTabBar::tab:selected { background: %5; color: white; }\n")
             .arg(c("border"), c("bg_card"), c("hover_soft"), c("text_dark"), c("primary"));

    // Scroll bars: slim.
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
             "QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 24px; }\n"
             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
             "QScrollBar::handle:horizontal { background: %1; border-radius: 5px; min-width: 24px; }\n"
             "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }\n")
             .arg(c("border"));

    // The sidebar: fixed dark colours in both themes. Object names carry the
    // program's prefix, so no rule reaches Qt's own widgets of the same name
    // (the file dialog has a side panel called "sidebar").
    s += QStringLiteral(
             "QFrame#velmoraSidebar { background: %1; border: none; }\n"
             "QFrame#velmoraSidebar QLabel { color: %2; background: transparent; }\n"
             "QFrame#velmoraSidebar QScrollArea, QFrame#velmoraSidebar QScrollArea > QWidget > QWidget "
             "{ background: transparent; border: none; }\n"
             "QFrame#velmoraSidebar QScrollBar::handle:vertical { background: %3; }\n"
             "QFrame#velmoraSidebar QScrollBar::handle:vertical:hover { background: %4; }\n"
             "QPushButton[nav=\"true\"] { text-align: left; padding-left: 10px; background: transparent; "
             "color: %5; border: none; border-radius: 8px; }\n"
             "QPushButton[nav=\"true\"]:hover { background: %3; }\n"
             "QPushButton[nav=\"true\"][active=\"true\"] { background: %4; color: white; }\n"
             "QPushButton[nav=\"true\"]:focus, QWidget[navGroupRow=\"true\"]:focus "
             "{ border: 1px solid %5; border-radius: 8px; }\n"
             "QFrame[sidebarDivider=\"true\"] { background: %6; border: none; }\n"
             "QFrame#velmoraSidebarHeader { background: white; border-radius: 12px; }\n"
             "QFrame#velmoraSidebarHeader QLabel { color: %7; }\n"
             "QFrame#velmoraSidebar QLabel#velmoraVersionBadge { background: %4; color: white; border-radius: 10px; }\n")
             .arg(C("sidebar_bg"), C("sidebar_muted"), C("sidebar_hover"), button_fill(QStringLiteral("primary"), Theme::Light).name(), C("sidebar_text"),
                  C("sidebar_divider"), C("text_dark"));
    // Like the sidebar, these buttons keep fixed colours: C() skips the dark overrides, including
    // those for sidebar_bg and sidebar_hover, and the fill is requested for the light theme
    // whatever t is. Using c() here would make them change with the theme.
    s += QStringLiteral(
             "QPushButton[segment=\"true\"] { background: %1; color: %2; border: none; padding: 4px; }\n"
             "QPushButton[segment=\"true\"]:checked { background: %3; color: white; }\n"
             "QPushButton[segment=\"true\"]:focus { border: 1px solid %2; }\n")
             .arg(C("sidebar_hover"), C("sidebar_text"), button_fill(QStringLiteral("primary"), Theme::Light).name());
    // Dark header bars of dialogs.
    s += QStringLiteral("QFrame[headerBar=\"dark\"] { background: %1; border: none; }\n"
                        "QFrame[headerBar=\"dark\"] QLabel { background: transparent; }\n")
             .arg(C("sidebar_bg"));
    return s;
}

// Repeats the main colours of the style sheet as palette roles. A colour changed in only one of
// the two would show as a difference between styled widgets and those that the platform style
// draws, so both take their values through theme_color.
QPalette app_palette(Theme t) {
    auto c = [t](const char *role) { return QColor(theme_color(QString::fromLatin1(role), t)); };
    QPalette p;
    const QColor text = c("text_dark");
    p.setColor(QPalette::Window, c("bg_light"));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, c("input_bg"));
    p.setColor(QPalette::AlternateBase, c("row_soft"));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, c("bg_card"));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, c("primary_light"));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::ToolTipBase, c("bg_card"));
    p.setColor(QPalette::ToolTipText, text);
    // The placeholder colour is passed as the fill and the field as the text, so the muted text is
    // what gets adjusted until it is readable on the field.
    p.setColor(QPalette::PlaceholderText, readable_fill(c("text_muted"), c("input_bg")));
    p.setColor(QPalette::Link, QColor(indicator_accent(t)));
    p.setColor(QPalette::LinkVisited, QColor(indicator_accent(t)));
    // Shades for the frames the platform style draws itself.
    p.setColor(QPalette::Light, t == Theme::Dark ? QColor(0x4A, 0x4A, 0x4A) : QColor(Qt::white));
    // In the dark theme the shades for drawn frames are fixed greys arranged around the dark
    // surfaces; in the light theme they come from white and the palette roles.
    p.setColor(QPalette::Midlight, t == Theme::Dark ? QColor(0x3A, 0x3A, 0x3A) : c("border"));
    p.setColor(QPalette::Mid, c("text_muted"));
    p.setColor(QPalette::Dark, t == Theme::Dark ? QColor(0x12, 0x12, 0x12) : c("text_muted"));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // The calls above name no colour group and so set all groups at once. The disabled colours
    // have to come after them, or they would be overwritten by the normal text colour.
    const QColor off(disabled_text(t));
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, off);
    return p;
}

void apply_theme(Theme theme) {
    // Stored before the widgets are restyled, so code that asks current_theme() during the change
    // already gets the new value. Without a QApplication the theme is only remembered, and another
    // call is needed once one exists.
    g_theme = theme;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The palette first: widgets the style sheet does not reach (message
        // boxes, file dialogs, radio marks) take their colours from it.
        app->setPalette(app_palette(theme));
        app->setStyleSheet(app_style_sheet(theme));
    }
}

Theme current_theme() {
    return g_theme;
}

} // namespace velmora
