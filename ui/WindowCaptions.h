#pragma once
// The three captions of the main window that follow the user's language, and
// how that language is read from the machine.

#include <QLocale>
#include <QString>

// Primary language identifiers (the low 10 bits of a Windows language identifier).
namespace PrimaryLanguage {
inline constexpr int Neutral = 0x00;
inline constexpr int German = 0x07;
inline constexpr int English = 0x09;
inline constexpr int Spanish = 0x0A;
inline constexpr int Portuguese = 0x16;
}  // namespace PrimaryLanguage

// The primary language identifier of a locale's language; Neutral for the
// languages the window does not tell apart.
int primaryLanguageOf(const QLocale& locale);

// The primary language of the current user: on Windows the user's default
// language identifier AND 0x3FF, elsewhere that of the system locale.
int userPrimaryLanguage();

// The captions of "Your IP is:", "About" and "Protocol:" in one language.
struct LocalisedCaptions {
    QString yourIP;
    QString about;
    QString protocol;
};

// Spanish and Portuguese have their own; every other language the English ones.
// Any bits above the primary language in `languageIdentifier` are ignored.
LocalisedCaptions captionsFor(int languageIdentifier);
