/*
 * Picks window captions by primary language, the low ten bits of a Windows language identifier; on
 * other systems the locale is mapped to the same constants.
 */
#include "ui/WindowCaptions.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

int primaryLanguageOf(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Spanish: return PrimaryLanguage::Spanish;
    case QLocale::Portuguese: return PrimaryLanguage::Portuguese;
    case QLocale::English: return PrimaryLanguage::English;
    case QLocale::German: return PrimaryLanguage::German;
    default: return PrimaryLanguage::Neutral;
    }
}

int userPrimaryLanguage() {
#ifdef Q_OS_WIN
    // Drops the sublanguage: 0x0416 and 0x0816, Brazilian and European Portuguese, both become
    // 0x16.
    return GetUserDefaultLangID() & 0x3FF;
#else
    return primaryLanguageOf(QLocale::system());
#endif
}

LocalisedCaptions captionsFor(int languageIdentifier) {
    // Masked here too, so a full identifier also works. English, German and Neutral have no case
    // of their own and take the English captions.
    switch (languageIdentifier & 0x3FF) {
    case PrimaryLanguage::Spanish:
        return {QStringLiteral("Su dirección IP es:"), QStringLiteral("Acerca de Tavelorn"), QStringLiteral("Protocolo")};
    case PrimaryLanguage::Portuguese:
        return {QStringLiteral("Seu endereço IP é:"), QStringLiteral("Sobre Tavelorn"), QStringLiteral("Protocolo")};
    default:
        return {QStringLiteral("Your IP is:"), QStringLiteral("About"), QStringLiteral("Protocol:")};
    }
}
